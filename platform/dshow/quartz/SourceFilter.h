// SourceFilter: what AddSourceFilter gives for a file or an URL, and what a
// capture device's moniker binds to. It holds the URI (or the GStreamer
// device), shows one output pin ("Output" for a file or URL, "Capture" for a
// device), and owns the internal pin (VideoPin) through which the graph
// feeds the renderer once Render or Connect has built the decode branch.
// Demuxing, decoding and capturing happen in the graph's GStreamer pipeline,
// not in filters of their own.
//
// Threads: host thread, except VideoPin's delivery thread (see VideoPin.h).
#pragma once

#include <string>

#include "ComObject.h"
#include "VideoPin.h"

typedef struct _GstDevice GstDevice;

namespace quartz {

class SourceFilter;

// The source's "Output" pin. Its references are the filter's.
class SourceOutputPin final : public IPin {
public:
    explicit SourceOutputPin(SourceFilter* owner) : owner_(owner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Connect asks the filter's graph to connect this pin (IGraphBuilder::Connect).
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }

private:
    SourceFilter* owner_;
};

class SourceFilter final : public IBaseFilter, public RefCounted {
public:
    SourceFilter(std::string uri, std::u16string displayName);
    // A capture device's filter (takes a reference to the device).
    SourceFilter(GstDevice* device, std::u16string displayName);

    const std::string& Uri() const { return uri_; }
    // The capture device, or null for a file or an URL.
    GstDevice* Device() const { return device_.get(); }
    const char16_t* OutputPinName() const;
    const std::u16string& DisplayName() const { return displayName_; }
    SourceOutputPin& Output() { return output_; }
    VideoPin& Video() { return video_; }
    // The graph the filter was added to (not owning), or null.
    IFilterGraph* Graph() const { return graph_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS
    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    // IMediaFilter: the state is recorded; the graph drives the pipeline.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;

private:
    ~SourceFilter() override;

    const std::string uri_;
    const GstRef<GstDevice> device_;
    const std::u16string displayName_;
    SourceOutputPin output_{this};
    VideoPin video_{this};
    IFilterGraph* graph_ = nullptr;  // not owning, as DirectShow filters keep their graph
    std::u16string name_;
    FILTER_STATE state_ = State_Stopped;
    CComPtr<IReferenceClock> clock_;
};

// A snapshot enumerator over pins (IEnumPins).
class PinEnumerator final : public IEnumPins, public RefCounted {
public:
    explicit PinEnumerator(std::vector<CComPtr<IPin>> pins, size_t position = 0)
        : pins_(std::move(pins)), position_(position) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS
    HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override;

private:
    ~PinEnumerator() override = default;
    std::vector<CComPtr<IPin>> pins_;
    size_t position_;
};

}  // namespace quartz
