// FilterGraph: the filter graph manager (CLSID_FilterGraph), one GStreamer
// pipeline behind DirectShow's graph interfaces.
//
// Where each part lives (platform/dshow/quartz):
//   FilterGraph.cpp      the object: creation, teardown, QueryInterface, the
//                        filter list (IFilterGraph)
//   GraphBuild.cpp       building: AddSourceFilter, Render, Connect (BuildVideo
//                        and its steps), Abort
//   GraphState.cpp       IMediaControl, the host's requests (RequestState,
//                        RequestSeek) and the graph's own work that carries
//                        them out (GraphStep, Apply*)
//   GraphWorkers.*       the workers that run every graph's work, shared by
//                        the graphs of the process
//   GraphSeeking.cpp     the graph's own IMediaSeeking and IMediaPosition, the
//                        position and the duration
//   GraphEvents.cpp      the event queue (IMediaEventEx, IMediaEventSink) and
//                        the pump of the pipeline's bus (PumpPipeline)
//   RendererSeeking.*    the seeking an application sees, asked of the renderers
//   MediaPipeline.*      the GStreamer pipeline: MediaPipeline.cpp (start, state,
//                        seeks, queries), PipelineSignals.cpp (the branches the
//                        streaming threads link), PipelineBus.cpp (the bus, the
//                        waits for caps and preroll, errors as HRESULTs)
//   SourceFilter.*, VideoPin.*   the source filter and its output pin, whose
//                        delivery thread takes frames from the appsink to the
//                        renderer
//   FrameConverter.*, FrameSample.*   a frame to RGB24, the samples it fills
//   CaptureGraphBuilder.*, DeviceEnumerator.*, VirtualCamera.*   capture: the
//                        builder, the device list, the test cameras
//   GstRef.h             owning handles for GStreamer references
//   TlsTrust.*, Diagnostics.*   the authorities https trusts and why a network
//                        source failed (a probe of its server); the diagnostic
//                        output (one line of detail per failure)
//   QuartzModule.cpp     the library's class objects, AMGetErrorText and the
//                        stand-in queries
//
// Which thread runs what:
//   host's thread        every interface call (under apiMutex_), the build and
//                        its waits, a live graph's state changes
//   graph's thread       a shared worker running GraphStep (one step of a
//                        graph at a time): state changes, flushing seeks
//                        and their preroll waits, the bus (PumpPipeline),
//                        the queueing of a loop's next pass
//   delivery thread      VideoPin: samples to the renderer, the seam of a loop
//                        (OnPassBoundary), a live source's end (Notify)
//   streaming threads    GStreamer's: MediaPipeline's signal handlers only
// Locks, in the order they are taken: apiMutex_ (the host's calls), then
// pipeMutex_ (the pipeline's state), workMutex_ (the graph thread's queue),
// eventMutex_ (the event queue); abortMutex_ is taken alone. The shared
// workers' lock (GraphWorkers) comes after workMutex_ and is never held with
// eventMutex_ nor while a graph's step runs; the teardown waits for a step
// under way with apiMutex_ alone held. Each member
// below says which one guards it, and the compiler checks it (GUARDED_BY).
//
// Implements IGraphBuilder (AddFilter, AddSourceFilter, Connect, Render,
// RenderFile, filter enumeration), IMediaControl (Run, Pause, Stop,
// StopWhenReady), IMediaSeeking (100 ns units, TIME_FORMAT_MEDIA_TIME only),
// IMediaPosition (seconds and the rate), IMediaEventEx (a queue polled with
// GetEvent), IMediaEventSink (the filters' notifications) and, of
// IAMNetworkStatus, the buffering progress. Not
// implemented: IDispatch automation, graph files, window notifications,
// event handles, reconnection, a clock other than the pipeline's.
//
// Building: Render(source "Output") sends the video to the renderer already
// in the graph and the sound to the audio sink; Connect(source "Output",
// renderer pin) sends the video alone and never decodes the sound. Both
// return once the renderer has accepted the video's type (on the calling
// thread, as DirectShow connects pins) or with a failure within
// kBuildTimeout; the graph is then stopped.
//
// State: "Stopped" keeps the pipeline PAUSED, so the position stays and
// seeking works; Run plays, Pause shows the frame at the position. A seek or
// a rate change while running pauses, flushes, seeks and runs again with a new
// start time, as DirectShow's graph manager does. A seek to where a paused
// graph already stands (the open prerolls at the start) costs nothing.
//
// The graph's thread: once a branch is built, the pipeline's state changes,
// seeks and their preroll waits (with their time-outs) run on the workers
// the graphs share (GraphWorkers), one step of a graph at a time, in the
// order asked for; Run, Pause, Stop, StopWhenReady,
// SetPositions and SetRate record what was asked, queue it and return. Until
// the queue has been carried out the queries answer what was asked (the new
// position at once); the renderer keeps showing its last frame until the
// first frame of the new position arrives. The same steps pump the bus: a
// message that passes the bus's sync handler wakes the graph, which looks
// at its bus once more a while after each step (kGraphThreadIdle), and a
// graph with nothing to do takes no turn at all.
//
// Loops: when a seek back follows the end of the stream on a running graph,
// the graph plays the new pass as a segment and queues the next pass the
// moment the source has read the end of this one, so the stream never drains.
// At each seam it posts EC_COMPLETE as a drained stream would; the player's
// seek back that answers it finds the pass already queued and costs nothing,
// whether it seeks the running graph or stops it, seeks and runs it again
// (the stop waits kSeamStopGrace for the seek back and the run, which take it
// back). A stop that stays puts the position at the end, as a drained stream
// leaves it. While a pass's last frame is on show the position stays in that
// pass. Network and live sources loop as before, by draining.
//
// Live sources: a source whose pipeline answers NO_PREROLL to PAUSED (a
// capture device, a live network stream) never prerolls, so the graph learns
// its video type by running it: Render/Connect set the pipeline PLAYING
// until the caps reach the appsink, hand the renderer its media type as for
// a file, pause the pipeline again and drop what it captured meanwhile. The
// delivery thread has not started yet, so no frame reaches the renderer
// before Run; the graph is "stopped" for its caller. A live graph then
// differs from a file's:
//   - Stopped and paused, the source idles in PAUSED and nothing reaches the
//     renderer (a live source cues no frame; a network source runs on until
//     the first Run, so that its first frame is there at once); Pause answers S_FALSE and
//     GetState VFW_S_CANT_CUE while paused, as DirectShow's graphs do for a
//     live source; frames left from before a Stop are dropped;
//   - the position is the running time: the time spent running, held while
//     paused or stopped;
//   - the duration is unknown: GetDuration and GetStopPosition fail with
//     E_NOTIMPL, the seeking capabilities hold only CanGetCurrentPos;
//   - every seek (SetPositions with a position, put_CurrentPosition) and
//     every rate other than 1.0 are refused with E_NOTIMPL, the answer of a
//     graph in which no filter can seek; rate and position stay;
//   - the stream ends only when the source goes away: a bus error becomes
//     EC_ERRORABORT, an end of stream EC_DEVICE_LOST for a device and
//     EC_ERRORABORT for a network source (its connection ended), never
//     EC_COMPLETE; the renderer keeps its last picture.
// A network stream that can neither seek nor tell its length (a broadcast
// over HTTP) plays at its own pace too: position as running time, seeks and
// rates refused, each frame shown kStreamLatencyNs after its time. Its end
// is EC_COMPLETE only when the body ends by its length; the close of the
// connection (HTTP/1.0 style) and the end of a chunked body are
// EC_ERRORABORT, the loss of a live stream: neither tells a server that went
// away from one that ended (see EndMeansLoss) -- unless the body ended well
// before its last frame played (a whole file served without a length, as fast
// as it is read), which is its end, EC_COMPLETE. A body cut short of its
// length or inside a chunk is an error of the source, EC_ERRORABORT too.
//
// Buffering: a file or a stream read over HTTP(S) that can wait for its data
// (not a live source, not a broadcast that plays at its own pace) keeps a
// buffer of about a second in its source. When that runs short while the
// graph runs, the graph holds the pipeline paused -- the clock stops with it,
// so no frame falls behind its time and none is dropped -- and goes on once
// the buffer is full again; the filters stay running for the caller, and
// EC_BUFFERING_DATA (TRUE, then FALSE) frames the wait. IAMNetworkStatus's
// get_BufferingProgress tells how full the buffer is meanwhile.
//
// Abort, from another thread, makes a Render or Connect that waits for the
// video's type give up with E_ABORT (a build on a thread of the caller's own
// that is no longer wanted).
// Seeking: an application's IMediaSeeking and IMediaPosition are
// RendererSeeking, which asks the renderers, as DirectShow's graph manager
// does; they pass the request upstream to the graph's video pin, which answers
// with the graph's own IMediaSeeking and IMediaPosition below.
//
// Threads: the host calls every method on its thread (a recursive lock
// serialises callers). IMediaEventSink::Notify and AddRef/Release may come
// from any thread; Notify only queues. The host never waits on a streaming,
// delivery or graph thread without a time-out.
#pragma once

