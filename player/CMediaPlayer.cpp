// CMediaPlayer: lifecycle and playback control. The graph builders are in
// FileGraph.cpp (file and URL) and CaptureDevices.cpp (capture devices).
#include "CMediaPlayer.h"

#include <MediaTime.h>

#include <limits>

#include "IPlayerOwner.h"
#include "Messages.h"
#include "renderer/CTextureRenderer.h"

CMediaPlayer::CMediaPlayer()
    : pCTR_(nullptr),
      fStartPosition_(0.0f),
      fEndPosition_(0.0f),
      iPlaybackStatus_(kStatusStopped),
      iCaptureDeviceIndex_(-1),
      bLoopingEnabled_(true),
      bNoSound_(false),
      bPlayLoad_(true),
      bStreamPinSource_(false),
      pOwner_(nullptr),
      pHostContext_(nullptr),
      fPlaybackRate_(1.0f) {
    // Every player initialises COM on its thread and undoes exactly that in
    // its destructor. A second initialisation on the same thread is a
    // success too (S_FALSE) and counts as one; on a thread in the
    // multithreaded apartment it fails, and the thread's own keeps COM up.
    const HRESULT hrCom = CoInitialize(nullptr);
    bComInitialised_ = hrCom == S_OK || hrCom == S_FALSE;
    // Every construction, and so every opening of media, enumerates anew.
    CacheCaptureDeviceList();
    bStreamPinSource_ = false;
}

CMediaPlayer::~CMediaPlayer() {
    ReleaseGraph();
    pOwner_ = nullptr;
    FreeCaptureDeviceNames();
    // ReleaseGraph has emptied every holder: nothing of COM is left to this
    // player when it gives its initialisation back.
    if (bComInitialised_) {
        MT_ASSERT_ON_THREAD(comThread_);
        CoUninitialize();
    }
}

void CMediaPlayer::TakeOverOnThisThread() {
    hostThread_.Rebind();
    if (bComInitialised_) {
        // A share taken on another thread can only be given back there.
        MT_ASSERT_ON_THREAD(comThread_);
        return;
    }
    const HRESULT hrCom = CoInitialize(nullptr);
    bComInitialised_ = hrCom == S_OK || hrCom == S_FALSE;
    comThread_.Rebind();
}

void CMediaPlayer::SetTexturePointer(IDirect3DTexture9* pTexture) {
    if (!pOwner_) return;
    pOwner_->TakeTexture(pTexture);
    pHostContext_ = pOwner_->HostContext();
}

void CMediaPlayer::SetOwnerChannel(IPlayerOwner* pOwner) {
    pOwner_ = pOwner;
    if (pOwner) pHostContext_ = pOwner->HostContext();
}

void CMediaPlayer::ApplySettings(const ChannelSettings& settings, SettingsPart part) {
    if (part != SettingsPart::kForPlaying) {
        SetNoSound(settings.bNoSound);
        if (settings.iSelectedCaptureDeviceIndex != kNoCaptureDevice)
            SelectCaptureDeviceByIndex(settings.iSelectedCaptureDeviceIndex);
    }
    if (part == SettingsPart::kForBuild) return;
    SetPlaybackRate(settings.fPlaybackRate);
    SetPlayLoad(settings.bPlayLoad);
    SetLoopingEnabled(settings.bLoopingEnabled);
    if (settings.fStartPosition != kUnsetPosition) SetStartPosition(settings.fStartPosition, false);
    if (settings.fEndPosition != kUnsetPosition) SetEndPosition(settings.fEndPosition, false);
}

