#include "FilterGraph.h"

#include <gst/gst.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "MediaPipeline.h"
#include "PipelineClock.h"
#include "SourceFilter.h"
#include "SourceName.h"
#include "TlsTrust.h"

namespace quartz {
namespace {

// How long Render/Connect may take to learn the video's type: also the bound
// for a server that never answers and a file without video.
constexpr auto kBuildTimeout = std::chrono::seconds(5);
// How long a seek, or a start, waits for the pipeline's preroll.
constexpr auto kPrerollTimeout = std::chrono::seconds(5);
// The slack that a stream arriving at its own pace over the network gets
// against the network's unevenness (a key frame takes longer to arrive than
// its neighbours): each frame is shown this long after its time.
constexpr uint64_t kStreamLatencyNs = 500ull * 1000 * 1000;
// Slices in which GetEvent and WaitForCompletion wait, pumping the bus
// between them.
constexpr auto kEventSlice = std::chrono::milliseconds(50);
// The queue keeps the newest events when nobody polls.
constexpr size_t kMaxEvents = 256;
constexpr int64_t kUnitsToNs = 100;
constexpr LONG OATRUE_ = -1;
// After the seam of a loop, a seek back to the loop's start within so long of
// it is the player's answer to the EC_COMPLETE of the seam.
constexpr int64_t kLoopAnswerWindowNs = 500'000'000;
// How long the graph's thread sleeps when nothing wakes it: a bus message
// that came in the moment before it went to sleep waits at most so long.
constexpr auto kGraphThreadIdle = std::chrono::milliseconds(50);
constexpr auto kBusCatchUp = std::chrono::milliseconds(5);
constexpr LONG OAFALSE_ = 0;

class FilterEnumerator final : public IEnumFilters, public RefCounted {
public:
    explicit FilterEnumerator(std::vector<CComPtr<IBaseFilter>> filters, size_t position = 0)
        : filters_(std::move(filters)), position_(position) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
            *ppv = static_cast<IEnumFilters*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < filters_.size()) {
            out[n] = filters_[position_++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        position_ = std::min(filters_.size(), position_ + count);
        return position_ < filters_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) FilterEnumerator(filters_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~FilterEnumerator() override = default;
    std::vector<CComPtr<IBaseFilter>> filters_;
    size_t position_;
};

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
//     for one that ended its broadcast, and a channel that does not loop
//     would never come back: the end of a chunked stream counts as a loss,
//     and a broadcast that really ended costs the player's attempts to open
//     it again, which bring the picture back should it start again;
//   - a body without either ends, as HTTP defines it, when the connection
//     closes: a server that serves a whole file without its length ends it
//     so, and there is nothing else to go by. It stays an end (EC_COMPLETE):
//     a looping channel, the default, opens it again; one that does not loop
//     stops.
bool EndMeansLoss(MediaPipeline::HttpBody framing) {
    return framing == MediaPipeline::HttpBody::Chunked;
}

bool IsCompletion(LONG code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

}  // namespace

FilterGraph* FilterGraph::Create() {
    if (!MediaPipeline::EnsureGstInitialised()) return nullptr;
    return new (std::nothrow) FilterGraph();
}

FilterGraph::FilterGraph() {
    GstClock* system = gst_system_clock_obtain();
    clock_.Attach(new PipelineClock(system));
    gst_object_unref(system);
}

FilterGraph::~FilterGraph() { ReleaseAll(); }

void FilterGraph::TearDownBranch() {
    StopGraphThread();
    // The renderer stops first: no Receive of the delivery thread blocks after.
    ApplyStop();
    state_ = State_Stopped;
    if (pipeline_) pipeline_->Shutdown();
    if (builtSource_) {
        builtSource_->Video().StopDelivery();
        builtSource_->Video().DisconnectBoth();
        builtSource_->Video().SetSeamCallback(nullptr, nullptr);
        builtSource_->Release();
        builtSource_ = nullptr;
    }
    pipeline_.reset();
    live_ = false;
    networkLive_ = false;
}

void FilterGraph::ReleaseAll() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    TearDownBranch();
    // Filters keep no reference to the graph; they learn that it is gone.
    std::vector<FilterEntry> filters;
    filters.swap(filters_);
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        it->filter->JoinFilterGraph(nullptr, nullptr);
    filters.clear();
    clock_.Release();
}

int FilterGraph::CountPipelineElements(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return pipeline_ ? pipeline_->CountElements(text) : 0;
}

// --- IUnknown / IDispatch -------------------------------------------------------

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
        *ppv = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl || riid == IID_IDispatch)
        *ppv = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaSeeking)
        *ppv = static_cast<IMediaSeeking*>(&rendererSeeking_);
    else if (riid == IID_IMediaPosition)
        *ppv = static_cast<IMediaPosition*>(&rendererSeeking_);
    else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
        *ppv = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaEventSink)
        *ppv = static_cast<IMediaEventSink*>(this);
    else if (riid == IID_IQuartzGraph)
        *ppv = this;
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT FilterGraph::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo) *pctinfo = 0;
    return E_NOTIMPL;
}
HRESULT FilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) {
    return E_NOTIMPL;
}

