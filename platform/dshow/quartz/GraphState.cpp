// FilterGraph, state: IMediaControl, the requests of the host's thread
// (RequestState, RequestSeek) and the graph's own thread, which carries them
// out in order (Run, Pause, Stop, a flushing seek) and pumps the bus.
#include "FilterGraph.h"

#include <MediaTime.h>

#include <chrono>

#include "MediaPipeline.h"
#include "SourceFilter.h"

namespace quartz {
namespace {

// How long a seek, or a start, waits for the pipeline's preroll.
constexpr auto kPrerollTimeout = std::chrono::seconds(5);
// How long after a step the graph looks at its bus once more, for a message
// whose wake-up came a moment before it was on the bus.
constexpr auto kGraphThreadIdle = std::chrono::milliseconds(50);
constexpr auto kBusCatchUp = std::chrono::milliseconds(5);
constexpr auto kSoundClockLook = std::chrono::milliseconds(150);
// How long a stop at the seam of a loop waits for the seek back and the run
// that follow it when a player loops by stopping, seeking and running.
constexpr auto kSeamStopGrace = std::chrono::milliseconds(20);

}  // namespace

// --- IMediaControl --------------------------------------------------------------------

void FilterGraph::SetFilterStates(FILTER_STATE state, REFERENCE_TIME start) {
    for (const FilterEntry& entry : filters_) {
        if (state == State_Running)
            entry.filter->Run(start);
        else if (state == State_Paused)
            entry.filter->Pause();
        else
            entry.filter->Stop();
    }
}

REFERENCE_TIME FilterGraph::FollowPipelineClock() {
    // The pipeline chose its clock as it started playing (the sound sink's,
    // when it plays sound on a sound output); the base time is a time of
    // that clock.
    clock_->Follow(pipeline_->CurrentClock().get());
    return clock_->ReferenceTimeOf(pipeline_->BaseTime());
}

// --- The graph's thread ------------------------------------------------------------

void FilterGraph::StartGraphThread() {
    if (graphWorking_ || !pipeline_) return;
    GraphWorkers& workers = GraphWorkers::Shared();
    workers.Add(&worker_, &FilterGraph::GraphStepThunk, this);
    graphWorking_ = true;
    {
        CMutexLock work(workMutex_);
        quit_ = false;
        busWake_ = true;  // whatever the build left on the bus
        commands_.clear();
        workers.Wake(&worker_);
    }
    pipeline_->SetBusWake(&FilterGraph::BusWakeThunk, this);
}

void FilterGraph::StopGraphThread() {
    if (!graphWorking_) return;
    {
        CMutexLock work(workMutex_);
        quit_ = true;
        commands_.clear();
        workCv_.notify_all();
    }
    // A preroll wait in progress ends now rather than at its time-out.
    if (pipeline_) pipeline_->AbortWaits();
    // Only the host's lock is held here, which no step takes.
    GraphWorkers::Shared().Remove(&worker_);
    graphWorking_ = false;
    if (pipeline_) pipeline_->SetBusWake(nullptr, nullptr);
    CMutexLock work(workMutex_);
    busy_ = false;
    answerNs_ = -1;
}

void FilterGraph::BusWakeThunk(void* self) {
    auto* graph = static_cast<FilterGraph*>(self);
    CMutexLock work(graph->workMutex_);
    graph->busWake_ = true;
    graph->workCv_.notify_all();
    GraphWorkers::Shared().Wake(&graph->worker_);
}

void FilterGraph::GraphStepThunk(void* self) { static_cast<FilterGraph*>(self)->GraphStep(); }

void FilterGraph::GraphStep() {
    bool woken = false;
    bool haveCommand = false;
    Command command{};
    bool watchClock = false;
    {
        CMutexLock work(workMutex_);
        if (!TakeWork(&woken, &haveCommand, &command)) return;
    }
    {
        CMutexLock pipe(pipeMutex_);
        // The message that woke the graph may be a moment behind its
        // wake-up call on its way into the bus; a command goes first.
        PumpPipeline(woken && !haveCommand ? kBusCatchUp : Clock::duration::zero());
        if (haveCommand) Execute(command);
        watchClock = pipelineState_ == State_Running && pipeline_ && pipeline_->OnSoundClock();
    }
    CMutexLock work(workMutex_);
    if (haveCommand) {
        busy_ = false;
        // Everything asked for is done: the pipeline answers again.
        if (commands_.empty()) answerNs_ = -1;
        workCv_.notify_all();
    }
    if (quit_) return;
    GraphWorkers& workers = GraphWorkers::Shared();
    if (!commands_.empty()) workers.Wake(&worker_);
    // One more look at the bus a while after: a message whose wake-up came
    // before it was on the bus, or that a wait of the command took off it
    // (the end of a segment), is handled then at the latest.
    if (woken || haveCommand) workers.WakeAt(&worker_, Clock::now() + kGraphThreadIdle);
    // A sound sink's clock is looked at now and then while it runs the
    // graph, in case it stops (MediaPipeline::RescueFromSoundClock).
    if (watchClock) workers.WakeAt(&worker_, Clock::now() + kSoundClockLook);
}

bool FilterGraph::TakeWork(bool* woken, bool* haveCommand, Command* command) {
    if (quit_) return false;
    *woken = busWake_;
    busWake_ = false;
    *haveCommand = false;
    if (commands_.empty()) return true;
    if (commands_.front().seam && Clock::now() < commands_.front().due) {
        // A stop at a seam waits for what may take it back.
        GraphWorkers::Shared().WakeAt(&worker_, commands_.front().due);
        return true;
    }
    *haveCommand = true;
    *command = commands_.front();
    commands_.pop_front();
    busy_ = true;
    if (command->seam && command->kind != Command::Kind::Seek) {
        // The loop is given up: the pass queued plays to the end.
        loopStartNs_ = -1;
        loopTail_ = false;
        loopSeamPassed_ = false;
    }
    return true;
}

void FilterGraph::Execute(const Command& command) {
    switch (command.kind) {
        case Command::Kind::Run: {
            const HRESULT hr = ApplyRun(command.runAt);
            if (FAILED(hr)) PushEvent(EC_ERRORABORT, hr, 0);
            break;
        }
        case Command::Kind::Pause:
            ApplyPause();
            break;
        case Command::Kind::Stop:
            ApplyStop();
            break;
        case Command::Kind::Seek:
            ApplySeek(command);
            break;
    }
}

HRESULT FilterGraph::ApplyRun(REFERENCE_TIME runAt) {
    if (pipelineState_ == State_Running) return S_OK;
    if (pipeline_) {
        // PLAYING from a prerolled pipeline happens in this call, so the base
        // time read next is the one the appsink synchronises on.
        pipeline_->WaitForPreroll(Clock::now() + kPrerollTimeout);
        // Started a moment after the time it was given (a loop's next pass,
        // after the pass before drained and was sought back), the pipeline's
        // running time counts from that time, as a DirectShow graph's stream
        // time does: the pass's first frame is late, the ones after it on
        // time, and the loop keeps to the clock. Only for a stream that
        // loops by draining: one whose passes are queued keeps to the clock
        // by itself, and when a held-up host misses its seam, it shows every
        // frame of the next pass rather than let the late ones go.
        if (runAt >= 0 && !live_ && !pipeline_->CanQueueSegments()) {
            REFERENCE_TIME now = 0;
            clock_->GetTime(&now);
            const REFERENCE_TIME late = now - runAt;
            if (late > 0 && late <= kMaxRunLateUnits)
                pipeline_->StartRunningTimeAt(late * kNanosecondsPerUnit);
        }
        const HRESULT hr = pipeline_->SetPlaying();
        if (FAILED(hr)) {
            PumpPipeline();
            return hr;
        }
        if (graphWorking_) pipeline_->FinishPlaying();
        runStart_ = FollowPipelineClock();
        CMutexLock work(workMutex_);
        cuedNs_ = -1;
    } else {
        clock_->GetTime(&runStart_);
    }
    SetFilterStates(State_Running, runStart_);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Running);
    pipelineState_ = State_Running;
    if (segmentDonePending_) {
        segmentDonePending_ = false;
        OnSegmentDone();
    }
    // A source still short of data waits for it before the clock runs.
    FollowBuffering();
    return S_OK;
}

