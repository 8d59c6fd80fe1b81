// The identifiers of the project's own headers, defined once for each test
// program (the platform's library exports the system's own).
#include <initguid.h>

#include <windows.h>
#include <Vantor.h>
#include <Bry_DX8_D3DDeviceUse.h>
#include <Bry_DX8_Texture.h>
#include <streams.h>

#include "plugin/Bry_DX8_MediaTexture.h"
#include "plugin/MediaTextureVideoInfo.h"
#include "renderer/CTextureRenderer.h"
