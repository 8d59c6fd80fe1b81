// FilterGraph: the object (creation, teardown, QueryInterface) and the
// filter list (IFilterGraph). See FilterGraph.h for the map of the graph's
// sources.
#include "FilterGraph.h"

#include <gst/gst.h>

#include <cstdio>
#include <new>

#include "GstRef.h"
#include "MediaPipeline.h"
#include "PipelineClock.h"
#include "SourceFilter.h"

namespace quartz {
namespace {

// Walks a snapshot of the graph's filter list. The vector holds its own references, so a filter
// added to or removed from the graph later neither changes the walk nor leaves a dangling pointer;
// a caller sees such changes only through a new enumerator.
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
        // Each pointer handed out carries a reference for the caller to release. With three
        // filters, Next(2) gives two and S_OK; a second Next(2) gives one, sets fetched to 1 and
        // answers S_FALSE. Slots of out beyond the count fetched are left untouched.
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
    // The copy starts at this one's position and then moves on its own.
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

}  // namespace

// GStreamer has to be up before the constructor runs, since that obtains the system clock. A null
// result can also mean that memory ran out.
FilterGraph* FilterGraph::Create() {
    if (!MediaPipeline::EnsureGstInitialised()) return nullptr;
    return new (std::nothrow) FilterGraph();
}

// The clock exists before any pipeline does, so AddFilter can give it to filters at once. The
// GstRef drops the reference that the obtain call returned.
FilterGraph::FilterGraph() {
    // PipelineClock takes a reference of its own.
    clock_.Attach(new PipelineClock(GstRef<GstClock>(gst_system_clock_obtain()).get()));
}

FilterGraph::~FilterGraph() { ReleaseAll(); }

// Needs apiMutex_ held, and also works with no branch built. The filters stay in the graph's list;
// only the pipeline and its link to the source go.
void FilterGraph::TearDownBranch() {
    // Must come before pipeMutex_ is taken: this waits for a step under way, and a step takes that
    // mutex itself, so waiting with it held could deadlock.
    StopGraphThread();
    {
        // The graph's thread has ended: the host changes the state.
        CMutexLock pipe(pipeMutex_);
        // The renderer stops first: no Receive of the delivery thread blocks after.
        ApplyStop();
        // A segment end left over from this pipeline must not queue a pass on the next one.
        segmentDonePending_ = false;
    }
    state_ = State_Stopped;
    if (pipeline_) pipeline_->Shutdown();
    // The renderer outlives the branch: its clock goes on on the system's.
    if (clock_) clock_->Follow(GstRef<GstClock>(gst_system_clock_obtain()).get());
    if (builtSource_) {
        // Delivery ends before the pointer below is cleared and the pins part, because its thread
        // takes frames from the pipeline and sends them to the renderer.
        builtSource_->Video().StopDelivery();
        // This is a bare pointer to the pipeline that Notify reads from other threads, so it is
        // cleared before pipeline_ is destroyed.
        closeEndedBody_.store(nullptr, std::memory_order_release);
        builtSource_->Video().DisconnectBoth();
        // The source can outlive the graph through references held elsewhere, so it must not keep
        // a callback into it.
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
    // The list is emptied before the filters are told, so a call back into the graph on this
    // thread, which the recursive lock lets in, finds no half-released entries. They leave in the
    // reverse of the order they were added.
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
    // IUnknown always yields the IGraphBuilder base, as COM needs one identity pointer per object.
    // IDispatch is a base of several interfaces, so one path is picked. The seeking interfaces
    // come from a member that lives inside the graph, so the single AddRef below on the graph
    // covers them too.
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
    else if (riid == IID_IAMNetworkStatus)
        *ppv = static_cast<IAMNetworkStatus*>(this);
    else if (riid == IID_IMediaFilter || riid == IID_IPersist)
        *ppv = static_cast<IMediaFilter*>(this);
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
HRESULT FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// --- IFilterGraph -----------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // The same filter object is refused a second time, whatever its name; only different filters
    // sharing a name get a new one.
    for (const FilterEntry& entry : filters_)
        if (entry.filter == pFilter) return E_INVALIDARG;
    std::u16string name = pName ? std::u16string(pName) : std::u16string();
    bool duplicate = false;
    auto taken = [this](const std::u16string& n) {
        for (const FilterEntry& entry : filters_)
            if (entry.name == n) return true;
        return false;
    };
    // A null name counts as empty and takes part as well. Adding "Video" three times gives
    // "Video", "Video 0001" and "Video 0002".
    if (taken(name)) {
        duplicate = true;
        const std::u16string base = name;
        // As DirectShow names a second filter of the same name: " 0001" etc.
        for (int i = 1; taken(name); ++i) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, " %04d", i);
            // Starts again from the name asked for; otherwise the suffixes would pile up as "Video
            // 0001 0002".
            name = base;
            for (const char* c = suffix; *c; ++c) name.push_back(static_cast<char16_t>(*c));
        }
    }
    // The filter joins before it is listed, so one that refuses leaves the list as it was.
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
    if (FAILED(hr)) return hr;
    filters_.push_back(FilterEntry{CComPtr<IBaseFilter>(pFilter), name});
    pFilter->SetSyncSource(clock_);
    // The duplicate result is a success code: callers should test with SUCCEEDED, not compare with
    // S_OK.
    return duplicate ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    auto it = filters_.begin();
    while (it != filters_.end() && it->filter != pFilter) ++it;
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    // state_ is the state last asked for, so a stop still queued passes here; the teardown below
    // then ends the graph's work.
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    // A filter belongs to the branch if it is the built source or owns the pin connected to the
    // source's video pin. Removing any other filter leaves the pipeline standing.
    bool inBranch = builtSource_ && static_cast<IBaseFilter*>(builtSource_) == pFilter;
    if (builtSource_ && !inBranch) {
        CComPtr<IPin> peer;
        if (SUCCEEDED(builtSource_->Video().ConnectedTo(&peer)) && peer) {
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                inBranch = info.pFilter == pFilter;
                // QueryPinInfo returns the filter with a reference, which has to be given back.
                info.pFilter->Release();
            }
        }
    }
    if (inBranch) TearDownBranch();
    // Keeps the filter alive past the erase, as the entry may hold its last reference.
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
        // The match is exact, case included; a filter that AddFilter renamed is found only under
        // its new name.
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
    // A pin of one of the graph's sources needs a pipeline built behind it, so it goes through
    // Connect, and pmt is not used. Other pins are joined directly with the type given.
    if (SourceFilter* source = SourceOfPin(ppinOut)) {
        // SourceOfPin returns a reference; the holder releases it after Connect is done.
        holder.Attach(source);
        return Connect(ppinOut, ppinIn);
    }
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT FilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    // Only this pin is asked; the graph makes no call to the pin at the other end.
    return ppin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // Filters get this same clock when added, so this restores it for a filter that was given
    // another since.
    for (const FilterEntry& entry : filters_) entry.filter->SetSyncSource(clock_);
    return S_OK;
}

}  // namespace quartz
