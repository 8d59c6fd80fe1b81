// Bry_DX8_MediaTexture: the per-frame texture update, the device objects and
// the read-outs of the current frame and of child channels.
//
// Threads: all of this runs on the host's drawing thread. The renderer's
// frame-ready flag is the hand-off with the streaming thread: the channel
// reads the renderer's frame only while the flag is set and clears it only
// after the copy and the bind, so a frame whose upload failed is tried again
// on the next call and no newer frame overtakes it.
#include "Bry_DX8_MediaTexture.h"
#include "player/CMediaPlayer.h"
#include "player/Messages.h"
#include "renderer/TextureFactory.h"
#include "renderer/CTextureRenderer.h"
#include "TextureVideoInfo.h"

namespace {

// The video's size can change while it plays (a stream that brings a new
// media type): the renderer's texture then takes the new size, and a texture
// of the old size could never take its frames, so the upload would fail on
// every call and the picture would stay frozen. The channel's texture is made
// anew at the video's size, as the opening made it, when that size differs
// from the one the texture was made for (not from the texture's own size,
// which D3DX may have rounded). The failure of D3DXCreateTexture, S_OK when
// nothing had to be made; the old texture then stays.
HRESULT FollowVideoSize(IDirect3DDevice9* pDevice, CTextureRenderer* pRenderer,
                        IDirect3DTexture9*& pTexture, LONG& iMadeForWidth, LONG& iMadeForHeight) {
    const LONG iWidth = pRenderer->GetVideoWidth();
    const LONG iHeight = pRenderer->GetVideoHeight();
    if (iWidth < 1 || iHeight < 1) return S_OK;
    if (iWidth == iMadeForWidth && iHeight == iMadeForHeight) return S_OK;
    IDirect3DTexture9* pResized = nullptr;
    HRESULT hr =
        mt_texture::CreateTexture(pDevice, static_cast<UINT>(iWidth), static_cast<UINT>(iHeight),
                                  D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pResized);
    if (FAILED(hr) || !pResized) {
        if (pResized) pResized->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    pTexture->Release();
    pTexture = pResized;
    iMadeForWidth = iWidth;
    iMadeForHeight = iHeight;
    AttachVideoInfo(pTexture, pRenderer);
    return S_OK;
}

// The video size a texture suits when nothing else is known of it: its own.
void TextureSize(IDirect3DTexture9* pTexture, LONG& iWidth, LONG& iHeight) {
    D3DSURFACE_DESC desc;
    iWidth = 0;
    iHeight = 0;
    if (!pTexture || FAILED(pTexture->GetLevelDesc(0, &desc))) return;
    iWidth = static_cast<LONG>(desc.Width);
    iHeight = static_cast<LONG>(desc.Height);
}

}  // namespace

// SetTexture's steps.
struct TextureUpdateSteps {
    using Channel = Bry_DX8_MediaTexture;

    // Media missing for a moment (a file being replaced, a server down)
    // fails the reopening; it is tried again at most once a second rather
    // than costing a graph build on every frame. Through the virtual table,
    // as the host would call it. False while there is still no texture.
    static bool ReopenForTexture(Channel& ch) {
        if (!ch.reopenThrottle_.TryNow()) return false;
        ch.bReopening_ = true;
        ch.ReCreateTexture();
        ch.bReopening_ = false;
        return ch.pTexture_ != nullptr;
    }

