// Bry_DX8_MediaTexture: bringing a network source back. A stream from a
// server can end (a broadcast over HTTP), drop (the server went away) or fail;
// the player then stops with its last picture and asks for a new opening
// (CMediaPlayer::GetIsReopenWanted). While the channel's media is a network
// URL and the host keeps binding the texture, SetTexture starts one at once
// and then at most once every kNetworkReopenInterval, without giving up the
// texture: the old picture stays until a new player has its first frame.
//
// The new player is built on a thread of the channel's own (CPlayerBuild):
// connecting and learning the video's type wait on the network, up to the
// graph's build time-out for a server that accepts and never answers, and
// none of that may hold the host's thread. SetTexture looks once per call
// whether the build is done and takes the player over on the host's thread:
// the texture for a new size, the settings, StartPlayback. At most one build
// is in flight; a new opening, device loss and the channel's end give it up
// (CancelNetworkBuild).
//
// Threads: the host's drawing thread, inside SetTexture (and the cancelling
// callers); the build's own thread only inside CPlayerBuild.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "Bry_DX8_MediaTexture.h"
#include "player/CMediaPlayer.h"
#include "player/CPlayerBuild.h"
#include "player/Messages.h"
#include "renderer/TextureFactory.h"
#include "renderer/CTextureRenderer.h"
#include "TextureVideoInfo.h"

namespace {

// http://, https:// and rtsp:// names, in any case.
bool IsNetworkUrl(const char* pszName) {
    for (const char* pszScheme : {"http://", "https://", "rtsp://"}) {
        const size_t n = std::strlen(pszScheme);
        size_t i = 0;
        while (i < n && pszName[i] != '\0' &&
               std::tolower(static_cast<unsigned char>(pszName[i])) == pszScheme[i])
            ++i;
        // A scheme with no host is the channel's "none" ("http://").
        if (i == n && pszName[n] != '\0') return true;
    }
    return false;
}

// The URL as a message may show it: without the user name and password an
// URL can carry before its host ("rtsp://user:secret@camera/..."), which
// must not reach the host's log in the clear.
void CopyUrlForMessage(char* pszOut, size_t size, const char* pszUrl) {
    const char* pszAuthority = std::strstr(pszUrl, "://");
    pszAuthority = pszAuthority ? pszAuthority + 3 : pszUrl;
    const char* pszHostEnd = pszAuthority + std::strcspn(pszAuthority, "/?#");
    const char* pszAt = nullptr;
    for (const char* p = pszAuthority; p < pszHostEnd; ++p)
        if (*p == '@') pszAt = p;
    if (!pszAt) {
        std::snprintf(pszOut, size, "%s", pszUrl);
        return;
    }
    std::snprintf(pszOut, size, "%.*s%s", static_cast<int>(pszAuthority - pszUrl), pszUrl,
                  pszAt + 1);
}

}  // namespace

const char* Bry_DX8_MediaTexture::NetworkSourceName() const {
    const char* pszName = settings_.eMediaType == ChannelSettings::kMediaURL ? settings_.szMediaURL
                          : settings_.eMediaType == ChannelSettings::kMediaFile
                              ? settings_.szFileName
                              : nullptr;
    return pszName && IsNetworkUrl(pszName) ? pszName : nullptr;
}

bool Bry_DX8_MediaTexture::GetIsReconnecting() const {
    return pMediaPlayer_ && bMediaLoaded_ && pMediaPlayer_->GetIsReopenWanted() &&
           NetworkSourceName() != nullptr;
}

void Bry_DX8_MediaTexture::ResetNetworkReopen() {
    // The next loss is tried again at once, then every kNetworkReopenInterval.
    networkReopenThrottle_ = CRetryThrottle(kNetworkReopenInterval);
}

