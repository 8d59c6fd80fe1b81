// FilterGraph, seeking: the graph's own IMediaSeeking (100 ns units) and
// IMediaPosition (seconds), the position (the pipeline's, the one asked for
// while a request is under way, or a live graph's running time) and the
// duration.
#include "FilterGraph.h"

#include <gst/gst.h>

#include <MediaPositionSeconds.h>
#include <MediaTime.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "MediaPipeline.h"

namespace quartz {
namespace {

constexpr LONG OATRUE_ = -1;
constexpr LONG OAFALSE_ = 0;
// After the seam of a loop, a seek back to the loop's start within so long of
// it is the player's answer to the EC_COMPLETE of the seam.
constexpr int64_t kLoopAnswerWindowNs = 500'000'000;

// A position asked for in units, as the pipeline's nanoseconds: from 0 to
// the largest count of units that nanoseconds can hold.
int64_t ClampedNs(LONGLONG units) {
    constexpr LONGLONG kMaxUnits = std::numeric_limits<int64_t>::max() / kNanosecondsPerUnit;
    return NanosecondsFromUnits(std::max<LONGLONG>(0, std::min(units, kMaxUnits)));
}

}  // namespace

// --- Seeking ---------------------------------------------------------------------------

// Reads the pipeline's state without pipeMutex_, which a query of the
// host's may not wait for: only a live graph asks (its position, its pause
// and stop), and a live graph has no graph's thread, so the host's thread is
// the only one that changes that state.
int64_t FilterGraph::RunningTimeNs() NO_THREAD_SAFETY_ANALYSIS {
    if (pipelineState_ != State_Running || !pipeline_) return pausedRunningNs_;
    const GstRef<GstClock> clock = pipeline_->CurrentClock();
    if (!clock) return pausedRunningNs_;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const uint64_t base = pipeline_->BaseTime();
    return now > base ? static_cast<int64_t>(now - base) : 0;
}

int64_t FilterGraph::CurrentPositionNs() {
    {
        // What was asked for and is not done yet is the answer.
        CMutexLock work(workMutex_);
        if (answerNs_ >= 0) return answerNs_;
    }
    if (live_) return lastPositionNs_ = RunningTimeNs();
    int64_t ns = 0;
    if (liveStream_) {
        // The stream's own times say nothing about how long it has played
        // (a broadcast starts wherever it was when it was joined).
        if (state_ == State_Running && pipeline_->RunningTimeNs(&ns)) lastPositionNs_ = ns;
        return lastPositionNs_;
    }
    if (pipeline_ && pipeline_->QueryPosition(&ns)) {
        lastPositionNs_ = PositionAcrossSeam(ns);
    } else {
        // A sink that cannot answer yet (its preroll after a seek still to
        // come): the paused pipeline stands where it was sought to, not where
        // it last answered (the end of a loop's pass).
        CMutexLock work(workMutex_);
        if (cuedNs_ >= 0) lastPositionNs_ = cuedNs_;
    }
    return lastPositionNs_;
}

int64_t FilterGraph::PositionAcrossSeam(int64_t sinkNs) {
    bool tail = false;
    {
        CMutexLock work(workMutex_);
        tail = loopTail_;
    }
    int64_t running = -1;
    if (!pipeline_->RunningTimeNs(&running)) running = -1;
    if (!tail || sinkNs >= seamAnchorNs_ || seamAnchorRunningNs_ < 0 || running < 0) {
        seamAnchorNs_ = sinkNs;
        seamAnchorRunningNs_ = running;
        return sinkNs;
    }
    const double elapsed = static_cast<double>(running - seamAnchorRunningNs_) * std::fabs(rate_);
    const int64_t held = seamAnchorNs_ + static_cast<int64_t>(std::max(0.0, elapsed));
    int64_t end = stopNs_;
    if (end < 0 && !DurationNs(&end)) return std::max(seamAnchorNs_, held);
    // Short of the end by one unit: the end itself is reached at the seam,
    // which says so with EC_COMPLETE.
    return std::max(seamAnchorNs_, std::min(held, end - kNanosecondsPerUnit));
}

void FilterGraph::ForgetSeamAnchor() {
    seamAnchorNs_ = 0;
    seamAnchorRunningNs_ = -1;
}

bool FilterGraph::DurationNs(int64_t* ns) {
    if (!durationKnown_ && pipeline_) durationKnown_ = pipeline_->QueryDuration(&durationNs_);
    *ns = durationKnown_ ? durationNs_ : 0;
    return durationKnown_;
}

HRESULT FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    DWORD caps = AM_SEEKING_CanGetCurrentPos;
    if (!live_) caps |= AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
    if (seekable_)
        caps |= AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanPlayBackwards;
    *pCapabilities = caps;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD asked = *pCapabilities;
    *pCapabilities = asked & have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

HRESULT FilterGraph::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pDuration = 0;
    if (live_) return E_NOTIMPL;
    int64_t ns = 0;
    const bool known = DurationNs(&ns);
    *pDuration = UnitsFromNanoseconds(ns);
    return known ? S_OK : E_FAIL;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (live_) return E_NOTIMPL;
    int64_t ns = 0;
    if (stopNs_ >= 0)
        ns = stopNs_;
    else if (!DurationNs(&ns))
        return E_FAIL;
    *pStop = UnitsFromNanoseconds(ns);
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pCurrent = UnitsFromNanoseconds(CurrentPositionNs());
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                       LONGLONG Source, const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    const bool targetOk = !pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
    const bool sourceOk = !pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

void FilterGraph::ResolvePositions(DWORD currentHow, const LONGLONG* pCurrent, DWORD stopHow,
                                   const LONGLONG* pStop, int64_t current, int64_t* target,
                                   int64_t* stop) {
    *target = current;
    if (currentHow == AM_SEEKING_AbsolutePositioning)
        *target = ClampedNs(*pCurrent);
    else if (currentHow == AM_SEEKING_RelativePositioning)
        *target = ClampedNs(UnitsFromNanoseconds(current) + *pCurrent);

    *stop = stopNs_;
    if (stopHow == AM_SEEKING_AbsolutePositioning) {
        *stop = ClampedNs(*pStop);
    } else if (stopHow == AM_SEEKING_RelativePositioning) {
        int64_t end = stopNs_;
        if (end < 0) DurationNs(&end);
        *stop = ClampedNs(UnitsFromNanoseconds(end) + *pStop);
    } else if (stopHow == AM_SEEKING_IncrementalPositioning) {
        *stop = ClampedNs(UnitsFromNanoseconds(*target) + *pStop);
    }
}

FilterGraph::SeekPlan FilterGraph::PlanSeek(int64_t current, int64_t target, int64_t stop,
                                            bool plainForward) {
    bool afterEnd = false;
    {
        CMutexLock events(eventMutex_);
        afterEnd = completed_ && completionCode_ == EC_COMPLETE;
    }
    // At the end of the stream already, though its EC_COMPLETE is not in
    // yet: the same seek back from the end.
    int64_t end = stopNs_;
    if (end < 0 && !DurationNs(&end)) end = -1;
    if (end > 0 && current >= end) afterEnd = true;
    SeekPlan plan;
    CMutexLock work(workMutex_);
    const bool sameLoop =
        plainForward && state_ == State_Running && loopStartNs_ >= 0 && target == loopStartNs_;
    plan.answered =
        sameLoop && (loopTail_ || (loopSeamPassed_ && current - target < kLoopAnswerWindowNs));
    // A seek back after the end arms a loop whether the graph runs or was
    // stopped for it (a player that seeks with its graph at rest).
    plan.armed = plainForward && pipeline_->CanQueueSegments() &&
                 ((afterEnd && target < current) || sameLoop);
    plan.cheap = rate_ > 0 && state_ != State_Running && commands_.empty() && !busy_ &&
                 cuedNs_ >= 0 && cuedNs_ == target && cuedRate_ == rate_ && cuedStopNs_ == stop;
    if (plan.answered) loopSeamPassed_ = false;
    return plan;
}

HRESULT FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                  DWORD dwStopFlags) {
    const DWORD currentHow = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (currentHow == AM_SEEKING_NoPositioning && stopHow == AM_SEEKING_NoPositioning) return S_OK;
    if ((currentHow != AM_SEEKING_NoPositioning && !pCurrent) ||
        (stopHow != AM_SEEKING_NoPositioning && !pStop))
        return E_POINTER;
    if (currentHow == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (!pipeline_ || live_) return E_NOTIMPL;

    const int64_t current = CurrentPositionNs();
    int64_t target = 0;
    int64_t stop = 0;
    ResolvePositions(currentHow, pCurrent, stopHow, pStop, current, &target, &stop);
    if (liveStream_) return E_NOTIMPL;
    if (!seekable_) return E_FAIL;
    if (rate_ > 0 && currentHow == AM_SEEKING_AbsolutePositioning &&
        stopHow == AM_SEEKING_NoPositioning && NoteSeamSeekBack(target)) {
        // A loop's seek back after its stop at the seam: the next pass is
        // queued already.
        CMutexLock events(eventMutex_);
        completed_ = false;
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = UnitsFromNanoseconds(target);
        return S_OK;
    }
    const SeekPlan plan =
        PlanSeek(current, target, stop, rate_ > 0 && stopHow == AM_SEEKING_NoPositioning);
    if (!plan.answered && !plan.cheap) {
        ForgetSeamAnchor();
        // Backwards, the segment runs from the start of the media to the target.
        if (rate_ > 0)
            RequestSeek(rate_, target, stop, plan.armed ? target : -1);
        else
            RequestSeek(rate_, 0, target, -1);
    }
    {
        CMutexLock events(eventMutex_);
        completed_ = false;
    }
    if (stopHow != AM_SEEKING_NoPositioning) stopNs_ = stop;
    if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
        *pCurrent = UnitsFromNanoseconds(target);
    if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = UnitsFromNanoseconds(stop);
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (pCurrent) *pCurrent = UnitsFromNanoseconds(CurrentPositionNs());
    if (pStop) {
        int64_t stop = stopNs_;
        if (live_)
            stop = 0;
        else if (stop < 0)
            DurationNs(&stop);
        *pStop = UnitsFromNanoseconds(stop);
    }
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    int64_t duration = 0;
    if (live_)
        duration = CurrentPositionNs();
    else
        DurationNs(&duration);
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = UnitsFromNanoseconds(duration);
    return S_OK;
}

HRESULT FilterGraph::SetRate(double dRate) {
    if (!std::isfinite(dRate) || dRate == 0.0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // The same rate again (the player re-applies it every frame) changes
    // nothing and costs nothing.
    if (dRate == rate_) return S_OK;
    if (live_) return E_NOTIMPL;
    if (!pipeline_) {
        rate_ = dRate;
        return S_OK;
    }
    if (liveStream_) return E_NOTIMPL;
    if (!seekable_) return E_FAIL;
    // A rate change is a flushing, accurate seek from the current position;
    // a loop stays armed at a forward rate.
    const int64_t position = CurrentPositionNs();
    int64_t loopStart = -1;
    {
        CMutexLock work(workMutex_);
        loopStart = loopStartNs_;
    }
    ForgetSeamAnchor();
    if (dRate > 0)
        RequestSeek(dRate, position, stopNs_, loopStart);
    else
        RequestSeek(dRate, 0, position, -1);
    rate_ = dRate;
    return S_OK;
}

HRESULT FilterGraph::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pdRate = rate_;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

// --- IMediaPosition -----------------------------------------------------------------------

HRESULT FilterGraph::get_Duration(REFTIME* plength) {
    return media_position::GetDuration(this, plength);
}

HRESULT FilterGraph::put_CurrentPosition(REFTIME llTime) {
    return media_position::PutCurrentPosition(this, llTime);
}

HRESULT FilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    return media_position::GetCurrentPosition(this, pllTime);
}

HRESULT FilterGraph::get_StopTime(REFTIME* pllTime) {
    return media_position::GetStopTime(this, pllTime);
}

HRESULT FilterGraph::put_StopTime(REFTIME llTime) {
    return media_position::PutStopTime(this, llTime);
}

HRESULT FilterGraph::get_PrerollTime(REFTIME* pllTime) {
    return media_position::GetPrerollTime(this, pllTime);
}

HRESULT FilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

HRESULT FilterGraph::put_Rate(double dRate) { return SetRate(dRate); }

HRESULT FilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }

HRESULT FilterGraph::CanSeekForward(LONG* pCanSeekForward) {
    if (!pCanSeekForward) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pCanSeekForward = seekable_ ? OATRUE_ : OAFALSE_;
    return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
    return CanSeekForward(pCanSeekBackward);
}

}  // namespace quartz