    // The renderer's waiting frame into the channel's texture, then the bind;
    // a frame that could not be copied waits for the next call.
    static void UploadFrame(Channel& ch, IDirect3DDevice9* pDevice, CTextureRenderer* pRenderer,
                            int stage) {
        // A failed conversion still goes on: the renderer's texture holds the
        // previous frame, which is copied on.
        if (FAILED(pRenderer->CopyFrameToTexture()))
            ch.pHostContext_->DebugMessage(mt_text::kFailedUpdating);

        IDirect3DTexture9* pSourceTexture = pRenderer->GetTexture();
        if (!pSourceTexture) {
            // The renderer could not make its texture for a new video size.
            // The picture stays as it was and the stream goes on: the
            // renderer makes the texture again with the next frame, and ends
            // the stream when that keeps failing.
            ch.SkipFrame(pDevice, pRenderer, stage);
            return;
        }
        IDirect3DSurface9* pSource = nullptr;
        if (FAILED(pSourceTexture->GetSurfaceLevel(0, &pSource)) || !pSource) return;
        const HRESULT hrResize = FollowVideoSize(pDevice, pRenderer, ch.pTexture_,
                                                 ch.iTextureVideoWidth_, ch.iTextureVideoHeight_);
        if (FAILED(hrResize)) {
            // As for the renderer's texture: the old picture stays, the next
            // frame tries again, and a failure that persists ends the stream.
            pSource->Release();
            if (++ch.iTextureFailures_ % CTextureRenderer::kMaxTextureFailures == 0)
                pRenderer->AbortStream(hrResize);
            ch.SkipFrame(pDevice, pRenderer, stage);
            return;
        }
        ch.iTextureFailures_ = 0;
        IDirect3DSurface9* pDest = nullptr;
        if (FAILED(ch.pTexture_->GetSurfaceLevel(0, &pDest)) || !pDest) {
            pSource->Release();
            return;
        }
        const HRESULT hr = pDevice->UpdateSurface(pSource, nullptr, pDest, nullptr);
        pSource->Release();
        pDest->Release();
        if (FAILED(hr)) return;  // the frame waits for the next call

        pDevice->SetTexture(static_cast<DWORD>(stage), ch.pTexture_);
        pRenderer->SetFrameReady(false);
        // A frame time that the media type did not name and a sample told:
        // the description the host reads gets it.
        if (pRenderer->TakeFrameTimeLearnt()) AttachVideoInfo(ch.pTexture_, pRenderer);
    }
};

void Bry_DX8_MediaTexture::SetTexture(int stage) {
    MT_ASSERT_ON_THREAD(hostThread_);
    // A network source after device loss: its picture back at once, its
    // new player built elsewhere (never an opening here that waits on it).
    if (!pTexture_ && bNetworkRestorePending_) {
        MakeTextureAfterDeviceLoss();
        if (!pTexture_) return;
    }
    if (!pTexture_ && !TextureUpdateSteps::ReopenForTexture(*this)) return;
    if (!bMediaLoaded_) return;
    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pDevice) return;
    if (!pMediaPlayer_) {
        pDevice->SetTexture(static_cast<DWORD>(stage), pTexture_);
        return;
    }

    pMediaPlayer_->UpdatePlayback();
    // A network source that went away or ended is opened again from here,
    // and one whose device was lost is replaced.
    if (bNetworkRestorePending_)
        RestoreNetworkSource();
    else if (pMediaPlayer_->GetIsReopenWanted())
        ReopenNetworkSource();
    if (!pMediaPlayer_) return;
    // The host learns from the texture that the picture waits for the network.
    const LONG iBuffering = pMediaPlayer_->GetBufferingPercent();
    if (iBuffering != iShownBufferingPercent_ || pTexture_ != pStreamStateTexture_) {
        AttachStreamState(pTexture_, iBuffering);
        iShownBufferingPercent_ = iBuffering;
        pStreamStateTexture_ = pTexture_;
    }

    CTextureRenderer* pRenderer = pMediaPlayer_->GetTextureRenderer();
    if (!pRenderer || !pRenderer->GetIsFrameReady()) {
        // No new frame: bind what the texture holds, no copy.
        pDevice->SetTexture(static_cast<DWORD>(stage), pTexture_);
        return;
    }
    // Read through to where a reopened file stood: its frames before that
    // were shown already.
    if (fReadThroughMs_ >= 0.0f) {
        if (pMediaPlayer_->GetCurrentPosition() < fReadThroughMs_) {
            SkipFrame(pDevice, pRenderer, stage);
            return;
        }
        fReadThroughMs_ = -1.0f;
    }
    TextureUpdateSteps::UploadFrame(*this, pDevice, pRenderer, stage);
}