void Bry_DX8_MediaTexture::ReportLoss(bool bReopenFailed) {
    const char* pszName = NetworkSourceName();
    if (!pszName || !pMediaPlayer_ || !pMediaPlayer_->TakeLossReport(bReopenFailed)) return;
    char szShown[kMediaURLSize];
    CopyUrlForMessage(szShown, sizeof szShown, pszName);
    char szText[kMediaURLSize + 64];
    std::snprintf(szText, sizeof szText, "%s%s", mt_text::kSourceLostPrefix, szShown);
    pHostContext_->DebugMessage(szText);
}

void Bry_DX8_MediaTexture::CancelNetworkBuild() {
    // Gives the build up and waits for its thread, which ends soon after the
    // graph is told to abort; what it built goes with it.
    delete pNetworkBuild_;
    pNetworkBuild_ = nullptr;
}

void Bry_DX8_MediaTexture::ReopenNetworkSource() {
    const char* pszName = NetworkSourceName();
    if (!pszName || !pMediaPlayer_) return;
    if (!bNetworkRestorePending_) ReportLoss(false);
    if (pNetworkBuild_) {
        if (pNetworkBuild_->IsDone()) AdoptNetworkBuild();
        return;
    }
    if (!networkReopenThrottle_.TryNow()) return;
    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pDevice) return;

    // Asked here, on the host's thread: the build's renderer must not call
    // the device.
    UINT iMaxWidth = 0, iMaxHeight = 0;
    CTextureRenderer::LargestTexture(pDevice, &iMaxWidth, &iMaxHeight);
    pNetworkBuild_ = new (std::nothrow) CPlayerBuild();
    if (!pNetworkBuild_) return;
    // No owner while it is built: a server that is still away makes every
    // attempt fail, and the loss has been reported once already.
    if (!pNetworkBuild_->Start(pszName, settings_.bNoSound, pDevice, iMaxWidth, iMaxHeight)) {
        CancelNetworkBuild();
        ReportLoss(true);
    }
}

void Bry_DX8_MediaTexture::AdoptNetworkBuild() {
    HRESULT hr = E_FAIL;
    CMediaPlayer* pPlayer = pNetworkBuild_->TakePlayer(&hr);
    CancelNetworkBuild();  // finished: nothing to wait for
    hrLastOpen_ = pPlayer ? S_OK : FAILED(hr) ? hr : E_FAIL;
    CTextureRenderer* pRenderer = pPlayer ? pPlayer->GetTextureRenderer() : nullptr;
    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pPlayer || !pRenderer || !pDevice) {
        delete pPlayer;
        ReportLoss(true);
        return;
    }

    // The texture stays when the video's size did not change, so the last
    // picture shows until the first new frame replaces it.
    const LONG iWidth = pRenderer->GetVideoWidth();
    const LONG iHeight = pRenderer->GetVideoHeight();
    const UINT uWidth = static_cast<UINT>(iWidth);
    const UINT uHeight = static_cast<UINT>(iHeight);
    if (!pTexture_ || iWidth != iTextureVideoWidth_ || iHeight != iTextureVideoHeight_) {
        IDirect3DTexture9* pTexture = nullptr;
        if (FAILED(mt_texture::CreateTexture(pDevice, uWidth, uHeight, D3DFMT_A8R8G8B8,
                                             D3DPOOL_DEFAULT, &pTexture)) ||
            !pTexture) {
            if (pTexture) pTexture->Release();
            delete pPlayer;
            return;
        }
        if (pTexture_) pTexture_->Release();
        pTexture_ = pTexture;
        iTextureVideoWidth_ = iWidth;
        iTextureVideoHeight_ = iHeight;
        iTextureFailures_ = 0;
        // The host reads the video's size and rate from the texture.
        AttachVideoInfo(pTexture_, pRenderer);
    }

    // Where the media stood: after device loss, where the old player was; after
    // the loss of the source, where its picture was (or the position a player
    // that was still reading through to it was making for). A stream that
    // ended (a loop by opening again) starts afresh.
    const bool bAfterDeviceLoss = bNetworkRestorePending_;
    float fResumeAt = -1.0f;
    if (bAfterDeviceLoss && bRestorePending_)
        fResumeAt = fRestorePosition_;
    else if (pMediaPlayer_ && pMediaPlayer_->GetIsSourceLost())
        fResumeAt = std::max(pMediaPlayer_->GetCurrentPosition(), fReadThroughMs_);
    delete pMediaPlayer_;
    pMediaPlayer_ = pPlayer;
    pPlayer->SetOwnerChannel(&playerOwner_);
    // The source played when it went: it plays again at once, with the
    // channel's settings as an opening applies them (the range first). After
    // device loss it takes the state the old player had.
    pPlayer->ApplySettings(settings_, CMediaPlayer::SettingsPart::kForPlaying);
    bNetworkRestorePending_ = false;
    fReadThroughMs_ = -1.0f;
    const bool bPaused = bAfterDeviceLoss && bRestorePending_ && eRestoreStatus_ == ePaused;
    const bool bPlaying = !bAfterDeviceLoss || !bRestorePending_ || eRestoreStatus_ == ePlaying;
    bRestorePending_ = false;
    ResetNetworkReopen();
    if (!bPaused && !bPlaying) return;
    if (fResumeAt > 0.0f && pPlayer->CanSeek()) {
        // Back where it stood.
        const ULONG ulAt = static_cast<ULONG>(fResumeAt);
        if (bPaused) {
            pPlayer->SeekToPosition(ulAt);
            pPlayer->PausePlayback();
        } else {
            pPlayer->PlayFrom(ulAt);
        }
        return;
    }
    if (bPaused) {
        pPlayer->PausePlayback();
        return;
    }
    pPlayer->StartPlayback();
    // A file from a server that cannot seek in it plays from its start again:
    // it is read through, the old picture staying, up to where it stood, so
    // that nothing is shown twice (SetTexture). A live stream has no
    // position to go back to.
    if (fResumeAt > 0.0f && pPlayer->GetDuration() > 0.0f) fReadThroughMs_ = fResumeAt;
}