// --- IFilterGraph -----------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    for (const FilterEntry& entry : filters_)
        if (entry.filter == pFilter) return E_INVALIDARG;
    std::u16string name = pName ? std::u16string(pName) : std::u16string();
    bool duplicate = false;
    auto taken = [this](const std::u16string& n) {
        for (const FilterEntry& entry : filters_)
            if (entry.name == n) return true;
        return false;
    };
    if (taken(name)) {
        duplicate = true;
        const std::u16string base = name;
        // As DirectShow names a second filter of the same name: " 0001" etc.
        for (int i = 1; taken(name); ++i) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, " %04d", i);
            name = base;
            for (const char* c = suffix; *c; ++c) name.push_back(static_cast<char16_t>(*c));
        }
    }
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
    if (FAILED(hr)) return hr;
    filters_.push_back(FilterEntry{CComPtr<IBaseFilter>(pFilter), name});
    pFilter->SetSyncSource(clock_);
    return duplicate ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    auto it = filters_.begin();
    while (it != filters_.end() && it->filter != pFilter) ++it;
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    bool inBranch = builtSource_ && static_cast<IBaseFilter*>(builtSource_) == pFilter;
    if (builtSource_ && !inBranch) {
        CComPtr<IPin> peer;
        if (SUCCEEDED(builtSource_->Video().ConnectedTo(&peer)) && peer) {
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                inBranch = info.pFilter == pFilter;
                info.pFilter->Release();
            }
        }
    }
    if (inBranch) TearDownBranch();
    CComPtr<IBaseFilter> filter = it->filter;
    filters_.erase(it);
    filter->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    std::vector<CComPtr<IBaseFilter>> filters;
    for (const FilterEntry& entry : filters_) filters.push_back(entry.filter);
    *ppEnum = new (std::nothrow) FilterEnumerator(std::move(filters));
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    for (const FilterEntry& entry : filters_) {
        if (entry.name == pName) {
            *ppFilter = entry.filter;
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    CComPtr<IBaseFilter> holder;
    if (SourceFilter* source = SourceOfPin(ppinOut)) {
        holder.Attach(source);
        return Connect(ppinOut, ppinIn);
    }
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT FilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    return ppin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    for (const FilterEntry& entry : filters_) entry.filter->SetSyncSource(clock_);
    return S_OK;
}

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
        std::lock_guard<std::mutex> lock(abortMutex_);
        if (aborted_) return E_ABORT;
        building_ = pipeline.get();
    }
    struct BuildingGuard {
        FilterGraph* graph;
        ~BuildingGuard() {
            std::lock_guard<std::mutex> lock(graph->abortMutex_);
            graph->building_ = nullptr;
        }
    } buildingGuard{this};
    HRESULT hr = source->Device()
                     ? pipeline->StartDevice(source->Device(), &VideoPin::WakeThunk, &source->Video())
                     : pipeline->Start(source->Uri(), withAudio, &VideoPin::WakeThunk,
                                       &source->Video());
    if (FAILED(hr)) return hr;
    const auto deadline = Clock::now() + kBuildTimeout;
    // A live source shows its type only while it runs (see FilterGraph.h).
    const bool live = pipeline->IsLive();
    if (live) hr = pipeline->SetPlaying();
    GstCaps* caps = nullptr;
    if (SUCCEEDED(hr)) hr = pipeline->WaitForVideoCaps(deadline, noVideoResult, &caps);
    // A live network source (RTSP) keeps receiving until Run, the frames
    // going nowhere but the newest waiting in the sink: starting it again
    // would mean a new session and a wait for the next key frame, and its
    // decoder waits for a key frame again. A device pauses instead.
    const bool networkLive = live && !source->Device();
    if (SUCCEEDED(hr) && live && !networkLive) {
        // Stopped until Run: what was captured meanwhile is dropped.
        hr = pipeline->SetPaused();
        if (FAILED(hr)) gst_caps_unref(caps);
        pipeline->DropQueuedSamples();
    }
    if (SUCCEEDED(hr)) hr = source->Video().ConnectRenderer(target, caps);
    if (SUCCEEDED(hr)) {
        // Position and duration are known once the first frame is decoded;
        // a source that is slow to get there still counts as connected.
        const HRESULT preroll = pipeline->WaitForPreroll(deadline);
        if (FAILED(preroll) && preroll != VFW_E_TIMEOUT) {
            source->Video().DisconnectBoth();
            hr = preroll;
        }
    }
    if (FAILED(hr)) {
        pipeline->Shutdown();
        // An https server whose certificate is refused shows only as a
        // source that could not deliver; say what it was.
        {
            std::lock_guard<std::mutex> lock(abortMutex_);
            if (aborted_) return E_ABORT;
        }
        if (hr == VFW_E_CANNOT_LOAD_SOURCE_FILTER && !source->Device() &&
            ServerCertificateUntrusted(source->Uri()))
            hr = CERT_E_UNTRUSTEDROOT;
        return hr;
    }
    pipeline->TakeErrors();
    pipeline_ = std::move(pipeline);
    builtSource_ = source;
    builtSource_->AddRef();
    live_ = live;
    networkLive_ = networkLive;
    seekable_ = !live_ && pipeline_->QuerySeekable();
    int64_t knownDuration = 0;
    // A demuxer may call itself seekable over a source that is not (MPEG-TS
    // does): the source's own answer decides.
    liveStream_ = live_ ||
                  (!pipeline_->QueryDuration(&knownDuration) && !pipeline_->QuerySourceSeekable());
    if (liveStream_) seekable_ = false;
    // A live source brings its own latency (its jitter buffer); a stream
    // read at its server's pace has none unless it is given one.
    if (liveStream_ && !live_) pipeline_->SetLatency(kStreamLatencyNs);
    durationKnown_ = false;
    lastPositionNs_ = 0;
    pipelineRate_ = 1.0;
    pipelineStopNs_ = -1;
    {
        // The open has prerolled at the start: a start that seeks there
        // finds the frame cued already.
        std::lock_guard<std::mutex> work(workMutex_);
        cuedNs_ = 0;
        cuedRate_ = 1.0;
        cuedStopNs_ = -1;
        answerNs_ = -1;
        loopStartNs_ = -1;
    }
    for (const FilterEntry& entry : filters_) entry.filter->SetSyncSource(clock_);
    pausedRunningNs_ = 0;
    builtSource_->Video().SetSeamCallback(&FilterGraph::PassBoundaryThunk, this);
    // A live source's end of stream means that it went away: a device was
    // unplugged, or the connection to a live server ended (GStreamer's RTSP
    // source ends its stream when the server closes or vanishes).
    if (live_)
        builtSource_->Video().SetLiveEndSink(this, networkLive_ ? EC_ERRORABORT : EC_DEVICE_LOST,
                                             networkLive_ ? VFW_E_CANNOT_LOAD_SOURCE_FILTER : 0);
    else if (liveStream_ && EndMeansLoss(pipeline_->HttpBodyFraming()))
        builtSource_->Video().SetLiveEndSink(this, EC_ERRORABORT, VFW_E_CANNOT_LOAD_SOURCE_FILTER,
                                             /*cues=*/true);
    else
        builtSource_->Video().SetLiveEndSink(nullptr);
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
    return S_OK;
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
    std::lock_guard<std::mutex> lock(abortMutex_);
    aborted_ = true;
    if (building_) building_->AbortWaits();
    return S_OK;
}
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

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