HRESULT FilterGraph::ApplyPause() {
    // A live graph cannot cue a frame: its pause is never complete.
    const HRESULT paused = live_ ? S_FALSE : S_OK;
    if (pipelineState_ == State_Paused) return paused;
    EndBuffering();
    if (live_) pausedRunningNs_ = RunningTimeNs();
    if (liveStream_ && !live_) CurrentPositionNs();
    if (pipeline_ && live_) {
        pipeline_->SetPaused();
    } else if (pipeline_ && pipelineState_ == State_Running) {
        pipeline_->SetPaused();
        CMutexLock work(workMutex_);
        cuedNs_ = -1;  // it prerolls again wherever it stopped
    }
    SetFilterStates(State_Paused, 0);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Paused);
    pipelineState_ = State_Paused;
    return paused;
}

void FilterGraph::ApplyStop() {
    if (pipelineState_ == State_Stopped) return;
    EndBuffering();
    // A stream's position is its running time, which ends here: the time
    // played is what it keeps.
    if (liveStream_ && !live_) CurrentPositionNs();
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Stopped);
    // Stopping the renderer releases a Receive that waits in it.
    SetFilterStates(State_Stopped, 0);
    // PAUSED, not READY: the position stays and seeking keeps working. A
    // live source idles there; the frames it left are not shown at the next
    // start.
    if (live_ && pipelineState_ == State_Running) pausedRunningNs_ = RunningTimeNs();
    if (pipeline_ && pipelineState_ == State_Running) {
        pipeline_->SetPaused();
        CMutexLock work(workMutex_);
        cuedNs_ = -1;
    }
    if (pipeline_ && live_) pipeline_->DropQueuedSamples();
    pipelineState_ = State_Stopped;
}