void Bry_DX8_MediaTexture::SkipFrame(IDirect3DDevice9* pDevice, CTextureRenderer* pRenderer,
                                     int stage) {
    pDevice->SetTexture(static_cast<DWORD>(stage), pTexture_);
    pRenderer->SetFrameReady(false);
}

void Bry_DX8_MediaTexture::InvalidateDeviceObjects() {
    MT_ASSERT_ON_THREAD(hostThread_);
    // A player built for the old device's state is not taken over.
    CancelNetworkBuild();
    if (!pTexture_) return;
    // The graph, and with it the renderer and its system-memory texture, goes
    // with the device's objects; settings, the player object and
    // bMediaLoaded_ stay, and the next SetTexture opens the media again. A
    // host resets its device on a window resize or a full-screen switch: the
    // reopening puts the video back where it was, not at its start.
    if (pMediaPlayer_) {
        const bool bPicture = bMediaLoaded_ && pMediaPlayer_->GetTextureRenderer();
        if (bPicture && !bNetworkRestorePending_) {
            fRestorePosition_ = pMediaPlayer_->GetCurrentPosition();
            eRestoreStatus_ = GetPlaybackStatus();
            bRestorePending_ = true;
        }
        if (bPicture && NetworkSourceName()) {
            // Opening it again would wait on the network: the old player
            // stays, stopped, for its picture, until a new one is built
            // elsewhere (RestoreNetworkSource).
            if (!bNetworkRestorePending_) {
                pMediaPlayer_->StopPlayback();
                iLostVideoWidth_ = iTextureVideoWidth_;
                iLostVideoHeight_ = iTextureVideoHeight_;
            }
            bNetworkRestorePending_ = true;
        } else {
            pMediaPlayer_->CloseMedia();
        }
    }
    pTexture_->Release();
    pTexture_ = nullptr;
    iTextureVideoWidth_ = 0;
    iTextureVideoHeight_ = 0;
}

void Bry_DX8_MediaTexture::SetTexturePointer(IDirect3DTexture9* pTexture) {
    MT_ASSERT_ON_THREAD(hostThread_);
    // The channel owns one reference to its texture: the given one becomes
    // it (no reference added), and the one it replaces is released rather
    // than lost.
    if (pTexture_ && pTexture_ != pTexture) pTexture_->Release();
    pTexture_ = pTexture;
    // Taken as made for a video of its own size.
    TextureSize(pTexture_, iTextureVideoWidth_, iTextureVideoHeight_);
    if (!pTexture) pHostContext_->DebugMessage2(mt_text::kInvalidTextureSet);
}

bool Bry_DX8_MediaTexture::GetIsRenderReady() const { return pTexture_ != nullptr; }

D3DXVECTOR3 Bry_DX8_MediaTexture::GetPixelValue(int x, int y) {
    if (pMediaPlayer_) {
        if (CTextureRenderer* pRenderer = pMediaPlayer_->GetTextureRenderer())
            return pRenderer->GetPixelValue(x, y);
    }
    return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

float Bry_DX8_MediaTexture::GetChannelValue(int index) {
    Zel_Channel* pChild = GetChild(index);
    if (!pChild) return 0.0f;
    const ChannelType type = pChild->GetChannelType();
    if (type.guidBaseType != GUID_ZelFloatValueType) return 0.0f;
    // A child whose type names the float value type as its base answers
    // through the first virtual operation after Zel_Channel's 15, which is
    // Zel_FloatValueChannel::GetValue in the host's declaration.
    return static_cast<Zel_FloatValueChannel*>(pChild)->GetValue();
}
