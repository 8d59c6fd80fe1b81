// CPlayerBuild: see CPlayerBuild.h.
#include "CPlayerBuild.h"

#include <objbase.h>

#include <cstdio>
#include <new>
#include <system_error>

#include "player/CMediaPlayer.h"
#include "renderer/CTextureRenderer.h"

CPlayerBuild::~CPlayerBuild() {
    {
        std::lock_guard<std::mutex> lock(csPlayer_);
        bCancelled_ = true;
        if (pPlayer_ && !IsDone()) pPlayer_->AbortOpening();
    }
    if (thread_.joinable()) thread_.join();
    // A player built and never taken goes with the build. Its renderer never
    // made a texture (that happens with the host's first frame), so this
    // touches no device object.
    delete pPlayer_;
    pPlayer_ = nullptr;
}

bool CPlayerBuild::Start(const char* pszUrl, bool bNoSound, IDirect3DDevice9* pDevice,
                         UINT iMaxWidth, UINT iMaxHeight) {
    std::snprintf(szUrl_, sizeof szUrl_, "%s", pszUrl ? pszUrl : "");
    bNoSound_ = bNoSound;
    pDevice_ = pDevice;
    iMaxWidth_ = iMaxWidth;
    iMaxHeight_ = iMaxHeight;
    // No exception may leave the module: a thread that cannot be started is
    // a failed build.
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        done_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

CMediaPlayer* CPlayerBuild::TakePlayer(HRESULT* phr) {
    if (phr) *phr = IsDone() ? hr_ : E_FAIL;
    if (!IsDone()) return nullptr;
    if (thread_.joinable()) thread_.join();  // it has finished: no wait
    std::lock_guard<std::mutex> lock(csPlayer_);
    CMediaPlayer* pPlayer = pPlayer_;
    pPlayer_ = nullptr;
    return pPlayer;
}

void CPlayerBuild::Run() {
    // The thread's own apartment: the graph is made and built here, and
    // used on the host's thread once taken.
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_OUTOFMEMORY;
    CMediaPlayer* pPlayer = new (std::nothrow) CMediaPlayer();
    bool bCancelled = false;
    if (pPlayer) {
        std::lock_guard<std::mutex> lock(csPlayer_);
        pPlayer_ = pPlayer;
        bCancelled = bCancelled_;
    }
    if (pPlayer && bCancelled) {
        hr = E_ABORT;
    } else if (pPlayer) {
        pPlayer->SetNoSound(bNoSound_);
        pPlayer->BuildOffHostThread(iMaxWidth_, iMaxHeight_);
        hr = pPlayer->OpenMediaFile(szUrl_, pDevice_);
        // A graph without a picture of a usable size is no opening.
        CTextureRenderer* pRenderer = pPlayer->GetTextureRenderer();
        if (hr == S_OK &&
            (!pRenderer || pRenderer->GetVideoWidth() < 1 || pRenderer->GetVideoHeight() < 1))
            hr = E_FAIL;
    }
    if (hr != S_OK && pPlayer) {
        // A failed build is thrown away here, off the host's thread.
        {
            std::lock_guard<std::mutex> lock(csPlayer_);
            pPlayer_ = nullptr;
        }
        delete pPlayer;
    }
    hr_ = hr;
    if (SUCCEEDED(hrCom)) CoUninitialize();
    done_.store(true, std::memory_order_release);
}