#include <ThreadSafety.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComObject.h"
#include "GraphWorkers.h"
#include "GstRef.h"
#include "PipelineClock.h"
#include "RendererSeeking.h"

typedef struct _GCancellable GCancellable;

namespace quartz {

class MediaPipeline;
class SourceFilter;

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IAMNetworkStatus,
                          public IMediaFilter,
                          public RefCounted {
public:
    // nullptr when GStreamer cannot start.
    static FilterGraph* Create();

    // Elements of the pipeline whose factory name or class contains text
    // (0 before a branch is built). For tests, through the stand-in call.
    int CountPipelineElements(const char* text);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS

    // IDispatch (shared by IMediaControl, IMediaEventEx, IMediaPosition)
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

    // IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                            const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) override;
    // Any thread: a Render or Connect that is learning the video's type on
    // another thread gives up and fails with E_ABORT soon; so does every
    // later one on this graph (the graph is being thrown away).
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

    // IMediaFilter (Stop and Pause are IMediaControl's). Run(tStart) runs
    // the graph as Run() does: a loop's next pass plays on the running time
    // of the pass before (it is queued as a segment), and a run after a
    // flush starts once its first frame is cued.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    // Only the graph's own clock (its pipeline's) can be its clock.
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;

    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                LONGLONG Source,
                                                const GUID* pSourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double dRate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition (seconds)
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* plength) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE put_Rate(double dRate) override;
    HRESULT STDMETHODCALLTYPE get_Rate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* pCanSeekForward) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* pCanSeekBackward) override;

    // IMediaEvent / IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                       LONG msTimeout) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1,
                                              LONG_PTR lParam2) override;
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg,
                                              LONG_PTR lInstanceData) override;
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink (any thread)
    HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                     LONG_PTR EventParam2) override;

    // IAMNetworkStatus (any thread): only the buffering progress, 0 to 100
    // while the graph waits for its source's buffer (see Buffering), 100
    // otherwise; the packet counts are not kept (E_NOTIMPL).
    HRESULT STDMETHODCALLTYPE get_ReceivedPackets(LONG* pReceivedPackets) override;
    HRESULT STDMETHODCALLTYPE get_RecoveredPackets(LONG* pRecoveredPackets) override;
    HRESULT STDMETHODCALLTYPE get_LostPackets(LONG* pLostPackets) override;
    HRESULT STDMETHODCALLTYPE get_ReceptionQuality(LONG* pReceptionQuality) override;
    HRESULT STDMETHODCALLTYPE get_BufferingCount(LONG* pBufferingCount) override;
    HRESULT STDMETHODCALLTYPE get_IsBroadcast(VARIANT_BOOL* pIsBroadcast) override;
    HRESULT STDMETHODCALLTYPE get_BufferingProgress(LONG* pBufferingProgress) override;