void Bry_DX8_MediaTexture::RestoreNetworkSource() {
    // As a reconnection, without a loss to report: the source is still
    // there, the device was not.
    ReopenNetworkSource();
}

void Bry_DX8_MediaTexture::MakeTextureAfterDeviceLoss() {
    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pDevice || iLostVideoWidth_ < 1 || iLostVideoHeight_ < 1) return;
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(mt_texture::CreateTexture(pDevice, static_cast<UINT>(iLostVideoWidth_),
                                         static_cast<UINT>(iLostVideoHeight_), D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &pTexture)) ||
        !pTexture) {
        if (pTexture) pTexture->Release();
        return;
    }
    pTexture_ = pTexture;
    iTextureVideoWidth_ = iLostVideoWidth_;
    iTextureVideoHeight_ = iLostVideoHeight_;
    iTextureFailures_ = 0;
    CTextureRenderer* pRenderer = pMediaPlayer_ ? pMediaPlayer_->GetTextureRenderer() : nullptr;
    if (!pRenderer) return;
    AttachVideoInfo(pTexture_, pRenderer);
    // The last picture, from the stopped renderer's system-memory texture,
    // when that belongs to this device (a host may have made a new one).
    IDirect3DTexture9* pSourceTexture = pRenderer->GetTexture();
    IDirect3DDevice9* pOwner = nullptr;
    if (!pSourceTexture || FAILED(pSourceTexture->GetDevice(&pOwner)) || !pOwner) return;
    const bool bSameDevice = pOwner == pDevice;
    pOwner->Release();
    if (!bSameDevice) return;
    IDirect3DSurface9* pSource = nullptr;
    IDirect3DSurface9* pDest = nullptr;
    if (SUCCEEDED(pSourceTexture->GetSurfaceLevel(0, &pSource)) && pSource &&
        SUCCEEDED(pTexture_->GetSurfaceLevel(0, &pDest)) && pDest)
        pDevice->UpdateSurface(pSource, nullptr, pDest, nullptr);
    if (pSource) pSource->Release();
    if (pDest) pDest->Release();
}
