// Bry_DX8_MediaTexture: opening media. Every opening throws the old player
// away and builds everything from the channel's settings, so that the
// settings, not the old player's state, decide how the new media plays.
//
// LoadTextureFromFile in steps (OpenMediaSteps): resolve the name, a new
// player handed the build's settings, the graph, the texture at the video's
// size, then the playing settings and the start.
//
// Paths: '/' and '\' both separate the components of a name (the stored
// names come from projects made on either kind of system).
#include <cstdio>
#include <cstring>
#include <new>

#include "Bry_DX8_MediaTexture.h"
#include "player/CMediaPlayer.h"
#include "player/Messages.h"
#include "renderer/TextureFactory.h"
#include "renderer/CTextureRenderer.h"
#include "TextureVideoInfo.h"

namespace {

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
    switch (settings_.eMediaType) {
        case ChannelSettings::kMediaFile:
            CopyBounded(settings_.szFileName, kFileNameSize, pszName);
            CopyBounded(settings_.szTruncatedFileName, kFileNameSize,
                        LastComponent(settings_.szFileName));
            break;
        case ChannelSettings::kMediaURL:
            CopyBounded(settings_.szMediaURL, kMediaURLSize, pszName);
            break;
        default:
            break;  // a capture device has no name to keep
    }
}

// The steps of LoadTextureFromFile, in order. Each step that can fail shows
// its message and tells whether the opening goes on.
struct OpenMediaSteps {
    using Channel = Bry_DX8_MediaTexture;

    // At most 259 characters of the name and the terminator (the rest of a
    // longer name is cut before it is resolved), resolved against the
    // project.
    static bool ResolveName(Channel& ch, const char* pszName,
                            char (&szWorkingPath)[Channel::kFileNameSize]) {
        CopyBounded(szWorkingPath, Channel::kFileNameSize, pszName);
        if (ResolveAgainstProject(ch.GetChannelGroup(), szWorkingPath)) return true;
        ch.pHostContext_->DebugMessage(mt_text::kErrorLoadingTexture);
        return false;
    }

    // A new player for every opening, handed what the graph is built with;
    // the old one tears its graph down, and a reopening of the old source in
    // flight is given up. The new player is made before the old one goes
    // (the thread's COM stays initialised throughout).
    static bool ReplacePlayer(Channel& ch) {
        ch.CancelNetworkBuild();
        CMediaPlayer* pNew = new (std::nothrow) CMediaPlayer();
        delete ch.pMediaPlayer_;
        ch.pMediaPlayer_ = pNew;
        if (!pNew) {
            ch.pHostContext_->DebugMessage(mt_text::kErrorLoadingTexture);
            return false;
        }
        pNew->SetOwnerChannel(&ch.playerOwner_);
        pNew->ApplySettings(ch.settings_, CMediaPlayer::SettingsPart::kForBuild);

        const int iCaptureIndex = pNew->GetSelectedCaptureDeviceIndex();
        if (iCaptureIndex == kNoCaptureDevice &&
            ch.settings_.eMediaType == ChannelSettings::kMediaCapture) {
            // The texture that the channel has stays.
            ch.pHostContext_->DebugMessage(mt_text::kNoCaptureDeviceSelected, iCaptureIndex);
            return false;
        }
        return true;
    }

    // The graph that the media type names. The new player keeps whatever
    // part of its graph was built when this fails. The name that failed is
    // kept (a file missing for a moment, a server down): the next opening
    // tries it again; the other kind's name is not this opening's business.
    static bool BuildGraph(Channel& ch, IDirect3DDevice9* pDevice, const char* pszWorkingPath) {
        HRESULT hr = E_FAIL;  // a kind outside the three is a failed build
        switch (ch.settings_.eMediaType) {
            case ChannelSettings::kMediaFile:
            case ChannelSettings::kMediaURL:
                hr = ch.pMediaPlayer_->OpenMediaFile(pszWorkingPath, pDevice);
                break;
            case ChannelSettings::kMediaCapture:
                hr = ch.pMediaPlayer_->OpenCaptureDevice(pDevice);
                break;
        }
        // A success other than S_OK is a failure here; it keeps its code.
        ch.hrLastOpen_ = hr == S_OK ? S_OK : FAILED(hr) ? hr : E_FAIL;
        if (hr == S_OK) return true;
        ch.pHostContext_->DebugMessage(mt_text::kErrorLoadingTexture);
        ch.StoreName(pszWorkingPath);
        return false;
    }

