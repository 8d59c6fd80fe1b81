/*
 * Presents a media source, either a URI or a GStreamer capture device, to DirectShow callers as a
 * filter with one output pin. The pin is part of the filter and shares its reference count, and it
 * hands connection requests to the graph the filter has joined, so JoinFilterGraph has to come
 * before Connect. Stop, Pause and Run only record the state that GetState reports. PinEnumerator
 * walks a list of pins that it holds references to, which keeps the filter alive as long as the
 * enumerator is.
 */
#include "SourceFilter.h"

#include <gst/gst.h>

#include <new>
#include <string_view>

namespace quartz {
namespace {
constexpr WCHAR kOutputPinName[] = OLESTR("Output");
// DirectShow's capture filters name their capture pin so.
constexpr WCHAR kCapturePinName[] = OLESTR("Capture");
}  // namespace

// --- SourceOutputPin ----------------------------------------------------------

HRESULT SourceOutputPin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // The graph recognises its own source through the pin.
    if (riid == IID_IQuartzSourceFilter) {
        *ppv = owner_;
        // The pointer handed out is the filter's, so the reference is taken on the filter by name,
        // although the pin's own AddRef would reach the same count.
        owner_->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The pin has no count of its own: a client holding just the pin keeps the whole filter, and so
// the pin's memory, alive.
ULONG SourceOutputPin::AddRef() { return owner_->AddRef(); }
ULONG SourceOutputPin::Release() { return owner_->Release(); }

// The graph does the connecting, since it may have to find the way to the receiving pin. The media
// type is ignored, and a filter outside a graph cannot connect.
HRESULT SourceOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE*) {
    if (!pReceivePin) return E_POINTER;
    IFilterGraph* graph = owner_->Graph();
    if (!graph) return VFW_E_NOT_IN_GRAPH;
    CComPtr<IGraphBuilder> builder;
    if (FAILED(graph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder))))
        return E_UNEXPECTED;
    return builder->Connect(this, pReceivePin);
}

// This pin reports itself unconnected even after a successful Connect, because it keeps no record
// of a peer.
HRESULT SourceOutputPin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    *pPin = nullptr;
    return VFW_E_NOT_CONNECTED;
}

HRESULT SourceOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    // Cleared even though the call fails, so that a caller who frees the type regardless finds no
    // stray pointers in it.
    if (!pmt) return E_POINTER;
    *pmt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
}

HRESULT SourceOutputPin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = owner_;
    // The caller owns this reference and must release pFilter, or the filter never goes away.
    owner_->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    CopyWide(pInfo->achName, MAX_PIN_NAME, owner_->OutputPinName());
    return S_OK;
}

HRESULT SourceOutputPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT SourceOutputPin::QueryId(LPWSTR* Id) {
    // The id is the pin's name, which is what FindPin compares against; the caller frees the copy
    // with CoTaskMemFree.
    if (!Id) return E_POINTER;
    *Id = CoTaskWideCopy(owner_->OutputPinName());
    return *Id ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
}

// --- SourceFilter -------------------------------------------------------------

SourceFilter::SourceFilter(std::string uri, std::u16string displayName)
    : uri_(std::move(uri)), displayName_(std::move(displayName)) {}

// Takes its own reference to the device, so the caller keeps and releases its own. A set device_
// is also what marks the filter as a capture source.
SourceFilter::SourceFilter(GstDevice* device, std::u16string displayName)
    : device_(NewRef(device)), displayName_(std::move(displayName)) {}

SourceFilter::~SourceFilter() {
    // The pin's delivery thread ends before the device goes.
    video_.StopDelivery();
    video_.DisconnectBoth();
}

const char16_t* SourceFilter::OutputPinName() const {
    return device_ ? kCapturePinName : kOutputPinName;
}

// The two pointers are not interchangeable: COM interfaces get the IBaseFilter base, while the
// private id gets the SourceFilter itself, ready for a plain cast by the graph.
HRESULT SourceFilter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter ||
        riid == IID_IBaseFilter) {
        *ppv = static_cast<IBaseFilter*>(this);
    } else if (riid == IID_IQuartzSourceFilter) {
        *ppv = this;
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT SourceFilter::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
}

HRESULT SourceFilter::Stop() {
    state_ = State_Stopped;
    return S_OK;
}
HRESULT SourceFilter::Pause() {
    state_ = State_Paused;
    return S_OK;
}
HRESULT SourceFilter::Run(REFERENCE_TIME) {
    state_ = State_Running;
    return S_OK;
}
HRESULT SourceFilter::GetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    *State = state_;
    return S_OK;
}
HRESULT SourceFilter::SetSyncSource(IReferenceClock* pClock) {
    clock_ = pClock;
    return S_OK;
}
HRESULT SourceFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    *pClock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT SourceFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<CComPtr<IPin>> pins;
    // The list element takes a reference on the pin, and thereby on the filter.
    pins.emplace_back(&output_);
    *ppEnum = new (std::nothrow) PinEnumerator(std::move(pins));
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourceFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    // Compares the text exactly, case included, so a device source answers to "Capture" and a URI
    // source to "Output".
    if (std::u16string_view(Id) != OutputPinName()) return VFW_E_NOT_FOUND;
    *ppPin = &output_;
    output_.AddRef();
    return S_OK;
}

HRESULT SourceFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    CopyWide(pInfo->achName, MAX_FILTER_NAME, name_);
    pInfo->pGraph = graph_;
    // The caller must release pGraph; it is null while the filter is in no graph.
    if (graph_) graph_->AddRef();
    return S_OK;
}

// A null graph means the filter is leaving; Connect then fails with VFW_E_NOT_IN_GRAPH. A null
// name becomes an empty one.
HRESULT SourceFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    graph_ = pGraph;
    name_ = pName ? std::u16string(pName) : std::u16string();
    return S_OK;
}

HRESULT SourceFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// --- PinEnumerator ------------------------------------------------------------

HRESULT PinEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Hands out as many pins as are left, each with a reference for the caller. Asking for 2 from a
// list of 1 stores one pin, reports 1 and returns S_FALSE; the next call reports 0.
HRESULT PinEnumerator::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!ppPins) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cPins && position_ < pins_.size()) {
        ppPins[fetched] = pins_[position_++];
        ppPins[fetched]->AddRef();
        ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG cPins) {
    // Clamped to the end, so that Next never indexes past the list.
    position_ = std::min(pins_.size(), position_ + cPins);
    return position_ < pins_.size() ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new (std::nothrow) PinEnumerator(pins_, position_);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quartz