void FilterGraph::ApplySeek(const Command& command) {
    if (!pipeline_ || !builtSource_) return;
    VideoPin& video = builtSource_->Video();
    const bool wasRunning = pipelineState_ == State_Running;
    EndBuffering();
    if (wasRunning) {
        // As DirectShow's graph manager seeks a running graph: pause, flush,
        // seek, and run again with a new start time.
        pipeline_->SetPaused();
        SetFilterStates(State_Paused, 0);
        video.SetMode(VideoPin::Mode::Paused);
        pipelineState_ = State_Paused;
    }
    // The flush ends the segment whose end the source had read.
    segmentDonePending_ = false;
    video.StartFlush();
    HRESULT hr = pipeline_->Seek(command.rate, command.start, command.stop,
                                 Clock::now() + kPrerollTimeout, command.segment);
    if (hr == E_FAIL && command.segment) {
        // A source that refuses segment seeks loops as before: drained at
        // each end, sought back by the player.
        {
            CMutexLock work(workMutex_);
            loopStartNs_ = -1;
        }
        hr = pipeline_->Seek(command.rate, command.start, command.stop,
                             Clock::now() + kPrerollTimeout, false);
    }
    video.FinishFlush();
    pipelineRate_ = command.rate;
    pipelineStopNs_ = command.stop;
    {
        CMutexLock work(workMutex_);
        // A seek whose frame is slow to come has still happened.
        const bool cued = SUCCEEDED(hr) || hr == VFW_E_TIMEOUT;
        cuedNs_ = cued ? (command.rate > 0 ? command.start : command.stop) : -1;
        cuedRate_ = command.rate;
        cuedStopNs_ = command.stop;
    }
    if (wasRunning) {
        const HRESULT run = ApplyRun();
        if (FAILED(run)) PushEvent(EC_ERRORABORT, run, 0);
    }
}