void CMediaPlayer::SetPlaybackRate(float fRate) {
    MT_ASSERT_ON_THREAD(hostThread_);
    // The pass playing now goes on from here at the new rate.
    if (fRate != fPlaybackRate_ && bRunStartKnown_) {
        LONGLONG llNow = 0;
        REFERENCE_TIME rtNow = 0;
        if (fRate > 0.0f && GraphPosition(&llNow) && SUCCEEDED(pRunClock_->GetTime(&rtNow))) {
            llRunFrom_ = HeldToTheClock(llNow);
            rtRunStart_ = rtNow;
        } else {
            bRunStartKnown_ = false;
        }
    }
    fPlaybackRate_ = fRate;
    if (pMediaPosition_) pMediaPosition_->put_Rate(static_cast<double>(fRate));
}

float CMediaPlayer::GetPlaybackRate() {
    if (!pMediaPosition_) return 1.0f;
    double dRate = 1.0;  // stays when the graph does not answer
    pMediaPosition_->get_Rate(&dRate);
    return static_cast<float>(dRate);
}

float CMediaPlayer::GetDuration() {
    if (!pMediaSeeking_) return 0.0f;
    LONGLONG llDuration = 0;  // stays when the graph does not answer
    pMediaSeeking_->GetDuration(&llDuration);
    return MillisecondsFromUnits(llDuration);
}

ULONG CMediaPlayer::StartPositionForSeek() const {
    // A start below 0 would wrap to a huge unsigned count and land every
    // loop and restart on the end of the media; it counts as 0 instead.
    // NaN fails the comparison and counts as 0 too.
    if (!(fStartPosition_ > 0.0f)) return 0;
    constexpr float kMax = static_cast<float>(std::numeric_limits<ULONG>::max());
    if (fStartPosition_ >= kMax) return std::numeric_limits<ULONG>::max();
    return static_cast<ULONG>(fStartPosition_);
}

HRESULT CMediaPlayer::StartPlayback() {
    // Every start begins at the start position, also after a pause.
    return RunFrom(StartPositionForSeek());
}

HRESULT CMediaPlayer::PlayFrom(ULONG ulMilliseconds) { return RunFrom(ulMilliseconds); }

HRESULT CMediaPlayer::RunFrom(ULONG ulMilliseconds) {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!pMediaControl_) return E_FAIL;
    // Seeks with the graph at rest (see SeekToPosition); it runs right after.
    StopForSeek();
    const LONGLONG llFrom = SeekStoppedGraph(ulMilliseconds);
    if (FAILED(CueThenRun(llFrom))) return E_FAIL;
    iPlaybackStatus_ = kStatusPlaying;
    // Started again after its stream failed: media that can seek plays from
    // the position again, with its range and looping; a stream that cannot
    // still needs a new opening.
    if (bReopenWanted_ && CanSeek()) {
        bReopenWanted_ = false;
        bSourceFailed_ = false;
        bLossReported_ = false;
    }
    return S_OK;
}

HRESULT CMediaPlayer::StopPlayback() {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!pMediaControl_) return E_FAIL;
    bRunWhenCued_ = false;
    // Stopping keeps the position; the next start seeks to the start.
    if (FAILED(pMediaControl_->StopWhenReady())) return E_FAIL;
    bRunStartKnown_ = false;
    bPausedAtKnown_ = false;
    iPlaybackStatus_ = kStatusStopped;
    return S_OK;
}

HRESULT CMediaPlayer::PausePlayback() {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!pMediaControl_) return E_FAIL;
    // A start still waiting for its cue is given up: the graph stays paused.
    bRunWhenCued_ = false;
    // Paused from a run of the player's own, the position stays where it
    // stood (the platform's own count may be off, see HeldToTheClock).
    LONGLONG llAt = 0;
    const bool bAtKnown = bRunStartKnown_ && GraphPosition(&llAt);
    if (bAtKnown) llAt = HeldToTheClock(llAt);
    if (FAILED(pMediaControl_->Pause())) return E_FAIL;
    bRunStartKnown_ = false;
    bPausedAtKnown_ = bAtKnown;
    llPausedAt_ = llAt;
    iPlaybackStatus_ = kStatusPaused;
    return S_OK;
}

