// Bry_DX8_MediaTexture: opening media. Every opening throws the old player
// away and builds everything from the channel's fields, so that the fields,
// not the old player's state, decide how the new media plays.
//
// Paths: '/' and '\' both separate the components of a name (the stored
// names come from projects made on either kind of system).
#include <cstdio>
#include <cstring>
#include <new>

#include "Bry_DX8_MediaTexture.h"
#include "player/CMediaPlayer.h"
#include "renderer/CTextureRenderer.h"
#include "TextureVideoInfo.h"

namespace {

constexpr float kUnsetPosition = -1.0f;
// What ReCreateTexture passes for a capture device: only resolved, never used.
constexpr char kCaptureName[] = "__cap__";

// Copies at most iSize - 1 bytes of pszSource and always terminates.
void CopyBounded(char* pszDest, int iSize, const char* pszSource) {
    if (!pszSource) pszSource = "";
    size_t n = 0;
    while (n + 1 < static_cast<size_t>(iSize) && pszSource[n] != '\0') ++n;
    std::memcpy(pszDest, pszSource, n);
    pszDest[n] = '\0';
}

// The text after the last separator ('/' or '\'), or the whole text.
const char* LastComponent(const char* pszPath) {
    const char* pszLast = pszPath;
    for (const char* p = pszPath; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') pszLast = p + 1;
    return pszLast;
}

// Makes the working path the name resolved against the channel group's
// project directory, with that directory as the current one while the host
// resolves it; the caller's current directory is back afterwards. False when
// the host's resolver ran out of memory (it says so by throwing, and no
// exception may leave the module).
bool ResolveAgainstProject(Zel_ChannelGroup* pGroup,
                           char (&szWorkingPath)[Bry_DX8_MediaTexture::kFileNameSize]) {
    char szSavedDirectory[MAX_PATH];
    std::memset(szSavedDirectory, 0, sizeof(szSavedDirectory));
    const DWORD dwSaved = GetCurrentDirectoryA(MAX_PATH, szSavedDirectory);
    // A current directory that does not fit the buffer cannot be restored
    // from it; it is then left alone.
    const bool bSaved = dwSaved > 0 && dwSaved < MAX_PATH;

    bool bResolved = true;
    try {
        // Its results are copied out before it goes.
        FilePathFind pathFind;
        if (pGroup) {
            // A group without a project directory resolves without a source
            // path.
            const char* pszProject = pGroup->GetProjectPath();
            if (bSaved && pszProject) SetCurrentDirectoryA(pszProject);
            pathFind.SetSourcePath(pszProject);
            const char* pszResolved = pathFind.GetCorrectFilePath(szWorkingPath);
            if (pszResolved && pszResolved != szWorkingPath)
                CopyBounded(szWorkingPath, Bry_DX8_MediaTexture::kFileNameSize, pszResolved);
        }
    } catch (...) {
        bResolved = false;
    }
    if (bSaved) SetCurrentDirectoryA(szSavedDirectory);
    return bResolved;
}

// The whole milliseconds a seek takes for a position: below 0 (or NaN) is 0.
ULONG SeekTarget(float fMilliseconds) {
    if (!(fMilliseconds > 0.0f)) return 0;
    constexpr float kMax = 4294967295.0f;
    if (fMilliseconds >= kMax) return 0xFFFFFFFFu;
    return static_cast<ULONG>(fMilliseconds);
}

// Puts freshly opened media where device loss left the old graph: media that
// can seek goes back to its position, playing, paused or stopped as it was;
// the seek comes before the graph runs or pauses, so no frame of another
// position reaches the texture first. A live source has no position to go
// back to and simply resumes.
void RestorePlayback(CMediaPlayer* pPlayer, float fPosition,
                     Bry_DX8_MediaTexture::ePlayBackStatus eStatus) {
    if (pPlayer->CanSeek()) {
        const ULONG ulTarget = SeekTarget(fPosition);
        if (eStatus == Bry_DX8_MediaTexture::ePlaying) {
            pPlayer->PlayFrom(ulTarget);
            return;
        }
        pPlayer->SeekToPosition(ulTarget);
        if (eStatus == Bry_DX8_MediaTexture::ePaused) pPlayer->PausePlayback();
        return;
    }
    if (eStatus == Bry_DX8_MediaTexture::ePlaying)
        pPlayer->StartPlayback();
    else if (eStatus == Bry_DX8_MediaTexture::ePaused)
        pPlayer->PausePlayback();
}

}  // namespace

void Bry_DX8_MediaTexture::StoreName(const char* pszName) {
    switch (eMediaType_) {
        case eMediaFile:
            CopyBounded(szFileName_, kFileNameSize, pszName);
            CopyBounded(szTruncatedFileName_, kFileNameSize, LastComponent(szFileName_));
            break;
        case eMediaURL:
            CopyBounded(szMediaURL_, kMediaURLSize, pszName);
            break;
        default:
            break;  // a capture device has no name to keep
    }
}

bool Bry_DX8_MediaTexture::LoadTextureFromFile(char* fileName) {
    bMediaLoaded_ = false;
    // Only SetTexture's reopening after device loss restores where the media
    // was; any other opening starts afresh.
    if (!bReopening_) bRestorePending_ = false;

    // At most 259 characters of the name and the terminator; the rest of a
    // longer name is cut before it is resolved.
    char szWorkingPath[kFileNameSize];
    CopyBounded(szWorkingPath, kFileNameSize, fileName);
    if (!ResolveAgainstProject(GetChannelGroup(), szWorkingPath)) {
        pHostContext_->DebugMessage("Error loading texture");
        return false;
    }

    // A new player for every opening; the old one tears its graph down, and
    // a reopening of the old source in flight is given up.
    CancelNetworkBuild();
    delete pMediaPlayer_;
    pMediaPlayer_ = new (std::nothrow) CMediaPlayer();
    if (!pMediaPlayer_) {
        pHostContext_->DebugMessage("Error loading texture");
        return false;
    }
    pMediaPlayer_->SetOwnerChannel(this);
    pMediaPlayer_->SetNoSound(bNoSound_);
    if (iSelectedCaptureDeviceIndex_ != -1)
        pMediaPlayer_->SelectCaptureDeviceByIndex(iSelectedCaptureDeviceIndex_);

    const int iCaptureIndex = pMediaPlayer_->GetSelectedCaptureDeviceIndex();
    if (iCaptureIndex == -1 && eMediaType_ == eMediaCapture) {
        // The texture that the channel has stays.
        pHostContext_->DebugMessage("GetSelectedCaptureDeviceIndex", iCaptureIndex);
        return false;
    }

    if (pTexture_) {
        pTexture_->Release();
        pTexture_ = nullptr;
    }

    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pDevice) {
        pHostContext_->DebugMessage("GetDirect3dDevice");
        return false;
    }

