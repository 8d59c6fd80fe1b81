// Attaches the renderer's description of the video to the channel's texture
// (see MediaTextureVideoInfo.h). Host thread.
#pragma once

#include <windows.h>
#include <d3d9.h>

class CTextureRenderer;

void AttachVideoInfo(IDirect3DTexture9* pTexture, CTextureRenderer* pRenderer);

// Attaches the stream's state (MediaTextureStreamState) to the texture.
void AttachStreamState(IDirect3DTexture9* pTexture, LONG lBufferingPercent);
