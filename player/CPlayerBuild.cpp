// CPlayerBuild: see CPlayerBuild.h.
#include "CPlayerBuild.h"

#include <objbase.h>

#include <cstdio>
#include <new>
#include <system_error>

#include "CMediaPlayer.h"
#include "renderer/CTextureRenderer.h"

CPlayerBuild::~CPlayerBuild() {
    {
        CMutexLock lock(csPlayer_);
        bCancelled_ = true;
        if (pPlayer_ && !IsDone()) pPlayer_->AbortOpening();
    }
    cvHandOver_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The thread deletes what it built and nobody took; without a thread
    // nothing was built. Defensive all the same: nothing outlives the build.
    CMediaPlayer* pPlayer = nullptr;
    {
        CMutexLock lock(csPlayer_);
        pPlayer = pPlayer_;
        pPlayer_ = nullptr;
    }
    delete pPlayer;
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
    CMediaPlayer* pPlayer = nullptr;
    {
        CMutexLock lock(csPlayer_);
        pPlayer = pPlayer_;
        pPlayer_ = nullptr;
    }
    // The host's share of COM first, then the build thread may give its own
    // back.
    if (pPlayer) pPlayer->TakeOverOnThisThread();
    cvHandOver_.notify_all();
    if (thread_.joinable()) thread_.join();  // it only gives its COM back
    return pPlayer;
}

void CPlayerBuild::Run() {
    // The thread's own apartment: the graph is made and built here, and
    // used on the host's thread once taken (see the header).
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_OUTOFMEMORY;
    CMediaPlayer* pPlayer = BuildPlayer(&hr);
    {
        CMutexLock lock(csPlayer_);
        pPlayer_ = pPlayer;
    }
    hr_ = hr;
    done_.store(true, std::memory_order_release);
    WaitForHandOver();
    if (SUCCEEDED(hrCom)) CoUninitialize();
}

CMediaPlayer* CPlayerBuild::BuildPlayer(HRESULT* phr) {
    CMediaPlayer* pPlayer = new (std::nothrow) CMediaPlayer();
    if (!pPlayer) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    bool bCancelled = false;
    {
        CMutexLock lock(csPlayer_);
        pPlayer_ = pPlayer;  // reachable by the destructor's abort
        bCancelled = bCancelled_;
    }
    HRESULT hr = E_ABORT;
    if (!bCancelled) {
        pPlayer->SetNoSound(bNoSound_);
        pPlayer->BuildOffHostThread(iMaxWidth_, iMaxHeight_);
        hr = pPlayer->OpenMediaFile(szUrl_, pDevice_);
        // A graph without a picture of a usable size is no opening.
        CTextureRenderer* pRenderer = pPlayer->GetTextureRenderer();
        if (hr == S_OK &&
            (!pRenderer || pRenderer->GetVideoWidth() < 1 || pRenderer->GetVideoHeight() < 1))
            hr = E_FAIL;
    }
    *phr = hr;
    if (hr == S_OK) return pPlayer;
    // A failed build is thrown away here, off the host's thread.
    {
        CMutexLock lock(csPlayer_);
        pPlayer_ = nullptr;
    }
    delete pPlayer;
    return nullptr;
}

void CPlayerBuild::WaitForHandOver() {
    CMediaPlayer* pGivenUp = nullptr;
    {
        CMutexUniqueLock lock(csPlayer_);
        while (pPlayer_ && !bCancelled_) cvHandOver_.wait(lock.Native());
        pGivenUp = pPlayer_;
        pPlayer_ = nullptr;
    }
    delete pGivenUp;
}