void CMediaPlayer::SetStartPosition(float fMilliseconds, bool bClamp) {
    fStartPosition_ = fMilliseconds;
    if (bClamp && fMilliseconds > fEndPosition_) fStartPosition_ = fEndPosition_;
}

void CMediaPlayer::SetEndPosition(float fMilliseconds, bool bClamp) {
    fEndPosition_ = fMilliseconds;
    if (!bClamp) return;
    // Without a graph the duration is 0.0. A graph that cannot tell its
    // duration gives no bound: clamping to its 0 would end the range at once.
    LONGLONG llDuration = 0;
    if (pMediaSeeking_ && !QueryKnownDuration(&llDuration)) return;
    const float fDuration = GetDuration();
    if (fDuration < fMilliseconds) fEndPosition_ = fDuration;
}

float CMediaPlayer::GetStartPosition() { return fStartPosition_; }
float CMediaPlayer::GetEndPosition() { return fEndPosition_; }

float CMediaPlayer::GetCurrentPosition() {
    if (!pMediaSeeking_) return 0.0f;
    // Not running yet: the clock has not started, the picture is the start's.
    if (bRunWhenCued_) return MillisecondsFromUnits(llCueFrom_);
    if (bPausedAtKnown_) return MillisecondsFromUnits(llPausedAt_);
    LONGLONG llCurrent = 0;
    LONGLONG llStop = 0;
    pMediaSeeking_->GetPositions(&llCurrent, &llStop);
    return MillisecondsFromUnits(HeldToTheClock(llCurrent));
}

bool CMediaPlayer::IsPlaying() { return iPlaybackStatus_ == kStatusPlaying; }
bool CMediaPlayer::IsStopped() { return iPlaybackStatus_ == kStatusStopped; }
bool CMediaPlayer::IsPaused() { return iPlaybackStatus_ == kStatusPaused; }

void CMediaPlayer::SetLoopingEnabled(bool bEnabled) { bLoopingEnabled_ = bEnabled; }
bool CMediaPlayer::GetIsLoopingEnabled() { return bLoopingEnabled_; }
void CMediaPlayer::SetNoSound(bool bNoSound) { bNoSound_ = bNoSound; }
bool CMediaPlayer::GetIsNoSound() { return bNoSound_; }
void CMediaPlayer::SetPlayLoad(bool bPlayLoad) { bPlayLoad_ = bPlayLoad; }
bool CMediaPlayer::GetPlayLoad() { return bPlayLoad_; }

CTextureRenderer* CMediaPlayer::GetTextureRenderer() { return pCTR_; }

int CMediaPlayer::GetCaptureDevicesCount() { return lstCaptureDevices_.GetItemCount(); }

const char* CMediaPlayer::GetCaptureDeviceName(int iIndex) {
    if (iIndex < 0 || iIndex >= lstCaptureDevices_.GetItemCount()) return nullptr;
    return static_cast<const char*>(lstCaptureDevices_.GetItem(iIndex));
}

void CMediaPlayer::SelectCaptureDeviceByIndex(int iIndex) { iCaptureDeviceIndex_ = iIndex; }
int CMediaPlayer::GetSelectedCaptureDeviceIndex() { return iCaptureDeviceIndex_; }

void CMediaPlayer::FreeCaptureDeviceNames() {
    const int iCount = lstCaptureDevices_.GetItemCount();
    for (int i = 0; i < iCount; ++i) delete[] static_cast<char*>(lstCaptureDevices_.GetItem(i));
    lstCaptureDevices_.ReleaseItems();
}

OAFilterState CMediaPlayer::StopForSeek() {
    OAFilterState state = State_Stopped;
    // A live graph refuses seeking anyway and is never stopped for it.
    if (!pMediaControl_ || !CanSeek() || FAILED(pMediaControl_->GetState(0, &state)))
        return State_Stopped;
    if (state != State_Stopped && FAILED(pMediaControl_->Stop())) return State_Stopped;
    bRunStartKnown_ = false;
    return state;
}