// --- The graph's thread ------------------------------------------------------------

void FilterGraph::StartGraphThread() {
    if (graphThread_.joinable() || !pipeline_) return;
    {
        std::lock_guard<std::mutex> work(workMutex_);
        quit_ = false;
        busWake_ = true;  // whatever the build left on the bus
        commands_.clear();
    }
    pipeline_->SetBusWake(&FilterGraph::BusWakeThunk, this);
    graphThread_ = std::thread(&FilterGraph::GraphThreadLoop, this);
}

void FilterGraph::StopGraphThread() {
    if (!graphThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> work(workMutex_);
        quit_ = true;
        commands_.clear();
        workCv_.notify_all();
    }
    // A preroll wait in progress ends now rather than at its time-out.
    if (pipeline_) pipeline_->AbortWaits();
    graphThread_.join();
    if (pipeline_) pipeline_->SetBusWake(nullptr, nullptr);
    std::lock_guard<std::mutex> work(workMutex_);
    busy_ = false;
    answerNs_ = -1;
}

void FilterGraph::BusWakeThunk(void* self) {
    auto* graph = static_cast<FilterGraph*>(self);
    std::lock_guard<std::mutex> work(graph->workMutex_);
    graph->busWake_ = true;
    graph->workCv_.notify_all();
}

