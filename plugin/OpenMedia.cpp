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

constexpr char kDefaultMediaURL[] = "http://";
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
// resolves it; the caller's current directory is back afterwards.
void ResolveAgainstProject(Zel_ChannelGroup* pGroup, FilePathFind& pathFind,
                           char (&szWorkingPath)[Bry_DX8_MediaTexture::kFileNameSize]) {
    char szSavedDirectory[MAX_PATH];
    std::memset(szSavedDirectory, 0, sizeof(szSavedDirectory));
    const DWORD dwSaved = GetCurrentDirectoryA(MAX_PATH, szSavedDirectory);
    // A current directory that does not fit the buffer cannot be restored
    // from it; it is then left alone.
    const bool bSaved = dwSaved > 0 && dwSaved < MAX_PATH;

    if (pGroup) {
        // A group without a project directory resolves without a source path.
        const char* pszProject = pGroup->GetProjectPath();
        if (bSaved && pszProject) SetCurrentDirectoryA(pszProject);
        pathFind.SetSourcePath(pszProject);
        const char* pszResolved = pathFind.GetCorrectFilePath(szWorkingPath);
        if (pszResolved && pszResolved != szWorkingPath)
            CopyBounded(szWorkingPath, Bry_DX8_MediaTexture::kFileNameSize, pszResolved);
    }
    if (bSaved) SetCurrentDirectoryA(szSavedDirectory);
}

}  // namespace

bool Bry_DX8_MediaTexture::LoadTextureFromFile(char* fileName) {
    bMediaLoaded_ = false;

    // At most 259 characters of the name and the terminator; the rest of a
    // longer name is cut before it is resolved.
    char szWorkingPath[kFileNameSize];
    CopyBounded(szWorkingPath, kFileNameSize, fileName);
    FilePathFind pathFind;  // its results live as long as this call

    ResolveAgainstProject(GetChannelGroup(), pathFind, szWorkingPath);

    // A new player for every opening; the old one tears its graph down.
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
        // The new player keeps whatever part of its graph was built.
        pHostContext_->DebugMessage("Error loading texture");
        szFileName_[0] = '\0';
        CopyBounded(szMediaURL_, kMediaURLSize, kDefaultMediaURL);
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
            szFileName_[0] = '\0';
            CopyBounded(szMediaURL_, kMediaURLSize, kDefaultMediaURL);
            return false;
        }
        pTexture_ = pTexture;
        AttachVideoInfo(pTexture_, pRenderer);
        if (pRenderer->IsScaledDown()) {
            // Once per opening: the picture is smaller than the video.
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

    switch (eMediaType_) {
        case eMediaFile:
            CopyBounded(szFileName_, kFileNameSize, szWorkingPath);
            CopyBounded(szTruncatedFileName_, kFileNameSize, LastComponent(szFileName_));
            break;
        case eMediaURL:
            CopyBounded(szMediaURL_, kMediaURLSize, szWorkingPath);
            break;
        case eMediaCapture:
            break;
    }

    // The channel fills its texture itself: the base must never reload an
    // image over it.
    iReloadPending_ = 0;

    // Playing starts before the stored range reaches the player: a channel
    // that plays on load begins at the new player's own start, 0; the stored
    // start rules from the first loop or restart on, the stored end from the
    // next per-frame check.
    if (bPlayLoad_) pMediaPlayer_->StartPlayback();
    pMediaPlayer_->SetPlaybackRate(fPlaybackRate_);
    pMediaPlayer_->SetPlayLoad(bPlayLoad_);
    pMediaPlayer_->SetLoopingEnabled(bLoopingEnabled_);
    if (fStartPosition_ != kUnsetPosition) pMediaPlayer_->SetStartPosition(fStartPosition_, false);
    if (fEndPosition_ != kUnsetPosition) pMediaPlayer_->SetEndPosition(fEndPosition_, false);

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