// --- The host's requests -------------------------------------------------------------

HRESULT FilterGraph::RequestState(FILTER_STATE state, REFERENCE_TIME runAt) {
    // No branch: the filters change state at once.
    if (!pipeline_ || !graphWorking_) return ApplyStateHere(state, runAt);
    if (state == state_) return S_OK;
    if (state == State_Running && TakeBackSeamStop()) {
        {
            CMutexLock lock(eventMutex_);
            completed_ = false;
        }
        state_ = State_Running;
        return S_OK;
    }
    const FILTER_STATE was = state_;
    bool endOfPass = false;
    {
        CMutexLock work(workMutex_);
        endOfPass = loopTail_ || loopSeamPassed_;
        // A stop at the seam that is still to come answers the seam already.
        for (const Command& queued : commands_)
            if (queued.seam) endOfPass = false;
    }
    int64_t answer = -1;
    if (was == State_Running && state != State_Running)
        answer = endOfPass ? PassEndNs() : CurrentPositionNs();
    if (state == State_Running) {
        CMutexLock lock(eventMutex_);
        completed_ = false;
    }
    state_ = state;
    // A pause or a stop while the graph's thread has nothing to do is quick
    // (nothing waits): done here, so it has happened when the call returns.
    if (state != State_Running && !endOfPass && TryApplyInline(state, answer)) return S_OK;
    QueueState(state, answer, endOfPass, runAt);
    return S_OK;
}

HRESULT FilterGraph::ApplyStateHere(FILTER_STATE state, REFERENCE_TIME runAt) {
    if (state == State_Running) {
        CMutexLock lock(eventMutex_);
        completed_ = false;
    }
    HRESULT hr = S_OK;
    {
        // No graph's thread: the host's is the one that changes the state.
        CMutexLock pipe(pipeMutex_);
        if (state == State_Running)
            hr = ApplyRun(runAt);
        else if (state == State_Paused)
            hr = ApplyPause();
        else
            ApplyStop();
    }
    if (SUCCEEDED(hr)) state_ = state;
    return hr;
}

bool FilterGraph::TryApplyInline(FILTER_STATE state, int64_t answer) {
    if (!pipeMutex_.TryLock()) return false;
    bool idle = false;
    {
        CMutexLock work(workMutex_);
        idle = commands_.empty() && !busy_;
    }
    if (idle) {
        if (state == State_Paused)
            ApplyPause();
        else
            ApplyStop();
        CMutexLock work(workMutex_);
        if (answer >= 0) answerNs_ = answer;
    }
    pipeMutex_.Unlock();
    return idle;
}

void FilterGraph::QueueState(FILTER_STATE state, int64_t answer, bool endOfPass,
                             REFERENCE_TIME runAt) {
    CMutexLock work(workMutex_);
    Command command{};
    command.kind = state == State_Running  ? Command::Kind::Run
                   : state == State_Paused ? Command::Kind::Pause
                                           : Command::Kind::Stop;
    command.runAt = runAt;
    commands_.push_back(command);
    if (answer >= 0) answerNs_ = answer;
    if (endOfPass && state != State_Running) {
        // The stop (or pause) answers the seam of a loop that is no longer
        // wanted: the next pass is queued already, so the graph goes to the
        // end instead, where a drained stream would have left it. A stop
        // waits a moment first: it may be the start of a loop's stop, seek
        // back and run, which takes it back.
        Command toEnd{};
        toEnd.kind = Command::Kind::Seek;
        toEnd.rate = rate_;
        toEnd.start = answer;
        toEnd.stop = stopNs_;
        if (state == State_Stopped) {
            Command& stop = commands_.back();
            stop.seam = true;
            stop.due = Clock::now() + kSeamStopGrace;
            toEnd.seam = true;
            commands_.push_back(toEnd);
        } else {
            commands_.push_back(toEnd);
            loopStartNs_ = -1;
            loopTail_ = false;
            loopSeamPassed_ = false;
        }
    }
    workCv_.notify_all();
    GraphWorkers::Shared().Wake(&worker_);
}

