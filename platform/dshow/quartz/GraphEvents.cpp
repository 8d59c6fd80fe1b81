// FilterGraph, events: the event queue (IMediaEventEx, IMediaEventSink),
// the pump of the pipeline's bus (errors, the seams of a loop, a new base
// time) and the end of each pass of a loop.
#include "FilterGraph.h"

#include <MediaTime.h>

#include <algorithm>

#include "MediaPipeline.h"
#include "SourceFilter.h"

namespace quartz {
namespace {

// Slices in which GetEvent and WaitForCompletion wait, pumping the bus
// between them.
constexpr auto kEventSlice = std::chrono::milliseconds(50);
// The queue keeps the newest events when nobody polls.
constexpr size_t kMaxEvents = 256;

bool IsCompletion(LONG code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

}  // namespace

// --- Events -----------------------------------------------------------------------------------

void FilterGraph::PushEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    CMutexLock lock(eventMutex_);
    if (events_.size() >= kMaxEvents) events_.pop_front();
    events_.push_back(Event{code, param1, param2});
    if (IsCompletion(code)) {
        completed_ = true;
        completionCode_ = code;
    }
    eventCv_.notify_all();
}

void FilterGraph::PumpPipeline(Clock::duration firstWait) {
    if (!pipeline_) return;
    const BusReport report = pipeline_->PumpBus(firstWait);
    for (HRESULT hr : pipeline_->TakeErrors()) PushEvent(EC_ERRORABORT, hr, 0);
    if (report.durationChanged) durationKnown_ = false;
    if (report.segmentDone) {
        // A segment is queued by a seek that does not flush, which waits
        // for the source's streaming thread. A pipeline that is not playing
        // holds that thread: its sinks are prerolled, the queues before them
        // fill, and the source waits to push the end of its segment into
        // them. The next segment goes in once the pipeline plays again.
        if (pipelineState_ == State_Running)
            OnSegmentDone();
        else
            segmentDonePending_ = true;
    }
    FollowBuffering();
    if (pipelineState_ == State_Running && !bufferingPaused_) pipeline_->RescueFromSoundClock();
    if (pipelineState_ == State_Running) FollowBaseTime();
}

void FilterGraph::FollowBuffering() {
    if (!pipeline_ || live_ || liveStream_ || pipelineState_ != State_Running) return;
    const int percent = pipeline_->BufferingPercent();
    bufferingPercent_.store(percent < 100 || bufferingPaused_ ? percent : 100,
                            std::memory_order_release);
    if (!bufferingPaused_ && percent >= 100) return;
    if (percent < 100 && !bufferingPaused_) {
        if (FAILED(pipeline_->SetPaused())) return;
        bufferingPaused_ = true;
        ++bufferingCount_;
        PushEvent(EC_BUFFERING_DATA, TRUE, 0);
    } else if (percent >= 100 && bufferingPaused_) {
        bufferingPaused_ = false;
        pipeline_->SetPlaying();
        // The pipeline's running time goes on from where it stopped, on a
        // new base time: the renderer schedules on it from the next frame on.
        FollowBaseTime();
        PushEvent(EC_BUFFERING_DATA, FALSE, 0);
    }
}

void FilterGraph::EndBuffering() {
    if (!bufferingPaused_) return;
    bufferingPaused_ = false;
    bufferingPercent_.store(100, std::memory_order_release);
    PushEvent(EC_BUFFERING_DATA, FALSE, 0);
}

void FilterGraph::OnSegmentDone() {
    int64_t loopStart = -1;
    {
        CMutexLock work(workMutex_);
        loopStart = loopStartNs_;
        if (loopStart >= 0) loopTail_ = true;
    }
    if (loopStart < 0) {
        // The loop was given up while this segment played: end the stream
        // as an ordinary one ends.
        int64_t end = pipelineStopNs_;
        if (end < 0 && !pipeline_->QueryDuration(&end)) end = 0;
        if (FAILED(pipeline_->QueueSegment(pipelineRate_, end, pipelineStopNs_, false)))
            pipeline_->EndVideoStream();
        return;
    }
    // The source has read the end of the pass; its last frames are still on
    // their way. The next pass goes in behind them.
    if (SUCCEEDED(pipeline_->QueueSegment(pipelineRate_, loopStart, pipelineStopNs_, true))) return;
    {
        CMutexLock work(workMutex_);
        loopTail_ = false;
        loopStartNs_ = -1;
    }
    // The source cannot follow on: the stream ends here as an ordinary one,
    // and the player's seek back loops as before.
    pipeline_->EndVideoStream();
}

void FilterGraph::FollowBaseTime() {
    // GStreamer may choose a new base time (and clock) on its own (a lost
    // preroll while playing); the renderer must schedule on the same one.
    const REFERENCE_TIME base = FollowPipelineClock();
    if (base == runStart_) return;
    runStart_ = base;
    SetFilterStates(State_Paused, 0);
    SetFilterStates(State_Running, runStart_);
}

void FilterGraph::PumpWithoutGraphThread() {
    std::lock_guard<std::recursive_mutex> api(apiMutex_);
    if (graphWorking_) return;
    CMutexLock pipe(pipeMutex_);
    PumpPipeline();
}

void FilterGraph::PassBoundaryThunk(void* self) {
    static_cast<FilterGraph*>(self)->OnPassBoundary();
}

void FilterGraph::OnPassBoundary() {
    {
        CMutexLock work(workMutex_);
        if (!loopTail_) return;
        loopTail_ = false;
        loopSeamPassed_ = true;
    }
    // The last frame of the pass has played out, as when a stream drains.
    PushEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent) *hEvent = 0;
    return E_NOTIMPL;
}

