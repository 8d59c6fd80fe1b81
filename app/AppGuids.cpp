// The identifiers of the host framework and the module that the program names,
// defined once for it.
#include <initguid.h>

#include <Vantor.h>
#include <Bry_DX8_D3DDeviceUse.h>
#include <Bry_DX8_Texture.h>

#include "plugin/Bry_DX8_MediaTexture.h"
#include "plugin/MediaTextureVideoInfo.h"