private:
    struct FilterEntry {
        CComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // What the graph's thread carries out, in the order asked for.
    struct Command {
        enum class Kind { Run, Pause, Stop, Seek } kind;
        double rate = 1.0;
        int64_t start = 0;     // ns
        int64_t stop = -1;     // ns; -1 for the end
        bool segment = false;  // play to SEGMENT_DONE (a loop is armed)
        // A stop (and its seek to the end) that answers the seam of a loop:
        // carried out only once `due` has come, so that the seek back to the
        // loop's start and the run that a player's loop sends right after
        // can take it back (TakeBackSeamStop), and the pass already queued
        // plays on.
        bool seam = false;
        bool seekBack = false;  // the seek back to the loop's start has come
        // A run's start time on the graph's clock (IMediaFilter::Run), in
        // 100 ns units; -1 for now.
        REFERENCE_TIME runAt = -1;
        std::chrono::steady_clock::time_point due{};
    };

    // Where a flushing seek goes and what it costs (SetPositions).
    struct SeekPlan {
        bool answered = false;  // the seek back of a loop whose pass is queued already
        bool armed = false;     // the loop starts here
        bool cheap = false;     // the paused graph stands there already
    };
    // What BuildVideo learned of a started pipeline.
    struct BuiltKind {
        bool live = false;         // the source answered NO_PREROLL
        bool networkLive = false;  // ... and is a network source (RTSP)
    };

    FilterGraph();
    ~FilterGraph() override;

    // --- host thread, under apiMutex_ (GraphBuild.cpp) ---
    SourceFilter* SourceOfPin(IPin* pin);  // with a reference, or null
    HRESULT FindFreeInputPin(IBaseFilter* exclude, IPin** pin);
    // Builds the branch of the source into target: starts the pipeline,
    // learns the video's type, connects the renderer and takes the pipeline
    // on (AdoptPipeline).
    HRESULT BuildVideo(SourceFilter* source, IPin* target, bool withAudio, HRESULT noVideoResult)
        EXCLUDES(abortMutex_, pipeMutex_, workMutex_);
    // BuildVideo's steps. StartPipeline starts the source's pipeline (a live
    // one running until its type is known); LearnVideoType waits for the
    // video's caps and leaves a device paused; ConnectAndPreroll hands the
    // renderer its type and waits (bounded) for the first frame.
    HRESULT StartPipeline(MediaPipeline& pipeline, SourceFilter* source, bool withAudio,
                          BuiltKind* kind);
    HRESULT LearnVideoType(MediaPipeline& pipeline, const BuiltKind& kind,
                           std::chrono::steady_clock::time_point deadline, HRESULT noVideoResult,
                           GstRef<GstCaps>* caps);
    HRESULT ConnectAndPreroll(MediaPipeline& pipeline, SourceFilter* source, IPin* target,
                              GstRef<GstCaps> caps, std::chrono::steady_clock::time_point deadline);
    // The result of a build that failed, once its pipeline is shut down: for
    // a network source that failed without its server's answer, the cause
    // found by a connection of our own.
    HRESULT BuildFailure(SourceFilter* source, const MediaPipeline& pipeline, HRESULT hr)
        EXCLUDES(abortMutex_);
    // The built pipeline becomes the graph's: what kind of stream it is,
    // where a stream's end goes, the delivery and the graph's thread.
    void AdoptPipeline(std::unique_ptr<MediaPipeline> pipeline, SourceFilter* source,
                       const BuiltKind& kind) EXCLUDES(pipeMutex_, workMutex_);
    // Where the end of the built source's video stream goes.
    void RouteStreamEnd();
    // Any thread: the close-ended body of a stream at its own pace ended
    // long before its last frame played (a whole file, not a lost stream).
    bool EndedWhole() const;

    // --- host thread, under apiMutex_ (GraphState.cpp) ---
    // Asks for a state (state_ is what was asked for); with a branch the
    // graph's thread carries it out.
    HRESULT RequestState(FILTER_STATE state, REFERENCE_TIME runAt = -1)
        EXCLUDES(pipeMutex_, workMutex_, eventMutex_);
    // A graph without a graph's thread changes state at once.
    HRESULT ApplyStateHere(FILTER_STATE state, REFERENCE_TIME runAt)
        EXCLUDES(pipeMutex_, workMutex_, eventMutex_);
    // A pause or a stop done on the calling thread when the graph's thread
    // is idle; false when it is not (the request is queued instead).
    bool TryApplyInline(FILTER_STATE state, int64_t answer) EXCLUDES(pipeMutex_, workMutex_);
    // Queues the command of a state (and the seek to the end that a stop
    // at the seam of a loop needs).
    void QueueState(FILTER_STATE state, int64_t answer, bool endOfPass, REFERENCE_TIME runAt)
        EXCLUDES(workMutex_);
    // A loop's stop, seek back and run at a seam (what a player sends when
    // it seeks with its graph at rest): the seek back is noted on the stop
    // still waiting (true), and the run then takes the stop back (true).
    bool NoteSeamSeekBack(int64_t target) EXCLUDES(workMutex_);
    bool TakeBackSeamStop() EXCLUDES(workMutex_);
    // Asks for a flushing seek to start/stop (ns; stop < 0 for the end) at
    // rate. loopStart >= 0 arms a loop that starts each pass there (the
    // segment played then ends with SEGMENT_DONE); -1 gives the loop up.
    void RequestSeek(double rate, int64_t start, int64_t stop, int64_t loopStart)
        EXCLUDES(workMutex_);
    // The end of the played range (ns), for a stop at the end of a pass.
    int64_t PassEndNs() EXCLUDES(workMutex_);
    void StartGraphThread() EXCLUDES(workMutex_);
    // Ends the graph's thread (cutting its waits short); what is still
    // queued is dropped. Idempotent.
    void StopGraphThread() EXCLUDES(workMutex_);
    void TearDownBranch() EXCLUDES(pipeMutex_, workMutex_);
    void ReleaseAll();

    // --- host thread, under apiMutex_ (GraphSeeking.cpp) ---
    int64_t CurrentPositionNs() EXCLUDES(workMutex_);
    // The position across the seam of a loop: the video sink takes the next
    // pass's segment as soon as this pass's last frame is handed over, and
    // answers the next pass's start while that frame is still on show. Until
    // the seam has passed, the position goes on from the last answer by the
    // clock, up to the pass's end.
    int64_t PositionAcrossSeam(int64_t sinkNs) EXCLUDES(workMutex_);
    // A seek starts the position afresh: no answer before it is held.
    void ForgetSeamAnchor();
    // A live graph's position: its running time. Reads the pipeline's state
    // without pipeMutex_ (see the definition).
    int64_t RunningTimeNs();
    bool DurationNs(int64_t* ns);
    // SetPositions' steps: the target and stop asked for (ns), and what the
    // seek to them costs.
    void ResolvePositions(DWORD currentHow, const LONGLONG* pCurrent, DWORD stopHow,
                          const LONGLONG* pStop, int64_t current, int64_t* target, int64_t* stop);
    SeekPlan PlanSeek(int64_t current, int64_t target, int64_t stop, bool plainForward)
        EXCLUDES(workMutex_, eventMutex_);

    // --- whoever changes the pipeline's state: the graph's thread, or the
    // host's without one (pipeMutex_) (GraphState.cpp) ---
    // One turn of the graph's work, on a shared worker (GraphWorkers): the
    // bus, then the next command that is due.
    static void GraphStepThunk(void* self);
    void GraphStep() EXCLUDES(pipeMutex_, workMutex_);
    // Takes the next due command (and a bus wake-up) off the queue; false
    // once the graph's work has ended.
    bool TakeWork(bool* woken, bool* haveCommand, Command* command) REQUIRES(workMutex_);
    void Execute(const Command& command) REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    HRESULT ApplyRun(REFERENCE_TIME runAt = -1) REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    // A run whose start time came a moment ago (a loop's next pass after a
    // drained one) counts its running time from then, within this bound.
    static constexpr REFERENCE_TIME kMaxRunLateUnits = 250 * 10000;  // 250 ms
    // S_FALSE for a live graph, which cannot cue a frame.
    HRESULT ApplyPause() REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    void ApplyStop() REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    void ApplySeek(const Command& command) REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    void SetFilterStates(FILTER_STATE state, REFERENCE_TIME start);
    // Turns bus errors into EC_ERRORABORT, queues the next pass of a loop,
    // and keeps the renderer's start time in step with the pipeline's
    // (GraphEvents.cpp).
    void PumpPipeline(
        std::chrono::steady_clock::duration firstWait = std::chrono::steady_clock::duration::zero())
        REQUIRES(pipeMutex_) EXCLUDES(workMutex_, eventMutex_);
    // PumpPipeline's steps: the end of a segment (the next pass of a loop,
    // or the end of the stream), and a new base time of the pipeline.
    void OnSegmentDone() REQUIRES(pipeMutex_) EXCLUDES(workMutex_);
    void FollowBaseTime() REQUIRES(pipeMutex_);
    // The reference clock reads the clock the pipeline runs on now, and the
    // pipeline's base time as a time of that clock: the start time the
    // filters run from (GraphState.cpp).
    REFERENCE_TIME FollowPipelineClock() REQUIRES(pipeMutex_);
    // Buffering (see "Buffering" above): a running network stream whose
    // source's buffer has run short holds its pipeline paused, the clock
    // with it, until the buffer is full again; EC_BUFFERING_DATA says when
    // that starts (TRUE) and ends (FALSE). EndBuffering: a state change or a
    // seek of the host's takes over.
    void FollowBuffering() REQUIRES(pipeMutex_) EXCLUDES(workMutex_, eventMutex_);
    void EndBuffering() REQUIRES(pipeMutex_) EXCLUDES(workMutex_, eventMutex_);

    // Host thread: the bus of a graph without a graph's thread.
    void PumpWithoutGraphThread() EXCLUDES(pipeMutex_, workMutex_, eventMutex_);

    // --- any thread (GraphEvents.cpp) ---
    void PushEvent(LONG code, LONG_PTR param1, LONG_PTR param2) EXCLUDES(eventMutex_);
    static void BusWakeThunk(void* self);
    // Delivery thread: the first frame of the next pass of a loop is on its
    // way to the renderer.
    static void PassBoundaryThunk(void* self);
    void OnPassBoundary() EXCLUDES(workMutex_, eventMutex_);

    // Serialises the host's calls (recursive: calls call each other). The
    // members below it are the host's, read by the graph's thread only where
    // said; a recursive lock the capability analysis does not model.
    std::recursive_mutex apiMutex_;

    // --- Abort, from any thread (abortMutex_; taken alone) ---
    CMutex abortMutex_;
    MediaPipeline* building_ GUARDED_BY(abortMutex_) = nullptr;  // the pipeline BuildVideo waits on
    bool aborted_ GUARDED_BY(abortMutex_) = false;
    // The connection of a failed build's probe (ProbeServer), cancelled by
    // Abort so that giving a build up never waits for it.
    GCancellable* probe_ GUARDED_BY(abortMutex_) = nullptr;

    // --- host thread (apiMutex_) ---
    std::vector<FilterEntry> filters_;  // the graph's thread sets their states
    // The graph's reference clock, every filter's sync source, for the life
    // of the graph; it follows the pipeline's clock (FollowPipelineClock),
    // which may be the sound sink's.
    CComPtr<PipelineClock> clock_;
    // Set and reset by the host while no graph's thread runs; the graph's
    // thread uses it while it runs.
    std::unique_ptr<MediaPipeline> pipeline_;
    SourceFilter* builtSource_ = nullptr;  // the source whose branch is built; one reference
    FILTER_STATE state_ = State_Stopped;   // what was asked for last
    double rate_ = 1.0;
    int64_t stopNs_ = -1;  // -1: play to the end
    bool seekable_ = false;
    bool live_ = false;            // the built source is live (see above)
    bool networkLive_ = false;     // ... and a network source (RTSP), not a device
    int64_t pausedRunningNs_ = 0;  // a live graph's running time when it paused
    // A stream that plays at its own pace: a live source, or a network
    // stream read as it comes that can neither seek nor say its length. Its
    // position is the running time, seeks and rate changes are refused
    // (E_NOTIMPL).
    bool liveStream_ = false;
    std::atomic<bool> durationKnown_{false};
    int64_t durationNs_ = 0;
    int64_t lastPositionNs_ = 0;
    // The last position the video sink answered before a loop's seam, with
    // the pipeline's running time then (PositionAcrossSeam).
    int64_t seamAnchorNs_ = 0;
    int64_t seamAnchorRunningNs_ = -1;
    LONG notifyFlags_ = 0;
    RendererSeeking rendererSeeking_{this, this};  // what QueryInterface hands out for seeking

    // --- the pipeline's state (pipeMutex_): held by whoever changes it, the
    // graph's thread while it runs, else the host ---
    // Lock order: apiMutex_, then pipeMutex_, then workMutex_, then
    // eventMutex_; the graph's thread never takes apiMutex_.
    CMutex pipeMutex_ ACQUIRED_BEFORE(workMutex_, eventMutex_);
    // What the pipeline and filters are in.
    FILTER_STATE pipelineState_ GUARDED_BY(pipeMutex_) = State_Stopped;
    // The start time the filters were given at Run (100 ns).
    REFERENCE_TIME runStart_ GUARDED_BY(pipeMutex_) = 0;
    double pipelineRate_ GUARDED_BY(pipeMutex_) = 1.0;  // of the segment the pipeline plays
    // The source read the end of its segment while the pipeline was not
    // playing: the next one is queued when it runs again (OnSegmentDone).
    bool segmentDonePending_ GUARDED_BY(pipeMutex_) = false;
    // Running for its caller, the pipeline held paused until its source's
    // buffer is full again.
    bool bufferingPaused_ GUARDED_BY(pipeMutex_) = false;
    // The buffer's fill while bufferingPaused_ (0 to 100), for
    // IAMNetworkStatus; read without pipeMutex_.
    std::atomic<int> bufferingPercent_{100};
    std::atomic<LONG> bufferingCount_{0};  // waits for data so far
    // The pipeline of a stream at its own pace whose body only the close of
    // the connection ends: Notify tells its end from its loss by how early
    // the body ended (see GraphBuild.cpp). Null otherwise.
    std::atomic<MediaPipeline*> closeEndedBody_{nullptr};
    int64_t pipelineStopNs_ GUARDED_BY(pipeMutex_) = -1;
    // The graph's work runs on the shared workers (started and ended by
    // the host; its steps run one at a time).
    bool graphWorking_ = false;
    GraphWorkers::Client worker_;

    // --- shared between the host and the graph's thread (workMutex_) ---
    CMutex workMutex_ ACQUIRED_BEFORE(eventMutex_);
    std::condition_variable workCv_;
    std::deque<Command> commands_ GUARDED_BY(workMutex_);
    bool quit_ GUARDED_BY(workMutex_) = false;
    bool busWake_ GUARDED_BY(workMutex_) = false;
    // The graph's thread is carrying out a command.
    bool busy_ GUARDED_BY(workMutex_) = false;
    // The position to answer while what was asked is not done; -1: ask the pipeline.
    int64_t answerNs_ GUARDED_BY(workMutex_) = -1;
    // Where the paused pipeline stands prerolled; -1: unknown.
    int64_t cuedNs_ GUARDED_BY(workMutex_) = -1;
    double cuedRate_ GUARDED_BY(workMutex_) = 1.0;
    int64_t cuedStopNs_ GUARDED_BY(workMutex_) = -1;
    // Where the armed loop starts each pass; -1: no loop.
    int64_t loopStartNs_ GUARDED_BY(workMutex_) = -1;
    // The next pass is queued; the seam has not come yet.
    bool loopTail_ GUARDED_BY(workMutex_) = false;
    // The seam came; the player's seek back is expected.
    bool loopSeamPassed_ GUARDED_BY(workMutex_) = false;

    // --- the event queue (any thread, eventMutex_) ---
    CMutex eventMutex_;
    std::condition_variable eventCv_;
    std::deque<Event> events_ GUARDED_BY(eventMutex_);
    // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT since the last run.
    bool completed_ GUARDED_BY(eventMutex_) = false;
    LONG completionCode_ GUARDED_BY(eventMutex_) = 0;
};

}  // namespace quartz