    HRESULT hr = E_FAIL;  // a kind outside the three is a failed build
    switch (eMediaType_) {
        case eMediaFile:
        case eMediaURL:
            hr = pMediaPlayer_->OpenMediaFile(szWorkingPath, pDevice);
            break;
        case eMediaCapture:
            hr = pMediaPlayer_->OpenCaptureDevice(pDevice);
            break;
    }
    if (hr != S_OK) {
        // The new player keeps whatever part of its graph was built. The
        // name that failed is kept (a file missing for a moment, a server
        // down): the next opening tries it again; the other kind's name is
        // not this opening's business.
        pHostContext_->DebugMessage("Error loading texture");
        StoreName(szWorkingPath);
        return false;
    }

    // The drawable texture at the video's size; none when the player has no
    // renderer.
    if (CTextureRenderer* pRenderer = pMediaPlayer_->GetTextureRenderer()) {
        const LONG iWidth = pRenderer->GetVideoWidth();
        const LONG iHeight = pRenderer->GetVideoHeight();
        if (iWidth < 1 || iHeight < 1) return false;
        IDirect3DTexture9* pTexture = nullptr;
        hr = D3DXCreateTexture(pDevice, static_cast<UINT>(iWidth), static_cast<UINT>(iHeight), 1,
                               0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture);
        if (FAILED(hr) || !pTexture) {
            if (pTexture) pTexture->Release();
            pHostContext_->DebugMessage("Error loading texture");
            pMediaPlayer_->CloseMedia();
            StoreName(szWorkingPath);
            return false;
        }
        pTexture_ = pTexture;
        iTextureVideoWidth_ = iWidth;
        iTextureVideoHeight_ = iHeight;
        iTextureFailures_ = 0;
        AttachVideoInfo(pTexture_, pRenderer);
        if (pRenderer->IsScaledDown() && !bReopening_) {
            // Once per opening (not again at each recovery from a lost
            // device): the picture is smaller than the video.
            char szMsg[160];
            std::snprintf(szMsg, sizeof(szMsg),
                          "Video of %ld x %ld is larger than the largest texture; "
                          "shown at %ld x %ld",
                          static_cast<long>(pRenderer->GetSourceWidth()),
                          static_cast<long>(pRenderer->GetSourceHeight()),
                          static_cast<long>(iWidth), static_cast<long>(iHeight));
            pHostContext_->DebugMessage(szMsg);
        }
    }

    StoreName(szWorkingPath);

    // The channel fills its texture itself: the base must never reload an
    // image over it.
    iReloadPending_ = 0;

    // The stored range reaches the player before playing starts, so that a
    // channel that plays on load begins at its start position.
    pMediaPlayer_->SetPlaybackRate(fPlaybackRate_);
    pMediaPlayer_->SetPlayLoad(bPlayLoad_);
    pMediaPlayer_->SetLoopingEnabled(bLoopingEnabled_);
    if (fStartPosition_ != kUnsetPosition) pMediaPlayer_->SetStartPosition(fStartPosition_, false);
    if (fEndPosition_ != kUnsetPosition) pMediaPlayer_->SetEndPosition(fEndPosition_, false);
    if (bReopening_ && bRestorePending_)
        RestorePlayback(pMediaPlayer_, fRestorePosition_, eRestoreStatus_);
    else if (bPlayLoad_)
        pMediaPlayer_->StartPlayback();
    bRestorePending_ = false;

    reopenThrottle_.Reset();
    ResetNetworkReopen();
    bMediaLoaded_ = true;
    return true;
}

bool Bry_DX8_MediaTexture::LoadTextureFromMemory(char* /*data*/, int /*size*/) {
    // Media cannot be opened from memory.
    return true;
}

void Bry_DX8_MediaTexture::ReCreateTexture() {
    char szName[kMediaURLSize];
    switch (eMediaType_) {
        case eMediaFile:
            CopyBounded(szName, kFileNameSize, szFileName_);
            break;
        case eMediaURL:
            CopyBounded(szName, kMediaURLSize, szMediaURL_);
            break;
        default:
            CopyBounded(szName, kMediaURLSize, kCaptureName);
            break;
    }
    // Through the virtual table: a derived channel's opening is the one used.
    LoadTextureFromFile(szName);
}
