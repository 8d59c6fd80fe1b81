// The identifiers the module uses, defined here once for the whole module:
// its own type, the host types, the renderer's class and the DirectShow and
// Direct3D interfaces and types its sources name.
#include <initguid.h>

#include <windows.h>
#include <dshow.h>
#include <qnetwork.h>
#include <d3d9.h>
#include <streams.h>

#include "Bry_DX8_MediaTexture.h"
#include "CTextureRenderer.h"
#include "MediaTextureVideoInfo.h"