    // The drawable texture at the video's size; none when the player has no
    // renderer. False when the renderer knows no size (no message) or the
    // texture could not be made (the message, the graph closed, the name
    // kept).
    static bool MakeTexture(Channel& ch, IDirect3DDevice9* pDevice, const char* pszWorkingPath) {
        CTextureRenderer* pRenderer = ch.pMediaPlayer_->GetTextureRenderer();
        if (!pRenderer) return true;
        const LONG iWidth = pRenderer->GetVideoWidth();
        const LONG iHeight = pRenderer->GetVideoHeight();
        if (iWidth < 1 || iHeight < 1) {
            ch.hrLastOpen_ = E_FAIL;
            return false;
        }
        IDirect3DTexture9* pTexture = nullptr;
        const HRESULT hr = mt_texture::CreateTexture(pDevice, static_cast<UINT>(iWidth),
                                                     static_cast<UINT>(iHeight), D3DFMT_A8R8G8B8,
                                                     D3DPOOL_DEFAULT, &pTexture);
        if (FAILED(hr) || !pTexture) {
            if (pTexture) pTexture->Release();
            ch.hrLastOpen_ = FAILED(hr) ? hr : E_FAIL;
            ch.pHostContext_->DebugMessage(mt_text::kErrorLoadingTexture);
            ch.pMediaPlayer_->CloseMedia();
            ch.StoreName(pszWorkingPath);
            return false;
        }
        ch.pTexture_ = pTexture;
        ch.iTextureVideoWidth_ = iWidth;
        ch.iTextureVideoHeight_ = iHeight;
        ch.iTextureFailures_ = 0;
        AttachVideoInfo(ch.pTexture_, pRenderer);
        // Once per opening (not again at each recovery from a lost device):
        // the picture is smaller than the video.
        if (pRenderer->IsScaledDown() && !ch.bReopening_) ReportScaledDown(ch, pRenderer);
        return true;
    }

    static void ReportScaledDown(Channel& ch, CTextureRenderer* pRenderer) {
        char szMsg[160];
        std::snprintf(szMsg, sizeof(szMsg), mt_text::kScaledDownFormat,
                      static_cast<long>(pRenderer->GetSourceWidth()),
                      static_cast<long>(pRenderer->GetSourceHeight()),
                      static_cast<long>(pRenderer->GetVideoWidth()),
                      static_cast<long>(pRenderer->GetVideoHeight()));
        ch.pHostContext_->DebugMessage(szMsg);
    }

    // The stored range reaches the player before playing starts, so that a
    // channel that plays on load begins at its start position; a reopening
    // after device loss goes back to where the old graph was instead.
    static void StartOpenedMedia(Channel& ch) {
        ch.pMediaPlayer_->ApplySettings(ch.settings_, CMediaPlayer::SettingsPart::kForPlaying);
        if (ch.bReopening_ && ch.bRestorePending_)
            RestorePlayback(ch.pMediaPlayer_, ch.fRestorePosition_, ch.eRestoreStatus_);
        else if (ch.settings_.bPlayLoad)
            ch.pMediaPlayer_->StartPlayback();
        ch.bRestorePending_ = false;
    }
};

bool Bry_DX8_MediaTexture::LoadTextureFromFile(char* fileName) {
    MT_ASSERT_ON_THREAD(hostThread_);
    bMediaLoaded_ = false;
    // Until the graph is built, a failure has no code of the platform's.
    hrLastOpen_ = E_FAIL;
    // Only SetTexture's reopening after device loss restores where the media
    // was; any other opening starts afresh.
    if (!bReopening_) bRestorePending_ = false;
    // A new player replaces the one a device loss kept for its picture.
    bNetworkRestorePending_ = false;
    fReadThroughMs_ = -1.0f;

    char szWorkingPath[kFileNameSize];
    if (!OpenMediaSteps::ResolveName(*this, fileName, szWorkingPath)) return false;
    if (!OpenMediaSteps::ReplacePlayer(*this)) return false;

    if (pTexture_) {
        pTexture_->Release();
        pTexture_ = nullptr;
    }
    IDirect3DDevice9* pDevice = GetDirect3dDevice();
    if (!pDevice) {
        pHostContext_->DebugMessage(mt_text::kNoDirect3dDevice);
        return false;
    }
    if (!OpenMediaSteps::BuildGraph(*this, pDevice, szWorkingPath)) return false;
    if (!OpenMediaSteps::MakeTexture(*this, pDevice, szWorkingPath)) return false;
    StoreName(szWorkingPath);

    // The channel fills its texture itself: the base must never reload an
    // image over it.
    iReloadPending_ = 0;

    OpenMediaSteps::StartOpenedMedia(*this);
    reopenThrottle_.Reset();
    ResetNetworkReopen();
    bMediaLoaded_ = true;
    return true;
}

HRESULT Bry_DX8_MediaTexture::GetLastOpenResult() const { return hrLastOpen_; }

bool Bry_DX8_MediaTexture::LoadTextureFromMemory(char* /*data*/, int /*size*/) {
    // Media cannot be opened from memory.
    return true;
}

void Bry_DX8_MediaTexture::ReCreateTexture() {
    char szName[kMediaURLSize];
    switch (settings_.eMediaType) {
        case ChannelSettings::kMediaFile:
            CopyBounded(szName, kFileNameSize, settings_.szFileName);
            break;
        case ChannelSettings::kMediaURL:
            CopyBounded(szName, kMediaURLSize, settings_.szMediaURL);
            break;
        default:
            CopyBounded(szName, kMediaURLSize, kCaptureName);
            break;
    }
    // Through the virtual table: a derived channel's opening is the one used.
    LoadTextureFromFile(szName);
}
