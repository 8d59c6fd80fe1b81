// Bry_DX8_MediaTexture: construction, copies and the property and playback
// surface. From the end of construction to the start of destruction the
// channel owns exactly one player (unless memory ran out while making one);
// every operation tests for it all the same: without a player the getters
// answer fixed values and the setters store at most the channel's field.
#include "Bry_DX8_MediaTexture.h"

#include <climits>
#include <cstring>
#include <new>

#include "MediaTextureType.h"
#include "player/CMediaPlayer.h"

// The channel's side of IPlayerOwner.
void CChannelPlayerOwner::TakeTexture(IDirect3DTexture9* pTexture) {
    // Through the virtual table, as the player always called it.
    channel_.SetTexturePointer(pTexture);
}

Zel_HostContext* CChannelPlayerOwner::HostContext() { return channel_.GetHostContext(); }

Bry_DX8_MediaTexture::Bry_DX8_MediaTexture() : Bry_DX8_Texture(), pMediaPlayer_(nullptr) {
    SetChannelName("MediaTexture");
    SetChildCreationCount(0);
    // The first player keeps its own defaults: the constructor hands it none
    // of the channel's settings (which start at theirs, ChannelSettings).
    pMediaPlayer_ = CreateOwnPlayer(false);
    bMediaLoaded_ = false;
}

Bry_DX8_MediaTexture::Bry_DX8_MediaTexture(const Bry_DX8_MediaTexture& other)
    : Bry_DX8_Texture(other), pMediaPlayer_(nullptr) {
    CopySettingsFrom(other);
    pMediaPlayer_ = CreateOwnPlayer(true);
}

void Bry_DX8_MediaTexture::ResetMediaState() {
    reopenThrottle_.Reset();
    ResetNetworkReopen();
    iTextureVideoWidth_ = 0;
    iTextureVideoHeight_ = 0;
    iTextureFailures_ = 0;
    bRestorePending_ = false;
    fRestorePosition_ = 0.0f;
    eRestoreStatus_ = eStopped;
    bNetworkRestorePending_ = false;
    fReadThroughMs_ = -1.0f;
}

Bry_DX8_MediaTexture& Bry_DX8_MediaTexture::operator=(const Bry_DX8_MediaTexture& other) {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (this == &other) return *this;
    Bry_DX8_Texture::operator=(other);
    CopySettingsFrom(other);
    // The old player plays the media of the old settings: a build of its
    // source in flight is given up, and a player for the new settings takes
    // its place (made first, see CMediaPlayer's COM), then the old one goes
    // with its graph.
    CancelNetworkBuild();
    CMediaPlayer* pNew = CreateOwnPlayer(true);
    delete pMediaPlayer_;
    pMediaPlayer_ = pNew;
    ResetMediaState();
    return *this;
}

Bry_DX8_MediaTexture::~Bry_DX8_MediaTexture() {
    CancelNetworkBuild();
    if (pMediaPlayer_) {
        delete pMediaPlayer_;
        pMediaPlayer_ = nullptr;
    }
    // The texture is the base part's to release.
}

void Bry_DX8_MediaTexture::CopySettingsFrom(const Bry_DX8_MediaTexture& other) {
    settings_ = other.settings_;
    // The texture (which the base part copied with a reference of its own)
    // is fed by the other channel's graph, and the new player has none: the
    // copy gives it up and is not "loaded", so that its first SetTexture
    // opens its media instead of binding a picture that never changes.
    if (pTexture_) {
        pTexture_->Release();
        pTexture_ = nullptr;
    }
    bMediaLoaded_ = false;
}

CMediaPlayer* Bry_DX8_MediaTexture::CreateOwnPlayer(bool bHandSettings) {
    CMediaPlayer* pPlayer = new (std::nothrow) CMediaPlayer();
    if (!pPlayer) return nullptr;
    pPlayer->SetOwnerChannel(&playerOwner_);
    // What an opening hands a new player, so that the copy reports the
    // settings it copied; nothing is started.
    if (bHandSettings) pPlayer->ApplySettings(settings_, CMediaPlayer::SettingsPart::kAll);
    return pPlayer;
}

ChannelType Bry_DX8_MediaTexture::GetChannelType() {
    ChannelType type;
    WriteMediaTextureType(type);
    return type;
}

// --- Property and playback surface -----------------------------------------

void Bry_DX8_MediaTexture::SetPlaybackRate(float fRate) {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!pMediaPlayer_) return;
    settings_.fPlaybackRate = fRate;
    pMediaPlayer_->SetPlaybackRate(fRate);
}

float Bry_DX8_MediaTexture::GetPlaybackRate() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetPlaybackRate() : 1.0f;
}

float Bry_DX8_MediaTexture::GetDuration() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetDuration() : 1.0f;
}

char* Bry_DX8_MediaTexture::GetFileName() { return settings_.szFileName; }
char* Bry_DX8_MediaTexture::GetTruncatedFileName() { return settings_.szTruncatedFileName; }
char* Bry_DX8_MediaTexture::GetMediaURL() { return settings_.szMediaURL; }

void Bry_DX8_MediaTexture::SetStartPosition(float fMilliseconds) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.fStartPosition = fMilliseconds;
    if (pMediaPlayer_) pMediaPlayer_->SetStartPosition(fMilliseconds, true);
}