bool FilterGraph::NoteSeamSeekBack(int64_t target) {
    CMutexLock work(workMutex_);
    const size_t n = commands_.size();
    if (n < 2 || !commands_[n - 2].seam || commands_[n - 2].kind != Command::Kind::Stop ||
        loopStartNs_ < 0 || target != loopStartNs_)
        return false;
    commands_[n - 2].seekBack = true;
    // Unless a run takes the stop back, the graph goes where it was asked
    // to, not to the end.
    commands_[n - 1].start = target;
    answerNs_ = target;
    return true;
}

bool FilterGraph::TakeBackSeamStop() {
    CMutexLock work(workMutex_);
    const size_t n = commands_.size();
    if (n < 2 || !commands_[n - 2].seam || !commands_[n - 2].seekBack) return false;
    commands_.pop_back();
    commands_.pop_back();
    // The seek back answered the seam, as a seek while running would.
    if (!loopTail_) loopSeamPassed_ = false;
    if (commands_.empty() && !busy_) answerNs_ = -1;
    workCv_.notify_all();
    return true;
}

void FilterGraph::RequestSeek(double rate, int64_t start, int64_t stop, int64_t loopStart) {
    CMutexLock work(workMutex_);
    // Only the last of several seeks in a row matters.
    while (!commands_.empty() && commands_.back().kind == Command::Kind::Seek) commands_.pop_back();
    Command command{};
    command.kind = Command::Kind::Seek;
    command.rate = rate;
    command.start = start;
    command.stop = stop;
    command.segment = loopStart >= 0;
    commands_.push_back(command);
    answerNs_ = rate > 0 ? start : stop;
    loopStartNs_ = loopStart;
    loopTail_ = false;
    loopSeamPassed_ = false;
    workCv_.notify_all();
    GraphWorkers::Shared().Wake(&worker_);
}

int64_t FilterGraph::PassEndNs() {
    int64_t end = stopNs_;
    if (end < 0 && !DurationNs(&end)) end = CurrentPositionNs();
    return end;
}

HRESULT FilterGraph::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::Run(REFERENCE_TIME tStart) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return RequestState(State_Running, tStart);
}

HRESULT FilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    OAFilterState state = State_Stopped;
    // INFINITE is the same bits in both.
    const HRESULT hr = GetState(static_cast<LONG>(dwMilliSecsTimeout), &state);
    *State = static_cast<FILTER_STATE>(state);
    return hr;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* pClock) {
    return pClock == clock_ ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    *pClock = clock_;
    if (*pClock) (*pClock)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::Run() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return RequestState(State_Running);
}

HRESULT FilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return RequestState(State_Paused);
}

HRESULT FilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return RequestState(State_Stopped);
}

HRESULT FilterGraph::StopWhenReady() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // The frame at the position is cued already (the pipeline stays
    // prerolled), so this is the ordinary stop.
    return RequestState(State_Stopped);
}

HRESULT FilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pfs = state_;
    // A paused live graph holds no frame to show.
    if (live_ && state_ == State_Paused) return VFW_S_CANT_CUE;
    // The state asked for; while the graph's thread is still getting there,
    // the change is under way (waited for at most msTimeout).
    CMutexUniqueLock work(workMutex_);
    const auto idle = [this]() REQUIRES(workMutex_) { return commands_.empty() && !busy_; };
    if (msTimeout < 0)
        workCv_.wait(work.Native(), idle);
    else if (msTimeout > 0)
        workCv_.wait_for(work.Native(), std::chrono::milliseconds(msTimeout), idle);
    return idle() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT FilterGraph::RenderFile(BSTR strFilename) { return RenderFile(strFilename, nullptr); }
HRESULT FilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraph::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

}  // namespace quartz
