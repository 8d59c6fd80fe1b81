#include "TextureVideoInfo.h"

#include "MediaTextureVideoInfo.h"
#include "renderer/CTextureRenderer.h"

void AttachVideoInfo(IDirect3DTexture9* pTexture, CTextureRenderer* pRenderer) {
    if (!pTexture || !pRenderer) return;
    MediaTextureVideoInfo info{};
    info.cbSize = sizeof(info);
    info.lVideoWidth = pRenderer->GetSourceWidth();
    info.lVideoHeight = pRenderer->GetSourceHeight();
    info.lFrameWidth = pRenderer->GetVideoWidth();
    info.lFrameHeight = pRenderer->GetVideoHeight();
    info.llAvgTimePerFrame = pRenderer->GetAvgTimePerFrame();
    // A device that keeps no private data leaves the host without the
    // description; the texture works all the same.
    pTexture->SetPrivateData(GUID_MediaTextureVideoInfo, &info, sizeof(info), 0);
}

void AttachStreamState(IDirect3DTexture9* pTexture, LONG lBufferingPercent) {
    if (!pTexture) return;
    MediaTextureStreamState state{};
    state.cbSize = sizeof(state);
    state.lBufferingPercent = lBufferingPercent;
    pTexture->SetPrivateData(GUID_MediaTextureStreamState, &state, sizeof(state), 0);
}