void CMediaPlayer::SeekToPosition(ULONG ulMilliseconds) {
    MT_ASSERT_ON_THREAD(hostThread_);
    SeekAndRestore(ulMilliseconds, false, nullptr);
}

void CMediaPlayer::SeekAndRestore(ULONG ulMilliseconds, bool bLoopPass,
                                  const REFERENCE_TIME* pRunAt) {
    if (!pMediaSeeking_) return;
    // A graph whose streams flow is stopped for the seek and then brought
    // back to the state it was in. The platform's own splitter, seeking
    // while its streams flow, flushes them and parks each of its streaming
    // threads until the seek is done, then wakes only one of them: with
    // sound and picture, the other stream delivers nothing more, and the
    // graph's Stop then waits for that thread for ever. A stopped splitter
    // only takes the position, and starts from it with new threads.
    const OAFilterState state = StopForSeek();
    const LONGLONG llFrom = SeekStoppedGraph(ulMilliseconds);
    if (state == State_Running && bLoopPass) {
        // A loop's next pass, due where the one before ends (or now, when
        // that is not known): its time is kept, cued or not.
        RunGraph(llFrom, pRunAt);
        // A graph that starts running takes its default rate; give it ours.
        if (fPlaybackRate_ != 1.0f) SetPlaybackRate(fPlaybackRate_);
    } else if (state == State_Running || (state == State_Paused && bRunWhenCued_)) {
        // Playing, or about to: plays on from the new position once it is
        // cued, as a start does.
        CueThenRun(llFrom);
    } else if (state == State_Paused) {
        pMediaControl_->Pause();
    }
}

LONGLONG CMediaPlayer::SeekStoppedGraph(ULONG ulMilliseconds) {
    if (!pMediaSeeking_) return 0;
    // An unsigned count of ms times 10000 always fits and is never negative.
    LONGLONG llTarget = UnitsFromMilliseconds(ulMilliseconds);
    // Media of unknown length has no end to stop the seek at.
    LONGLONG llDuration = 0;
    if (QueryKnownDuration(&llDuration) && llTarget > llDuration) llTarget = llDuration;
    pMediaSeeking_->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
    bPausedAtKnown_ = false;
    return llTarget;
}

HRESULT CMediaPlayer::CueThenRun(LONGLONG llFrom) {
    bRunWhenCued_ = false;
    bRunStartKnown_ = false;
    // A graph that cannot pause (it refuses) is run as it is.
    if (FAILED(pMediaControl_->Pause())) {
        const HRESULT hr = RunGraph(llFrom, nullptr);
        if (SUCCEEDED(hr) && fPlaybackRate_ != 1.0f) SetPlaybackRate(fPlaybackRate_);
        return hr;
    }
    bRunWhenCued_ = true;
    llCueFrom_ = llFrom;
    dwCueWaitStarted_ = GetTickCount();
    RunWhenCued();
    return S_OK;
}

void CMediaPlayer::RunWhenCued() {
    if (!bRunWhenCued_ || !pMediaControl_) return;
    // Never waits: a 0 ms time-out answers how far the pause has got. A live
    // graph, which cues nothing (VFW_S_CANT_CUE), runs at once; so does one
    // that does not answer.
    OAFilterState state = State_Stopped;
    const HRESULT hr = pMediaControl_->GetState(0, &state);
    if (hr == VFW_S_STATE_INTERMEDIATE && GetTickCount() - dwCueWaitStarted_ < kCueWaitLimitMs)
        return;
    bRunWhenCued_ = false;
    if (FAILED(RunGraph(llCueFrom_, nullptr))) {
        // The graph stays paused, and the status says so.
        iPlaybackStatus_ = kStatusPaused;
        return;
    }
    // A graph that starts running takes its default rate; give it ours.
    if (fPlaybackRate_ != 1.0f) SetPlaybackRate(fPlaybackRate_);
}

