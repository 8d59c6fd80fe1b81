// The host's upload of a waiting frame, as the channel's SetTexture does it:
// the renderer converts the frame into its system-memory texture and the
// device copies that into the drawable texture. The benches that play media
// through a bare player use it once per host frame.
#pragma once

#include <d3d9.h>

#include "renderer/CTextureRenderer.h"

namespace bench {

// True when a frame was waiting; it is taken either way (the flag cleared),
// as the host does after a failed copy.
inline bool UploadWaitingFrame(CTextureRenderer* renderer, IDirect3DDevice9* device,
                               IDirect3DTexture9* drawable) {
    if (!renderer->GetIsFrameReady()) return false;
    if (SUCCEEDED(renderer->CopyFrameToTexture()) && drawable) {
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        renderer->GetTexture()->GetSurfaceLevel(0, &from);
        drawable->GetSurfaceLevel(0, &to);
        if (from && to) device->UpdateSurface(from, nullptr, to, nullptr);
        if (from) from->Release();
        if (to) to->Release();
    }
    renderer->SetFrameReady(false);
    return true;
}

}  // namespace bench
