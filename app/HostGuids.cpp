// The identifiers of the project's own headers that the host names, defined
// once for the program (the system's own come from its libraries).
#include <initguid.h>

#include <windows.h>
#include <Vantor.h>
#include <Bry_DX8_D3DDeviceUse.h>
#include <Bry_DX8_Texture.h>

#include "plugin/Bry_DX8_MediaTexture.h"
