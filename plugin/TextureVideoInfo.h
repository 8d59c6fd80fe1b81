// Attaches the renderer's description of the video to the channel's texture
// (see MediaTextureVideoInfo.h). Host thread.
#pragma once

#include <d3d9.h>

class CTextureRenderer;

void AttachVideoInfo(IDirect3DTexture9* pTexture, CTextureRenderer* pRenderer);