HRESULT CMediaPlayer::RunGraph(LONGLONG llFrom, const REFERENCE_TIME* pRunAt) {
    bRunStartKnown_ = false;
    CComPtr<IMediaFilter> pFilter;
    CComPtr<IReferenceClock> pClock;
    REFERENCE_TIME rtNow = 0;
    if (FAILED(
            pMediaControl_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pFilter))) ||
        FAILED(pFilter->GetSyncSource(&pClock)) || !pClock || FAILED(pClock->GetTime(&rtNow)))
        return pMediaControl_->Run();
    // A pass due a little while ago starts then: its first frames are late
    // and the ones after them on time, so the loop keeps to the clock.
    REFERENCE_TIME rtStart = rtNow;
    if (pRunAt && *pRunAt >= rtNow - kMaxPassLagUnits && *pRunAt <= rtNow + kMaxPassLagUnits)
        rtStart = *pRunAt;
    const HRESULT hr = pFilter->Run(rtStart);
    if (FAILED(hr)) return hr;
    bRunStartKnown_ = true;
    bPausedAtKnown_ = false;
    rtRunStart_ = rtStart;
    llRunFrom_ = llFrom;
    pRunClock_ = pClock;
    return hr;
}

bool CMediaPlayer::GraphPosition(LONGLONG* pllPosition) {
    *pllPosition = 0;
    return pMediaSeeking_ && SUCCEEDED(pMediaSeeking_->GetCurrentPosition(pllPosition));
}

LONGLONG CMediaPlayer::HeldToTheClock(LONGLONG llGraph) {
    if (bPausedAtKnown_) return llPausedAt_;
    REFERENCE_TIME rtNow = 0;
    if (!bRunStartKnown_ || !pRunClock_ || !(fPlaybackRate_ > 0.0f) ||
        FAILED(pRunClock_->GetTime(&rtNow)))
        return llGraph;
    // Before the start it was given the graph shows the frame it ran from.
    LONGLONG llBound = llRunFrom_;
    if (rtNow > rtRunStart_)
        llBound += UnitsFromDouble(static_cast<double>(rtNow - rtRunStart_) *
                                   static_cast<double>(fPlaybackRate_));
    return llGraph < llBound ? llGraph : llBound;
}

bool CMediaPlayer::NextPassStart(REFERENCE_TIME* pStart) {
    if (!bRunStartKnown_ || !(fPlaybackRate_ > 0.0f)) return false;
    LONGLONG llEnd = 0;
    if (!QueryKnownDuration(&llEnd)) return false;
    if (fEndPosition_ != kNoEndPosition) {
        const double dEnd =
            static_cast<double>(fEndPosition_) * static_cast<double>(kUnitsPerMillisecond);
        if (dEnd < static_cast<double>(llEnd)) llEnd = static_cast<LONGLONG>(dEnd);
    }
    if (llEnd <= llRunFrom_) return false;
    *pStart = rtRunStart_ + static_cast<REFERENCE_TIME>(static_cast<double>(llEnd - llRunFrom_) /
                                                        static_cast<double>(fPlaybackRate_));
    return true;
}

void CMediaPlayer::OnEndReached() {
    bWaitingForStreamEnd_ = false;
    if (!bLoopingEnabled_) {
        StopPlayback();  // a stopped player at its end stops again every frame
        return;
    }
    // A stream that cannot seek (a live source, a broadcast over HTTP)
    // loops only by being opened again, which is the channel's to do.
    DWORD dwCaps = 0;
    if (pMediaSeeking_ && SUCCEEDED(pMediaSeeking_->GetCapabilities(&dwCaps)) &&
        !(dwCaps & AM_SEEKING_CanSeekAbsolute)) {
        if (!bReopenWanted_) StopPlayback();
        bReopenWanted_ = true;
        return;
    }
    REFERENCE_TIME rtNext = 0;
    const bool bScheduled = NextPassStart(&rtNext);
    SeekAndRestore(StartPositionForSeek(), true, bScheduled ? &rtNext : nullptr);
}

