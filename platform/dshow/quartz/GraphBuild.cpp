// FilterGraph, building: AddSourceFilter, Render and Connect, which start
// the pipeline of a source, wait for the video's type and connect the
// renderer (on the caller's thread), then set the graph up for the kind of
// source it is (file, network, live) and start the graph's thread.
#include "FilterGraph.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <urlmon.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Diagnostics.h"
#include "GstRef.h"
#include "MediaPipeline.h"
#include "SourceFilter.h"
#include "SourceName.h"
#include "TlsTrust.h"

namespace quartz {
namespace {

// How long Render/Connect may take to learn the video's type: also the bound
// for a server that never answers and a file without video.
constexpr auto kBuildTimeout = std::chrono::seconds(5);
// The slack that a stream arriving at its own pace over the network gets
// against the network's unevenness (a key frame takes longer to arrive than
// its neighbours): each frame is shown this long after its time.
constexpr uint64_t kStreamLatencyNs = 500ull * 1000 * 1000;

bool IsNetworkUri(const std::string& uri) {
    for (const char* scheme : {"http://", "https://", "rtsp://"})
        if (g_ascii_strncasecmp(uri.c_str(), scheme, std::strlen(scheme)) == 0) return true;
    return false;
}

// Whether the end of an HTTP stream that plays at its own pace (no length,
// no seeking: a broadcast) is the loss of its connection rather than its end:
//   - a body of a given length ends where the length says; a shorter one is
//     an error of the HTTP source already (libsoup reports the cut), which
//     reaches the player as EC_ERRORABORT;
//   - a chunked body ends with its last chunk, and a cut inside a chunk is an
//     error too; but libsoup 3.2 reads a connection that ends between two
//     chunks as the end of the body, and neither it nor GStreamer's HTTP
//     source tells whether the last chunk came. A server that goes away
//     between two writes (the usual way a streaming server dies) would pass
//     for one that ended its broadcast: the end of a chunked stream counts as
//     a loss;
//   - a body without either ends, as HTTP defines it, when the connection
//     closes, and a server that is killed ends it just so: nothing tells the
//     two apart. A stream that plays at its own pace is live, and a live
//     stream does not end by itself: its end is a loss too.
// Except a body that ended well before its last frame played: a whole file
// served without its length, as fast as it was read (a live stream's data
// arrives at the pace it plays, its last byte just before its last frame):
// that is an end (MediaPipeline::SourceCameWhole).
// A broadcast that really ended costs the player's attempts to open it again
// (one every two seconds), which bring the picture back should it start
// again.
bool EndMeansLoss(MediaPipeline::HttpBody framing) {
    return framing == MediaPipeline::HttpBody::Chunked ||
           framing == MediaPipeline::HttpBody::UntilClose;
}

}  // namespace

// --- IGraphBuilder ------------------------------------------------------------------

SourceFilter* FilterGraph::SourceOfPin(IPin* pin) {
    void* p = nullptr;
    if (!pin || FAILED(pin->QueryInterface(IID_IQuartzSourceFilter, &p)) || !p) return nullptr;
    return static_cast<SourceFilter*>(p);
}

HRESULT FilterGraph::FindFreeInputPin(IBaseFilter* exclude, IPin** pin) {
    *pin = nullptr;
    for (const FilterEntry& entry : filters_) {
        if (entry.filter == exclude) continue;
        CComPtr<IEnumPins> pins;
        if (SUCCEEDED(entry.filter->EnumPins(&pins)) && pins) {
            IPin* candidate = nullptr;
            while (pins->Next(1, &candidate, nullptr) == S_OK) {
                PIN_DIRECTION dir = PINDIR_OUTPUT;
                CComPtr<IPin> peer;
                const bool free = SUCCEEDED(candidate->QueryDirection(&dir)) &&
                                  dir == PINDIR_INPUT && FAILED(candidate->ConnectedTo(&peer));
                if (free) {
                    *pin = candidate;
                    return S_OK;
                }
                candidate->Release();
            }
        } else if (SUCCEEDED(entry.filter->FindPin(OLESTR("In"), pin)) && *pin) {
            return S_OK;
        }
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    CComPtr<IBaseFilter> source;
    source.Attach(SourceOfPin(ppinOut));
    if (source) {
        // The video alone: the sound is not even decoded.
        return BuildVideo(static_cast<SourceFilter*>(source.p), ppinIn, false,
                          VFW_E_CANNOT_CONNECT);
    }
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    return ppinOut->Connect(ppinIn, nullptr);
}

HRESULT FilterGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    CComPtr<IBaseFilter> source;
    source.Attach(SourceOfPin(ppinOut));
    CComPtr<IPin> target;
    if (!source) {
        // Another filter's output: straight into a free input pin.
        PIN_INFO info{};
        CComPtr<IBaseFilter> owner;
        if (SUCCEEDED(ppinOut->QueryPinInfo(&info))) owner.Attach(info.pFilter);
        if (FAILED(FindFreeInputPin(owner, &target))) return VFW_E_CANNOT_RENDER;
        return ppinOut->Connect(target, nullptr);
    }
    if (pipeline_) return VFW_E_ALREADY_CONNECTED;
    if (FAILED(FindFreeInputPin(source, &target))) return VFW_E_CANNOT_RENDER;
    return BuildVideo(static_cast<SourceFilter*>(source.p), target, true, VFW_E_CANNOT_RENDER);
}

HRESULT FilterGraph::BuildVideo(SourceFilter* source, IPin* target, bool withAudio,
                                HRESULT noVideoResult) {
    if (pipeline_) return VFW_E_ALREADY_CONNECTED;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    auto pipeline = std::make_unique<MediaPipeline>();
    {
        CMutexLock lock(abortMutex_);
        if (aborted_) return E_ABORT;
        building_ = pipeline.get();
    }
    struct BuildingGuard {
        FilterGraph* graph;
        ~BuildingGuard() {
            CMutexLock lock(graph->abortMutex_);
            graph->building_ = nullptr;
        }
    } buildingGuard{this};
    // What this build finds out is this build's detail only.
    ClearDetail();
    BuiltKind kind;
    HRESULT hr = StartPipeline(*pipeline, source, withAudio, &kind);
    if (FAILED(hr)) return hr;
    const auto deadline = Clock::now() + kBuildTimeout;
    GstRef<GstCaps> caps;
    hr = LearnVideoType(*pipeline, kind, deadline, noVideoResult, &caps);
    if (SUCCEEDED(hr)) hr = ConnectAndPreroll(*pipeline, source, target, std::move(caps), deadline);
    // A server that answered and sent, but not enough for a first picture
    // within the bound, was too slow (one that never answered stays a plain
    // time-out).
    if (hr == VFW_E_TIMEOUT && !source->Device() && pipeline->SourceSentData()) {
        std::fprintf(stderr,
                     "graph: the server sent too slowly for a first picture within %lld s\n",
                     static_cast<long long>(kBuildTimeout.count()));
        hr = INET_E_CONNECTION_TIMEOUT;
    }
    if (FAILED(hr)) {
        pipeline->Shutdown();
        // Data that no demuxer knows: the real graph manager finds no
        // filters to render (or connect) it with.
        if (hr == VFW_E_UNKNOWN_FILE_TYPE) {
            Diagnose(source->Uri(), "the data is not of a known media type");
            return noVideoResult;
        }
        return BuildFailure(source, *pipeline, hr);
    }
    pipeline->TakeErrors();
    AdoptPipeline(std::move(pipeline), source, kind);
    return S_OK;
}

HRESULT FilterGraph::StartPipeline(MediaPipeline& pipeline, SourceFilter* source, bool withAudio,
                                   BuiltKind* kind) {
    const HRESULT hr =
        source->Device()
            ? pipeline.StartDevice(source->Device(), &VideoPin::WakeThunk, &source->Video())
            : pipeline.Start(source->Uri(), withAudio, &VideoPin::WakeThunk, &source->Video());
    if (FAILED(hr)) return hr;
    // A live source shows its type only while it runs (see FilterGraph.h).
    kind->live = pipeline.IsLive();
    // A live network source (RTSP) keeps receiving until Run, the frames
    // going nowhere but the newest waiting in the sink: starting it again
    // would mean a new session and a wait for the next key frame, and its
    // decoder waits for a key frame again. A device pauses instead.
    kind->networkLive = kind->live && !source->Device();
    return S_OK;
}

HRESULT FilterGraph::LearnVideoType(MediaPipeline& pipeline, const BuiltKind& kind,
                                    Clock::time_point deadline, HRESULT noVideoResult,
                                    GstRef<GstCaps>* caps) {
    HRESULT hr = kind.live ? pipeline.SetPlaying() : S_OK;
    if (SUCCEEDED(hr)) hr = pipeline.WaitForVideoCaps(deadline, noVideoResult, caps);
    if (SUCCEEDED(hr) && kind.live && !kind.networkLive) {
        // Stopped until Run: what was captured meanwhile is dropped.
        hr = pipeline.SetPaused();
        pipeline.DropQueuedSamples();
    }
    return hr;
}

HRESULT FilterGraph::ConnectAndPreroll(MediaPipeline& pipeline, SourceFilter* source, IPin* target,
                                       GstRef<GstCaps> caps, Clock::time_point deadline) {
    const HRESULT hr = source->Video().ConnectRenderer(target, std::move(caps));
    if (FAILED(hr)) return hr;
    // Position and duration are known once the first frame is decoded; a
    // source that is slow to get there still counts as connected.
    HRESULT preroll = pipeline.WaitForPreroll(deadline);
    // A stream that begins with a gap (an MP4's empty edit) starts at its
    // first frame, as position 0 counts it: played from the demuxer's start
    // the picture would wait out the gap, the clock running meanwhile.
    if (SUCCEEDED(preroll) && pipeline.LeadInSkipped() && pipeline.QuerySeekable())
        preroll = pipeline.Seek(1.0, 0, -1, deadline);
    if (FAILED(preroll) && preroll != VFW_E_TIMEOUT) {
        source->Video().DisconnectBoth();
        return preroll;
    }
    return S_OK;
}

HRESULT FilterGraph::BuildFailure(SourceFilter* source, const MediaPipeline& pipeline, HRESULT hr) {
    {
        CMutexLock lock(abortMutex_);
        if (aborted_) return E_ABORT;
    }
    if (source->Device() || !IsNetworkUri(source->Uri())) return hr;
    // A network source that stopped, or never said what it was, without an
    // answer of its server: a connection of our own finds why (refused, a
    // name not known, a certificate refused, a server that does not speak
    // TLS, a time-out). An HTTP source may call a name that does not resolve
    // "not found".
    if (hr != VFW_E_CANNOT_LOAD_SOURCE_FILTER && hr != VFW_E_TIMEOUT && hr != VFW_E_NOT_FOUND)
        return hr;
    if (pipeline.HttpAnswered()) {
        // The server answered: the failure came after (a time-out of a slow
        // answer stays one).
        if (hr == VFW_E_TIMEOUT || hr == VFW_E_NOT_FOUND) return hr;
        Diagnose(source->Uri(), "the connection broke off during the server's answer");
        return INET_E_DOWNLOAD_FAILURE;
    }
    GstRef<GCancellable> cancel(g_cancellable_new());
    {
        CMutexLock lock(abortMutex_);
        if (aborted_) return E_ABORT;
        probe_ = cancel.get();
    }
    const ServerProbe probe = ProbeServer(source->Uri(), cancel.get());
    {
        CMutexLock lock(abortMutex_);
        probe_ = nullptr;
        if (aborted_) return E_ABORT;
    }
    if (FAILED(probe.hr)) {
        Diagnose(source->Uri(), probe.detail);
        return probe.hr;
    }
    if (hr == VFW_E_NOT_FOUND) return hr;
    // The server takes connections: it did not answer in time, or it closed
    // the connection before its answer.
    if (hr == VFW_E_TIMEOUT) {
        Diagnose(source->Uri(),
                 "the connection timed out after " +
                     std::to_string(
                         std::chrono::duration_cast<std::chrono::seconds>(kBuildTimeout).count()) +
                     " s");
        return INET_E_CONNECTION_TIMEOUT;
    }
    Diagnose(source->Uri(), "the server closed the connection without an answer");
    return INET_E_DOWNLOAD_FAILURE;
}

void FilterGraph::AdoptPipeline(std::unique_ptr<MediaPipeline> pipeline, SourceFilter* source,
                                const BuiltKind& kind) {
    pipeline_ = std::move(pipeline);
    builtSource_ = source;
    builtSource_->AddRef();
    live_ = kind.live;
    networkLive_ = kind.networkLive;
    seekable_ = !live_ && pipeline_->QuerySeekable();
    int64_t knownDuration = 0;
    // A demuxer may call itself seekable over a source that is not (MPEG-TS
    // does): the source's own answer decides.
    liveStream_ =
        live_ || (!pipeline_->QueryDuration(&knownDuration) && !pipeline_->QuerySourceSeekable());
    if (liveStream_) seekable_ = false;
    // A live source brings its own latency (its jitter buffer); a stream
    // read at its server's pace has none unless it is given one.
    if (liveStream_ && !live_) pipeline_->SetLatency(kStreamLatencyNs);
    durationKnown_ = false;
    lastPositionNs_ = 0;
    {
        // No graph's thread yet: the host sets the pipeline's state up.
        CMutexLock pipe(pipeMutex_);
        pipelineRate_ = 1.0;
        pipelineStopNs_ = -1;
    }
    {
        // The open has prerolled at the start: a start that seeks there
        // finds the frame cued already.
        CMutexLock work(workMutex_);
        cuedNs_ = 0;
        cuedRate_ = 1.0;
        cuedStopNs_ = -1;
        answerNs_ = -1;
        loopStartNs_ = -1;
    }
    for (const FilterEntry& entry : filters_) entry.filter->SetSyncSource(clock_);
    pausedRunningNs_ = 0;
    builtSource_->Video().SetSeamCallback(&FilterGraph::PassBoundaryThunk, this);
    RouteStreamEnd();
    builtSource_->Video().StartDelivery(pipeline_->AppSink());
    // A stream that plays at its own pace neither seeks nor waits for a
    // preroll: its state changes are quick and happen on the caller's
    // thread. Everything else changes state and seeks on the graph's thread.
    if (!liveStream_) StartGraphThread();
    // A live graph plays at its own rate only.
    if (live_) rate_ = 1.0;
    // A rate asked for before the branch existed.
    if (rate_ != 1.0) {
        const double rate = rate_;
        rate_ = 1.0;
        SetRate(rate);
    }
}

void FilterGraph::RouteStreamEnd() {
    VideoPin& video = builtSource_->Video();
    // A live source's end of stream means that it went away: a device was
    // unplugged, or the connection to a live server ended (GStreamer's RTSP
    // source ends its stream when the server closes or vanishes).
    if (live_)
        video.SetLiveEndSink(this, networkLive_ ? EC_ERRORABORT : EC_DEVICE_LOST,
                             networkLive_ ? VFW_E_CANNOT_LOAD_SOURCE_FILTER : 0);
    else if (liveStream_ && EndMeansLoss(pipeline_->HttpBodyFraming()))
        video.SetLiveEndSink(this, EC_ERRORABORT, VFW_E_CANNOT_LOAD_SOURCE_FILTER,
                             /*cues=*/true);
    else
        video.SetLiveEndSink(nullptr);
    closeEndedBody_.store(
        liveStream_ && !live_ && pipeline_->HttpBodyFraming() == MediaPipeline::HttpBody::UntilClose
            ? pipeline_.get()
            : nullptr,
        std::memory_order_release);
}

bool FilterGraph::EndedWhole() const {
    const MediaPipeline* pipeline = closeEndedBody_.load(std::memory_order_acquire);
    return pipeline && pipeline->SourceCameWhole(
                           std::chrono::nanoseconds(static_cast<int64_t>(kStreamLatencyNs)));
}

HRESULT FilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
    if (!lpcwstrFile) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    CComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &source);
    if (FAILED(hr)) return hr;
    CComPtr<IPin> output;
    hr = source->FindPin(OLESTR("Output"), &output);
    if (FAILED(hr)) return hr;
    return Render(output);
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                     IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (!lpcwstrFileName) return E_POINTER;
    std::string name;
    if (!WideToUtf8(lpcwstrFileName, &name)) return E_INVALIDARG;
    std::string uri;
    HRESULT hr = ResolveSourceName(name, &uri);
    if (FAILED(hr)) return hr;
    auto* source = new (std::nothrow) SourceFilter(uri, std::u16string(lpcwstrFileName));
    if (!source) return E_OUTOFMEMORY;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    hr = AddFilter(source, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *ppFilter = source;  // the creation reference passes to the caller
    return S_OK;
}

HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT FilterGraph::Abort() {
    // Not under apiMutex_: the build that is to give up holds it.
    CMutexLock lock(abortMutex_);
    aborted_ = true;
    if (building_) building_->AbortWaits();
    if (probe_) g_cancellable_cancel(probe_);
    return S_OK;
}
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

}  // namespace quartz
