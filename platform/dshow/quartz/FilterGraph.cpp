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

namespace quartz {
namespace {

// How long Render/Connect may take to learn the video's type: also the bound
// for a server that never answers and a file without video.
constexpr auto kBuildTimeout = std::chrono::seconds(5);
// How long a seek, or a start, waits for the pipeline's preroll.
constexpr auto kPrerollTimeout = std::chrono::seconds(5);
// Slices in which GetEvent and WaitForCompletion wait, pumping the bus
// between them.
constexpr auto kEventSlice = std::chrono::milliseconds(50);
// The queue keeps the newest events when nobody polls.
constexpr size_t kMaxEvents = 256;
constexpr int64_t kUnitsToNs = 100;
constexpr LONG OATRUE_ = -1;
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

void FilterGraph::ReleaseAll() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // The renderer stops first: no Receive of the delivery thread blocks after.
    StopGraph();
    if (pipeline_) pipeline_->Shutdown();
    if (builtSource_) {
        builtSource_->Video().StopDelivery();
        builtSource_->Video().DisconnectBoth();
        builtSource_->Release();
        builtSource_ = nullptr;
    }
    pipeline_.reset();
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
    if (inBranch) {
        pipeline_->Shutdown();
        builtSource_->Video().StopDelivery();
        builtSource_->Video().DisconnectBoth();
        builtSource_->Release();
        builtSource_ = nullptr;
        pipeline_.reset();
    }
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
    HRESULT hr = pipeline->Start(source->Uri(), withAudio, &VideoPin::WakeThunk, &source->Video());
    if (FAILED(hr)) return hr;
    const auto deadline = Clock::now() + kBuildTimeout;
    GstCaps* caps = nullptr;
    hr = pipeline->WaitForVideoCaps(deadline, noVideoResult, &caps);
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
        return hr;
    }
    pipeline->TakeErrors();
    pipeline_ = std::move(pipeline);
    builtSource_ = source;
    builtSource_->AddRef();
    seekable_ = pipeline_->QuerySeekable();
    durationKnown_ = false;
    lastPositionNs_ = 0;
    for (const FilterEntry& entry : filters_) entry.filter->SetSyncSource(clock_);
    builtSource_->Video().StartDelivery(pipeline_->AppSink());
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
HRESULT FilterGraph::Abort() { return S_OK; }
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

HRESULT FilterGraph::RunGraph() {
    if (state_ == State_Running) return S_OK;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        completed_ = false;
    }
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
    } else {
        clock_->GetTime(&runStart_);
    }
    SetFilterStates(State_Running, runStart_);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Running);
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::PauseGraph() {
    if (state_ == State_Paused) return S_OK;
    if (pipeline_) pipeline_->SetPaused();
    SetFilterStates(State_Paused, 0);
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Paused);
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::StopGraph() {
    if (state_ == State_Stopped) return S_OK;
    if (builtSource_) builtSource_->Video().SetMode(VideoPin::Mode::Stopped);
    // Stopping the renderer releases a Receive that waits in it.
    SetFilterStates(State_Stopped, 0);
    // PAUSED, not READY: the position stays and seeking keeps working.
    if (pipeline_ && state_ == State_Running) pipeline_->SetPaused();
    state_ = State_Stopped;
    return S_OK;
}

HRESULT FilterGraph::Run() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return RunGraph();
}

HRESULT FilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return PauseGraph();
}

HRESULT FilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    return StopGraph();
}

HRESULT FilterGraph::StopWhenReady() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // The frame at the position is cued already (the pipeline stays
    // prerolled), so this is the ordinary stop.
    return StopGraph();
}

HRESULT FilterGraph::GetState(LONG, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    *pfs = state_;
    return S_OK;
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

int64_t FilterGraph::CurrentPositionNs() {
    int64_t ns = 0;
    if (pipeline_ && pipeline_->QueryPosition(&ns)) lastPositionNs_ = ns;
    return lastPositionNs_;
}

bool FilterGraph::DurationNs(int64_t* ns) {
    if (!durationKnown_ && pipeline_) durationKnown_ = pipeline_->QueryDuration(&durationNs_);
    *ns = durationKnown_ ? durationNs_ : 0;
    return durationKnown_;
}

HRESULT FilterGraph::SeekPipeline(double rate, int64_t start, int64_t stop) {
    if (!pipeline_) return E_NOTIMPL;
    if (!seekable_) return E_FAIL;
    VideoPin& video = builtSource_->Video();
    const bool wasRunning = state_ == State_Running;
    if (wasRunning) {
        // As DirectShow's graph manager seeks a running graph: pause, flush,
        // seek, and run again with a new start time.
        pipeline_->SetPaused();
        SetFilterStates(State_Paused, 0);
        video.SetMode(VideoPin::Mode::Paused);
        state_ = State_Paused;
    }
    video.StartFlush();
    HRESULT hr = pipeline_->Seek(rate, start, stop, Clock::now() + kPrerollTimeout);
    video.FinishFlush();
    // A seek whose frame is slow to come has still happened.
    if (hr == VFW_E_TIMEOUT) hr = S_OK;
    if (SUCCEEDED(hr)) lastPositionNs_ = rate > 0 ? start : stop;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        completed_ = false;
    }
    if (wasRunning) RunGraph();
    return hr;
}

HRESULT FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    DWORD caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration |
                 AM_SEEKING_CanGetStopPos;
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
    int64_t ns = 0;
    const bool known = DurationNs(&ns);
    *pDuration = ns / kUnitsToNs;
    return known ? S_OK : E_FAIL;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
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
    if (!pipeline_) return E_NOTIMPL;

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

    // Backwards, the segment runs from the start of the media to the target.
    const HRESULT hr = rate_ > 0 ? SeekPipeline(rate_, target, stop) : SeekPipeline(rate_, 0, target);
    if (FAILED(hr)) return hr;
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
        if (stop < 0) DurationNs(&stop);
        *pStop = stop / kUnitsToNs;
    }
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    int64_t duration = 0;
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
    if (!pipeline_) {
        rate_ = dRate;
        return S_OK;
    }
    // A rate change is a flushing, accurate seek from the current position.
    const int64_t position = CurrentPositionNs();
    const HRESULT hr = dRate > 0 ? SeekPipeline(dRate, position, stopNs_)
                                 : SeekPipeline(dRate, 0, position);
    if (SUCCEEDED(hr)) rate_ = dRate;
    return hr;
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

void FilterGraph::PumpPipeline() {
    if (!pipeline_) return;
    const BusReport report = pipeline_->PumpBus();
    for (HRESULT hr : pipeline_->TakeErrors()) PushEvent(EC_ERRORABORT, hr, 0);
    if (report.durationChanged) durationKnown_ = false;
    if (state_ == State_Running) {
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

HRESULT FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent) *hEvent = 0;
    return E_NOTIMPL;
}

HRESULT FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                              LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> lock(apiMutex_);
        PumpPipeline();
    }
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
        {
            std::lock_guard<std::recursive_mutex> api(apiMutex_);
            PumpPipeline();
        }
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
            PumpPipeline();
        }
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