bool CMediaPlayer::TakeLossReport(bool bReopenFailed) {
    if (bLossReported_ || !(bSourceFailed_ || bReopenFailed)) return false;
    bLossReported_ = true;
    return true;
}

void CMediaPlayer::UpdatePlayback() {
    MT_ASSERT_ON_THREAD(hostThread_);
    // A source opened through its "Stream 2" pin is left alone: no range, no
    // rate, no events.
    if (bStreamPinSource_) return;
    if (!pMediaSeeking_ || !pMediaEvent_) return;

    RunWhenCued();
    LONGLONG llCurrent = 0;
    bool bEndHandled = false;
    // Waiting for the cue the position stands at the start: the range's end
    // is for the run to reach.
    if (!bRunWhenCued_ && GraphPosition(&llCurrent) &&
        PositionEndsRange(HeldToTheClock(llCurrent))) {
        OnEndReached();
        bEndHandled = true;
    }

    if (fPlaybackRate_ != 1.0f) SetPlaybackRate(fPlaybackRate_);

    // Never waits: a 0 ms time-out fails at once when no event is queued.
    LONG lCode = 0;
    LONG_PTR lParam1 = 0;
    LONG_PTR lParam2 = 0;
    while (SUCCEEDED(pMediaEvent_->GetEvent(&lCode, &lParam1, &lParam2, 0))) {
        pMediaEvent_->FreeEventParams(lCode, lParam1, lParam2);
        if (lCode == EC_BUFFERING_DATA) {
            bBuffering_ = lParam1 != 0;
        } else if (lCode == EC_COMPLETE) {
            // Found in the same call as the end of the range, it tells of
            // that same end: a second seek back would start the pass again.
            if (!bReopenWanted_ && !bEndHandled) OnEndReached();
            bEndHandled = false;
        } else if (lCode == EC_ERRORABORT && !bReopenWanted_) {
            // The stream has ended on an error (the source failed, a dropped
            // connection, the renderer could not make its texture): looping
            // cannot bring it back, and a status still saying "playing" would
            // hide it. The graph stops where it is, its last picture stays on
            // the texture, and only a new opening can bring the source back.
            StopPlayback();
            bReopenWanted_ = true;
            bSourceFailed_ = true;
        }
    }
}

bool CMediaPlayer::PositionEndsRange(LONGLONG llCurrent) {
    // A range without an end (media of unknown length) ends only with the
    // stream; a player waiting to be replaced by a new opening has none.
    if (fEndPosition_ == kNoEndPosition || bReopenWanted_) return false;
    const double dEnd =
        static_cast<double>(fEndPosition_) * static_cast<double>(kUnitsPerMillisecond);
    if (dEnd > static_cast<double>(llCurrent)) {
        bWaitingForStreamEnd_ = false;
        return false;
    }
    // A range that ends at the media's end ends with the stream (EC_COMPLETE,
    // which the renderer sends once its last frame is due): the position is
    // the stream time of the graph's clock, and the platform's graph starts
    // its filters some time after the stream time it counts from, so the
    // position runs ahead of the frame on show (by 0.2 to 0.3 s under Wine),
    // and stopping by it would drop the last frames. Should the stream's end
    // not come within kEndOfMediaGraceMs of the position reaching it (a
    // stream that sends none), the position ends the range.
    LONGLONG llDuration = 0;
    if (!QueryKnownDuration(&llDuration) ||
        dEnd < static_cast<double>(llDuration - kUnitsPerMillisecond))
        return true;
    if (!bWaitingForStreamEnd_) {
        bWaitingForStreamEnd_ = true;
        dwStreamEndWaitStarted_ = GetTickCount();
        return false;
    }
    return GetTickCount() - dwStreamEndWaitStarted_ >= kEndOfMediaGraceMs;
}