void Bry_DX8_MediaTexture::SetEndPosition(float fMilliseconds) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.fEndPosition = fMilliseconds;
    if (pMediaPlayer_) pMediaPlayer_->SetEndPosition(fMilliseconds, true);
}

float Bry_DX8_MediaTexture::GetStartPosition() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetStartPosition() : 0.0f;
}

float Bry_DX8_MediaTexture::GetEndPosition() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetEndPosition() : 0.0f;
}

void Bry_DX8_MediaTexture::SeekToPosition(ULONG ulMilliseconds) {
    if (pMediaPlayer_) pMediaPlayer_->SeekToPosition(ulMilliseconds);
}

void Bry_DX8_MediaTexture::StartPlayback() {
    if (pMediaPlayer_) pMediaPlayer_->StartPlayback();
}

void Bry_DX8_MediaTexture::StopPlayback() {
    if (pMediaPlayer_) pMediaPlayer_->StopPlayback();
}

void Bry_DX8_MediaTexture::PausePlayback() {
    if (pMediaPlayer_) pMediaPlayer_->PausePlayback();
}

void Bry_DX8_MediaTexture::RewindPlayback() {
    if (pMediaPlayer_) pMediaPlayer_->SeekToPosition(0);
}

float Bry_DX8_MediaTexture::GetCurrentPosition() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetCurrentPosition() : 0.0f;
}

Bry_DX8_MediaTexture::ePlayBackStatus Bry_DX8_MediaTexture::GetPlaybackStatus() const {
    if (!pMediaPlayer_) return eStopped;
    if (pMediaPlayer_->IsPlaying()) return ePlaying;
    if (pMediaPlayer_->IsPaused()) return ePaused;
    return eStopped;
}

void Bry_DX8_MediaTexture::SetMediaType(eMediaType eType) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.eMediaType = static_cast<ChannelSettings::MediaType>(eType);
}

Bry_DX8_MediaTexture::eMediaType Bry_DX8_MediaTexture::GetMediaType() const {
    return static_cast<eMediaType>(settings_.eMediaType);
}

void Bry_DX8_MediaTexture::SetLoopingEnabled(bool bEnabled) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.bLoopingEnabled = bEnabled;
    if (pMediaPlayer_) pMediaPlayer_->SetLoopingEnabled(bEnabled);
}

bool Bry_DX8_MediaTexture::GetIsLoopingEnabled() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetIsLoopingEnabled() : false;
}

void Bry_DX8_MediaTexture::SetPlayLoad(bool bPlayLoad) {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!pMediaPlayer_) return;
    pMediaPlayer_->SetPlayLoad(bPlayLoad);
    settings_.bPlayLoad = bPlayLoad;
}

bool Bry_DX8_MediaTexture::GetPlayLoad() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetPlayLoad() : false;
}

int Bry_DX8_MediaTexture::GetCaptureDevicesCount() {
    return pMediaPlayer_ ? pMediaPlayer_->GetCaptureDevicesCount() : 0;
}

char* Bry_DX8_MediaTexture::GetCaptureDeviceName(ULONG ulIndex) {
    if (!pMediaPlayer_ || ulIndex > static_cast<ULONG>(INT_MAX)) return nullptr;
    // The name block belongs to the player and stays valid until the list
    // is rebuilt; the host's interface hands it out writable.
    return const_cast<char*>(pMediaPlayer_->GetCaptureDeviceName(static_cast<int>(ulIndex)));
}

void Bry_DX8_MediaTexture::SelectCaptureDeviceByIndex(ULONG ulIndex) {
    MT_ASSERT_ON_THREAD(hostThread_);
    // The unsigned all-ones value is -1, "none".
    settings_.iSelectedCaptureDeviceIndex = static_cast<LONG>(ulIndex);
    if (pMediaPlayer_)
        pMediaPlayer_->SelectCaptureDeviceByIndex(settings_.iSelectedCaptureDeviceIndex);
}

ULONG Bry_DX8_MediaTexture::GetSelectedCaptureDeviceIndex() const {
    return pMediaPlayer_ ? static_cast<ULONG>(pMediaPlayer_->GetSelectedCaptureDeviceIndex()) : 0;
}

void Bry_DX8_MediaTexture::CacheCaptureDeviceList() {
    if (pMediaPlayer_) pMediaPlayer_->CacheCaptureDeviceList();
}

void Bry_DX8_MediaTexture::SetIncludeMediaFile(bool bInclude) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.bIncludeMediaFile = bInclude;
}

bool Bry_DX8_MediaTexture::GetIsIncludeMediaFile() const { return settings_.bIncludeMediaFile; }

void Bry_DX8_MediaTexture::SetNoSound(bool bNoSound) {
    MT_ASSERT_ON_THREAD(hostThread_);
    settings_.bNoSound = bNoSound;
    if (!pMediaPlayer_) return;
    pMediaPlayer_->SetNoSound(bNoSound);
    // The sound path is chosen when the graph is built: build it anew.
    ReCreateTexture();
}

bool Bry_DX8_MediaTexture::GetIsNoSound() const {
    return pMediaPlayer_ ? pMediaPlayer_->GetIsNoSound() : false;
}