HRESULT FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                              LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    // The graph's thread pumps the bus; a graph without one (a stream at its
    // own pace) is pumped here.
    PumpWithoutGraphThread();
    const bool forever = msTimeout < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : msTimeout);
    CMutexUniqueLock lock(eventMutex_);
    while (events_.empty() && msTimeout != 0) {
        const auto now = Clock::now();
        if (!forever && now >= deadline) break;
        const auto until = forever ? now + kEventSlice : std::min(deadline, now + kEventSlice);
        eventCv_.wait_until(lock.Native(), until,
                            [this]() REQUIRES(eventMutex_) { return !events_.empty(); });
        if (!events_.empty()) break;
        lock.Unlock();
        PumpWithoutGraphThread();
        lock.Lock();
    }
    if (events_.empty()) {
        *lEventCode = 0;
        *lParam1 = 0;
        *lParam2 = 0;
        return E_ABORT;
    }
    const Event event = events_.front();
    events_.pop_front();
    *lEventCode = event.code;
    *lParam1 = event.param1;
    *lParam2 = event.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    const bool forever = msTimeout < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : msTimeout);
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> api(apiMutex_);
            if (state_ != State_Running) return VFW_E_WRONG_STATE;
        }
        PumpWithoutGraphThread();
        CMutexUniqueLock lock(eventMutex_);
        if (completed_) {
            *pEvCode = completionCode_;
            return S_OK;
        }
        const auto now = Clock::now();
        if (!forever && now >= deadline) return E_ABORT;
        const auto until = forever ? now + kEventSlice : std::min(deadline, now + kEventSlice);
        eventCv_.wait_until(lock.Native(), until,
                            [this]() REQUIRES(eventMutex_) { return completed_; });
    }
}

HRESULT FilterGraph::CancelDefaultHandling(LONG) { return S_OK; }
HRESULT FilterGraph::RestoreDefaultHandling(LONG) { return S_OK; }

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // No event of this graph carries an allocated parameter.
    return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND, LONG, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    notifyFlags_ = lNoNotifyFlags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *lplNoNotifyFlags = notifyFlags_;
    return S_OK;
}

HRESULT FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // The end of a close-ended body that came whole, long before it played
    // out, is the end of a file, not the loss of a stream.
    if (EventCode == EC_ERRORABORT && EventParam1 == VFW_E_CANNOT_LOAD_SOURCE_FILTER &&
        EndedWhole()) {
        EventCode = EC_COMPLETE;
        EventParam1 = S_OK;
    }
    PushEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// --- IAMNetworkStatus -------------------------------------------------------------------

HRESULT FilterGraph::get_ReceivedPackets(LONG* p) { return p ? E_NOTIMPL : E_POINTER; }
HRESULT FilterGraph::get_RecoveredPackets(LONG* p) { return p ? E_NOTIMPL : E_POINTER; }
HRESULT FilterGraph::get_LostPackets(LONG* p) { return p ? E_NOTIMPL : E_POINTER; }
HRESULT FilterGraph::get_ReceptionQuality(LONG* p) { return p ? E_NOTIMPL : E_POINTER; }

HRESULT FilterGraph::get_BufferingCount(LONG* pBufferingCount) {
    if (!pBufferingCount) return E_POINTER;
    *pBufferingCount = bufferingCount_.load();
    return S_OK;
}

HRESULT FilterGraph::get_IsBroadcast(VARIANT_BOOL* p) { return p ? E_NOTIMPL : E_POINTER; }

HRESULT FilterGraph::get_BufferingProgress(LONG* pBufferingProgress) {
    if (!pBufferingProgress) return E_POINTER;
    *pBufferingProgress = bufferingPercent_.load(std::memory_order_acquire);
    return S_OK;
}

}  // namespace quartz