LONG CMediaPlayer::GetBufferingPercent() {
    if (!bBuffering_ || !pMediaControl_) return -1;
    LONG lPercent = 0;
    if (!pNetworkStatus_ || FAILED(pNetworkStatus_->get_BufferingProgress(&lPercent))) return 0;
    return lPercent < 0 ? 0 : lPercent > 100 ? 100 : lPercent;
}

bool CMediaPlayer::QueryKnownDuration(LONGLONG* pllDuration) {
    *pllDuration = 0;
    if (!pMediaSeeking_) return false;
    return SUCCEEDED(pMediaSeeking_->GetDuration(pllDuration)) && *pllDuration > 0;
}

float CMediaPlayer::EndOfMedia() {
    LONGLONG llDuration = 0;
    if (!QueryKnownDuration(&llDuration)) return kNoEndPosition;
    return MillisecondsFromUnits(llDuration);
}

bool CMediaPlayer::CanSeek() {
    if (!pMediaSeeking_) return false;
    DWORD dwCapabilities = 0;
    return SUCCEEDED(pMediaSeeking_->GetCapabilities(&dwCapabilities)) &&
           (dwCapabilities & AM_SEEKING_CanSeekAbsolute) != 0;
}

namespace {

// How long the host's thread waits, at most, for the platform to give back
// the references it took to the graph (see ReleaseGraphWhenAlone).
constexpr DWORD kGraphAloneWaitMs = 3000;

// Gives up the player's last reference to the graph once no one else holds
// the graph, or after kGraphAloneWaitMs. The platform may finish a
// StopWhenReady on a thread of its own (a pool thread that waits for the
// pause, then stops the graph), holding a reference to the graph until it
// has: released first there, the graph would be torn down on that thread --
// the renderer, the splitter and its reading thread with it -- while the
// host's thread goes on and the process ends under it. Waiting here makes
// the teardown the host's thread's own, and done when this call returns.
void ReleaseGraphWhenAlone(IUnknown* pGraph) {
    if (!pGraph) return;
    const DWORD dwStarted = GetTickCount();
    for (;;) {
        pGraph->AddRef();
        // The count Release answers includes the reference still ours.
        if (pGraph->Release() <= 1 || GetTickCount() - dwStarted >= kGraphAloneWaitMs) break;
        Sleep(2);
    }
    pGraph->Release();
}

}  // namespace

void CMediaPlayer::ReleaseGraph() {
    bRunWhenCued_ = false;
    bRunStartKnown_ = false;
    bPausedAtKnown_ = false;
    pRunClock_.Release();
    // The immediate stop: the streaming threads end before the graph goes.
    if (pMediaControl_) pMediaControl_->Stop();
    // Held past the holders below, so that the graph ends on this thread.
    IUnknown* pGraph = pGraphBuilder_;
    if (pGraph) pGraph->AddRef();
    pMediaControl_.Release();
    pMediaEvent_.Release();
    pMediaPosition_.Release();
    pMediaSeeking_.Release();
    pNetworkStatus_.Release();
    bBuffering_ = false;
    pGraphBuilder_.Release();
    pRendererFilter_.Release();
    // The capture graph builder holds the graph (and so the renderer) too:
    // kept, it would keep a released capture graph alive until the player
    // is deleted.
    pCaptureGraphBuilder_.Release();
    ReleaseGraphWhenAlone(pGraph);
    // With the graph's and the player's references gone the renderer has
    // ended.
    pCTR_ = nullptr;
}

void CMediaPlayer::CloseMedia() {
    ReleaseGraph();
    pOwner_ = nullptr;
}

bool CMediaPlayer::ReportMessage(const char* pszText) const {
    if (!pHostContext_) return false;
    pHostContext_->DebugMessage(pszText);
    return true;
}

void CMediaPlayer::ReportNetworkFailure(HRESULT hr) const {
    if (hr == CERT_E_UNTRUSTEDROOT) ReportMessage(mt_text::kCertificateNotTrusted);
}