void FilterGraph::GraphThreadLoop() {
    std::unique_lock<std::mutex> work(workMutex_);
    while (!quit_) {
        if (commands_.empty() && !busWake_) {
            workCv_.wait_for(work, kGraphThreadIdle,
                             [this] { return quit_ || busWake_ || !commands_.empty(); });
            if (quit_) break;
        }
        const bool woken = busWake_;
        busWake_ = false;
        bool haveCommand = !commands_.empty();
        Command command{};
        if (haveCommand) {
            command = commands_.front();
            commands_.pop_front();
            busy_ = true;
        }
        work.unlock();
        {
            std::lock_guard<std::mutex> pipe(pipeMutex_);
            // The message that woke this thread may be a moment behind its
            // wake-up call on its way into the bus; a command goes first.
            PumpPipeline(woken && !haveCommand ? kBusCatchUp : Clock::duration::zero());
            if (haveCommand) Execute(command);
        }
        work.lock();
        if (haveCommand) {
            busy_ = false;
            // Everything asked for is done: the pipeline answers again.
            if (commands_.empty()) answerNs_ = -1;
            workCv_.notify_all();
        }
    }
}

void FilterGraph::Execute(const Command& command) {
    switch (command.kind) {
    case Command::Kind::Run: {
        const HRESULT hr = ApplyRun();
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

HRESULT FilterGraph::ApplyRun() {
    if (pipelineState_ == State_Running) return S_OK;
    if (pipeline_) {
        // PLAYING from a prerolled pipeline happens in this call, so the base
        // time read next is the one the appsink synchronises on.
        pipeline_->WaitForPreroll(Clock::now() + kPrerollTimeout);
        const HRESULT hr = pipeline_->SetPlaying();
        if (FAILED(hr)) {
            PumpPipeline();
            return hr;
        }
        runStart_ = static_cast<REFERENCE_TIME>(pipeline_->BaseTime() / kUnitsToNs);
        std::lock_guard<std::mutex> work(workMutex_);
        cuedNs_ = -1;
    } else {
        clock_->GetTime(&runStart_);
    }
    SetFilterStates(State_Running, runStart_);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Running);
    pipelineState_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::ApplyPause() {
    // A live graph cannot cue a frame: its pause is never complete.
    const HRESULT paused = live_ ? S_FALSE : S_OK;
    if (pipelineState_ == State_Paused) return paused;
    if (live_) pausedRunningNs_ = RunningTimeNs();
    if (liveStream_ && !live_) CurrentPositionNs();
    if (pipeline_ && live_) {
        pipeline_->SetPaused();
    } else if (pipeline_ && pipelineState_ == State_Running) {
        pipeline_->SetPaused();
        std::lock_guard<std::mutex> work(workMutex_);
        cuedNs_ = -1;  // it prerolls again wherever it stopped
    }
    SetFilterStates(State_Paused, 0);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Paused);
    pipelineState_ = State_Paused;
    return paused;
}

void FilterGraph::ApplyStop() {
    if (pipelineState_ == State_Stopped) return;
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
        std::lock_guard<std::mutex> work(workMutex_);
        cuedNs_ = -1;
    }
    if (pipeline_ && live_) pipeline_->DropQueuedSamples();
    pipelineState_ = State_Stopped;
}

void FilterGraph::ApplySeek(const Command& command) {
    if (!pipeline_ || !builtSource_) return;
    VideoPin& video = builtSource_->Video();
    const bool wasRunning = pipelineState_ == State_Running;
    if (wasRunning) {
        // As DirectShow's graph manager seeks a running graph: pause, flush,
        // seek, and run again with a new start time.
        pipeline_->SetPaused();
        SetFilterStates(State_Paused, 0);
        video.SetMode(VideoPin::Mode::Paused);
        pipelineState_ = State_Paused;
    }
    video.StartFlush();
    HRESULT hr = pipeline_->Seek(command.rate, command.start, command.stop,
                                 Clock::now() + kPrerollTimeout, command.segment);
    if (hr == E_FAIL && command.segment) {
        // A source that refuses segment seeks loops as before: drained at
        // each end, sought back by the player.
        {
            std::lock_guard<std::mutex> work(workMutex_);
            loopStartNs_ = -1;
        }
        hr = pipeline_->Seek(command.rate, command.start, command.stop,
                             Clock::now() + kPrerollTimeout, false);
    }
    video.FinishFlush();
    pipelineRate_ = command.rate;
    pipelineStopNs_ = command.stop;
    {
        std::lock_guard<std::mutex> work(workMutex_);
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

HRESULT FilterGraph::RequestState(FILTER_STATE state) {
    if (!pipeline_ || !graphThread_.joinable()) {
        // No branch: the filters change state at once.
        HRESULT hr = S_OK;
        if (state == State_Running) {
            std::lock_guard<std::mutex> lock(eventMutex_);
            completed_ = false;
        }
        if (state == State_Running)
            hr = ApplyRun();
        else if (state == State_Paused)
            hr = ApplyPause();
        else
            ApplyStop();
        if (SUCCEEDED(hr)) state_ = state;
        return hr;
    }
    if (state == state_) return S_OK;
    const FILTER_STATE was = state_;
    bool endOfPass = false;
    {
        std::lock_guard<std::mutex> work(workMutex_);
        endOfPass = loopTail_ || loopSeamPassed_;
    }
    int64_t answer = -1;
    if (was == State_Running && state != State_Running)
        answer = endOfPass ? PassEndNs() : CurrentPositionNs();
    if (state == State_Running) {
        std::lock_guard<std::mutex> lock(eventMutex_);
        completed_ = false;
    }
    state_ = state;
    // A pause or a stop while the graph's thread has nothing to do is quick
    // (nothing waits): done here, so it has happened when the call returns.
    std::unique_lock<std::mutex> pipe(pipeMutex_, std::defer_lock);
    bool inline_ = false;
    if (state != State_Running && !endOfPass && pipe.try_lock()) {
        std::lock_guard<std::mutex> work(workMutex_);
        inline_ = commands_.empty() && !busy_;
    }
    if (inline_) {
        if (state == State_Paused)
            ApplyPause();
        else
            ApplyStop();
        std::lock_guard<std::mutex> work(workMutex_);
        if (answer >= 0) answerNs_ = answer;
        return S_OK;
    }
    if (pipe.owns_lock()) pipe.unlock();
    std::lock_guard<std::mutex> work(workMutex_);
    Command command{};
    command.kind = state == State_Running  ? Command::Kind::Run
                   : state == State_Paused ? Command::Kind::Pause
                                           : Command::Kind::Stop;
    commands_.push_back(command);
    if (answer >= 0) answerNs_ = answer;
    if (endOfPass && state != State_Running) {
        // The stop (or pause) answers the seam of a loop that is no longer
        // wanted: the next pass is queued already, so the graph goes to the
        // end instead, where a drained stream would have left it.
        Command toEnd{};
        toEnd.kind = Command::Kind::Seek;
        toEnd.rate = rate_;
        toEnd.start = answer;
        toEnd.stop = stopNs_;
        commands_.push_back(toEnd);
        loopStartNs_ = -1;
        loopTail_ = false;
        loopSeamPassed_ = false;
    }
    workCv_.notify_all();
    return S_OK;
}

void FilterGraph::RequestSeek(double rate, int64_t start, int64_t stop, int64_t loopStart) {
    std::lock_guard<std::mutex> work(workMutex_);
    // Only the last of several seeks in a row matters.
    while (!commands_.empty() && commands_.back().kind == Command::Kind::Seek)
        commands_.pop_back();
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
}

int64_t FilterGraph::PassEndNs() {
    int64_t end = stopNs_;
    if (end < 0 && !DurationNs(&end)) end = CurrentPositionNs();
    return end;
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
    std::unique_lock<std::mutex> work(workMutex_);
    const auto idle = [this] { return commands_.empty() && !busy_; };
    if (msTimeout < 0)
        workCv_.wait(work, idle);
    else if (msTimeout > 0)
        workCv_.wait_for(work, std::chrono::milliseconds(msTimeout), idle);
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

// --- Seeking ---------------------------------------------------------------------------

int64_t FilterGraph::RunningTimeNs() {
    if (pipelineState_ != State_Running || !pipeline_ || !pipeline_->PipelineClock())
        return pausedRunningNs_;
    const GstClockTime now = gst_clock_get_time(pipeline_->PipelineClock());
    const uint64_t base = pipeline_->BaseTime();
    return now > base ? static_cast<int64_t>(now - base) : 0;
}

int64_t FilterGraph::CurrentPositionNs() {
    {
        // What was asked for and is not done yet is the answer.
        std::lock_guard<std::mutex> work(workMutex_);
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
    if (pipeline_ && pipeline_->QueryPosition(&ns)) lastPositionNs_ = ns;
    return lastPositionNs_;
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
    *pDuration = ns / kUnitsToNs;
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
    *pStop = ns / kUnitsToNs;
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pCurrent = CurrentPositionNs() / kUnitsToNs;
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

HRESULT FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                  DWORD dwStopFlags) {
    const DWORD currentHow = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (currentHow == AM_SEEKING_NoPositioning && stopHow == AM_SEEKING_NoPositioning)
        return S_OK;
    if ((currentHow != AM_SEEKING_NoPositioning && !pCurrent) ||
        (stopHow != AM_SEEKING_NoPositioning && !pStop))
        return E_POINTER;
    if (currentHow == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (!pipeline_ || live_) return E_NOTIMPL;

    constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / kUnitsToNs;
    auto clampUnits = [kMaxUnits](LONGLONG v) { return std::max<LONGLONG>(0, std::min(v, kMaxUnits)); };
    const int64_t current = CurrentPositionNs();
    int64_t target = current;
    if (currentHow == AM_SEEKING_AbsolutePositioning)
        target = clampUnits(*pCurrent) * kUnitsToNs;
    else if (currentHow == AM_SEEKING_RelativePositioning)
        target = clampUnits(current / kUnitsToNs + *pCurrent) * kUnitsToNs;

    int64_t stop = stopNs_;
    if (stopHow == AM_SEEKING_AbsolutePositioning) {
        stop = clampUnits(*pStop) * kUnitsToNs;
    } else if (stopHow == AM_SEEKING_RelativePositioning) {
        int64_t end = stopNs_;
        if (end < 0) DurationNs(&end);
        stop = clampUnits(end / kUnitsToNs + *pStop) * kUnitsToNs;
    } else if (stopHow == AM_SEEKING_IncrementalPositioning) {
        stop = clampUnits(target / kUnitsToNs + *pStop) * kUnitsToNs;
    }

    if (liveStream_) return E_NOTIMPL;
    if (!seekable_) return E_FAIL;
    bool afterEnd = false;
    {
        std::lock_guard<std::mutex> events(eventMutex_);
        afterEnd = completed_ && completionCode_ == EC_COMPLETE;
    }
    const bool plainForward = rate_ > 0 && stopHow == AM_SEEKING_NoPositioning;
    bool answered = false;   // the seek back of a loop whose pass is queued already
    bool armed = false;      // the loop starts here
    bool cheap = false;      // the paused graph stands there already
    {
        std::lock_guard<std::mutex> work(workMutex_);
        const bool sameLoop = plainForward && state_ == State_Running && loopStartNs_ >= 0 &&
                              target == loopStartNs_;
        answered = sameLoop && (loopTail_ || (loopSeamPassed_ &&
                                              current - target < kLoopAnswerWindowNs));
        armed = plainForward && state_ == State_Running && pipeline_->CanQueueSegments() &&
                ((afterEnd && target < current) || sameLoop);
        cheap = rate_ > 0 && state_ != State_Running && commands_.empty() && !busy_ &&
                cuedNs_ >= 0 && cuedNs_ == target && cuedRate_ == rate_ && cuedStopNs_ == stop;
        if (answered) loopSeamPassed_ = false;
    }
    if (!answered && !cheap) {
        // Backwards, the segment runs from the start of the media to the target.
        if (rate_ > 0)
            RequestSeek(rate_, target, stop, armed ? target : -1);
        else
            RequestSeek(rate_, 0, target, -1);
    }
    {
        std::lock_guard<std::mutex> events(eventMutex_);
        completed_ = false;
    }
    if (stopHow != AM_SEEKING_NoPositioning) stopNs_ = stop;
    if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) *pCurrent = target / kUnitsToNs;
    if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = stop / kUnitsToNs;
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (pCurrent) *pCurrent = CurrentPositionNs() / kUnitsToNs;
    if (pStop) {
        int64_t stop = stopNs_;
        if (live_)
            stop = 0;
        else if (stop < 0)
            DurationNs(&stop);
        *pStop = stop / kUnitsToNs;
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
    if (pLatest) *pLatest = duration / kUnitsToNs;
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
        std::lock_guard<std::mutex> work(workMutex_);
        loopStart = loopStartNs_;
    }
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
    if (!plength) return E_POINTER;
    LONGLONG units = 0;
    const HRESULT hr = GetDuration(&units);
    *plength = static_cast<double>(units) / 1e7;
    return hr;
}

HRESULT FilterGraph::put_CurrentPosition(REFTIME llTime) {
    LONGLONG units = static_cast<LONGLONG>(llTime * 1e7);
    return SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT FilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG units = 0;
    const HRESULT hr = GetCurrentPosition(&units);
    *pllTime = static_cast<double>(units) / 1e7;
    return hr;
}

HRESULT FilterGraph::get_StopTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG units = 0;
    const HRESULT hr = GetStopPosition(&units);
    *pllTime = static_cast<double>(units) / 1e7;
    return hr;
}

HRESULT FilterGraph::put_StopTime(REFTIME llTime) {
    LONGLONG units = static_cast<LONGLONG>(llTime * 1e7);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &units, AM_SEEKING_AbsolutePositioning);
}

HRESULT FilterGraph::get_PrerollTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    *pllTime = 0;
    return S_OK;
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

HRESULT FilterGraph::CanSeekBackward(LONG* pCanSeekBackward) { return CanSeekForward(pCanSeekBackward); }

// --- Events -----------------------------------------------------------------------------------

void FilterGraph::PushEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> lock(eventMutex_);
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
        int64_t loopStart = -1;
        {
            std::lock_guard<std::mutex> work(workMutex_);
            loopStart = loopStartNs_;
            if (loopStart >= 0) loopTail_ = true;
        }
        if (loopStart >= 0) {
            // The source has read the end of the pass; its last frames are
            // still on their way. The next pass goes in behind them.
            if (FAILED(pipeline_->QueueSegment(pipelineRate_, loopStart, pipelineStopNs_, true))) {
                {
                    std::lock_guard<std::mutex> work(workMutex_);
                    loopTail_ = false;
                    loopStartNs_ = -1;
                }
                // The source cannot follow on: the stream ends here as an
                // ordinary one, and the player's seek back loops as before.
                pipeline_->EndVideoStream();
            }
        } else {
            // The loop was given up while this segment played: end the
            // stream as an ordinary one ends.
            int64_t end = pipelineStopNs_;
            if (end < 0 && !pipeline_->QueryDuration(&end)) end = 0;
            if (FAILED(pipeline_->QueueSegment(pipelineRate_, end, pipelineStopNs_, false)))
                pipeline_->EndVideoStream();
        }
    }
    if (pipelineState_ == State_Running) {
        // GStreamer may choose a new base time on its own (a lost preroll
        // while playing); the renderer must schedule on the same one.
        const REFERENCE_TIME base = static_cast<REFERENCE_TIME>(pipeline_->BaseTime() / kUnitsToNs);
        if (base != runStart_) {
            runStart_ = base;
            SetFilterStates(State_Paused, 0);
            SetFilterStates(State_Running, runStart_);
        }
    }
}

void FilterGraph::PumpWithoutGraphThread() {
    std::lock_guard<std::recursive_mutex> api(apiMutex_);
    if (graphThread_.joinable()) return;
    std::lock_guard<std::mutex> pipe(pipeMutex_);
    PumpPipeline();
}

void FilterGraph::PassBoundaryThunk(void* self) { static_cast<FilterGraph*>(self)->OnPassBoundary(); }

void FilterGraph::OnPassBoundary() {
    {
        std::lock_guard<std::mutex> work(workMutex_);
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
    std::unique_lock<std::mutex> lock(eventMutex_);
    while (events_.empty() && msTimeout != 0) {
        const auto now = Clock::now();
        if (!forever && now >= deadline) break;
        const auto until = forever ? now + kEventSlice : std::min(deadline, now + kEventSlice);
        eventCv_.wait_until(lock, until, [this] { return !events_.empty(); });
        if (!events_.empty()) break;
        lock.unlock();
        PumpWithoutGraphThread();
        lock.lock();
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
        std::unique_lock<std::mutex> lock(eventMutex_);
        if (completed_) {
            *pEvCode = completionCode_;
            return S_OK;
        }
        const auto now = Clock::now();
        if (!forever && now >= deadline) return E_ABORT;
        const auto until = forever ? now + kEventSlice : std::min(deadline, now + kEventSlice);
        eventCv_.wait_until(lock, until, [this] { return completed_; });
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
    PushEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

}  // namespace quartz
