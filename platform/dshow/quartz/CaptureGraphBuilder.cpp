/*
 * Connects a capture source to a renderer inside a filter graph the host supplies, and looks up
 * pins on a filter. SetFiltergraph must come before RenderStream, which adds either filter to the
 * graph if needed, picks free pins with FirstPin and leaves the connection itself to the graph.
 * FindPin uses the same search but needs no graph. Category and media type are only checked
 * against the accepted values; they do not influence which pin is chosen.
 */
#include "CaptureGraphBuilder.h"

#include <new>

#include "ComObject.h"

namespace quartz {
namespace {

// The first pin of the filter in that direction; with onlyFree, the first
// one not connected yet.
HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, bool onlyFree, int skip,
                 IPin** pin) {
    *pin = nullptr;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return VFW_E_NOT_FOUND;
    IPin* candidate = nullptr;
    while (pins->Next(1, &candidate, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        CComPtr<IPin> peer;
        // A failing ConnectedTo is what marks a pin as free. When it succeeds, the peer reference
        // it gave is dropped at the end of the pass.
        const bool match = SUCCEEDED(candidate->QueryDirection(&dir)) && dir == direction &&
                           (!onlyFree || FAILED(candidate->ConnectedTo(&peer)));
        // Only matching pins use up skip: with skip 1, the first match lowers it to 0 and is
        // released, and the second is returned. The reference from Next passes to the caller with
        // it.
        if (match && skip-- == 0) {
            *pin = candidate;
            return S_OK;
        }
        candidate->Release();
    }
    return VFW_E_NOT_FOUND;
}

bool InGraph(IBaseFilter* filter, IGraphBuilder* graph) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return false;
    const bool same = info.pGraph && info.pGraph == static_cast<IFilterGraph*>(graph);
    // QueryFilterInfo hands out a reference to the graph, which has to be given back whatever the
    // comparison found.
    if (info.pGraph) info.pGraph->Release();
    return same;
}

class CaptureGraphBuilder final : public ICaptureGraphBuilder2, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICaptureGraphBuilder2) {
            *ppv = static_cast<ICaptureGraphBuilder2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* pfg) override {
        if (!pfg) return E_POINTER;
        if (graph_) return E_UNEXPECTED;  // once per builder
        // The smart pointer takes its own reference here and gives it up when the builder is
        // destroyed.
        graph_ = pfg;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** ppfg) override {
        if (!ppfg) return E_POINTER;
        *ppfg = graph_;
        if (!graph_) return E_UNEXPECTED;
        graph_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter** ppf,
                                                IFileSinkFilter** ppSink) override {
        if (ppf) *ppf = nullptr;
        if (ppSink) *ppSink = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID*, const GUID*, IBaseFilter*, REFIID,
                                            void** ppint) override {
        if (ppint) *ppint = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE RenderStream(const GUID* pCategory, const GUID* pType,
                                           IUnknown* pSource, IBaseFilter* pfCompressor,
                                           IBaseFilter* pfRenderer) override {
        if (!graph_) return E_UNEXPECTED;
        if (!pSource) return E_POINTER;
        if (pCategory && *pCategory != PIN_CATEGORY_CAPTURE && *pCategory != PIN_CATEGORY_PREVIEW)
            return E_INVALIDARG;
        // Every capture filter of this library delivers video only.
        if (pType && *pType != MEDIATYPE_Video) return VFW_E_NOT_FOUND;
        if (pfCompressor || !pfRenderer) return E_NOTIMPL;

        CComPtr<IPin> output;
        // The source may be a pin or a filter. A pin is tried first and used as given, without
        // adding its filter to the graph; a filter goes through the search for its first free
        // output.
        HRESULT hr = pSource->QueryInterface(IID_IPin, reinterpret_cast<void**>(&output));
        if (FAILED(hr) || !output) {
            CComPtr<IBaseFilter> source;
            hr = pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&source));
            if (FAILED(hr) || !source) return E_NOINTERFACE;
            // Connect works on pins of filters that belong to the graph, so membership is settled
            // first; the check keeps a filter the host already added from being added twice.
            if (!InGraph(source, graph_)) {
                hr = graph_->AddFilter(source, u"Capture source");
                if (FAILED(hr)) return hr;
            }
            hr = FirstPin(source, PINDIR_OUTPUT, true, 0, &output);
            if (FAILED(hr)) return VFW_E_NOT_FOUND;
        }
        if (!InGraph(pfRenderer, graph_)) {
            hr = graph_->AddFilter(pfRenderer, u"Renderer");
            if (FAILED(hr)) return hr;
        }
        CComPtr<IPin> input;
        // A renderer with no unconnected input pin fails here, before Connect is tried.
        if (FAILED(FirstPin(pfRenderer, PINDIR_INPUT, true, 0, &input))) return VFW_E_NOT_FOUND;
        return graph_->Connect(output, input);
    }

    HRESULT STDMETHODCALLTYPE ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*,
                                            REFERENCE_TIME*, WORD, WORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR, LPOLESTR, int,
                                              IAMCopyCaptureFileProgress*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindPin(IUnknown* pSource, PIN_DIRECTION pindir,
                                      const GUID* pCategory, const GUID* pType, BOOL fUnconnected,
                                      int num, IPin** ppPin) override {
        if (!ppPin) return E_POINTER;
        *ppPin = nullptr;
        if (!pSource) return E_POINTER;
        if (pCategory && *pCategory != PIN_CATEGORY_CAPTURE && *pCategory != PIN_CATEGORY_PREVIEW)
            return E_FAIL;
        if (pType && *pType != MEDIATYPE_Video) return E_FAIL;
        CComPtr<IBaseFilter> filter;
        if (FAILED(pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) ||
            !filter)
            return E_NOINTERFACE;
        // num counts from zero among the pins that pass the direction and connection tests, so
        // with fUnconnected set, 0 is the first free pin. Running out of pins is reported as
        // E_FAIL, not as VFW_E_NOT_FOUND.
        return SUCCEEDED(FirstPin(filter, pindir, fUnconnected != FALSE, num, ppPin)) ? S_OK
                                                                                      : E_FAIL;
    }

private:
    ~CaptureGraphBuilder() override = default;
    CComPtr<IGraphBuilder> graph_;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* builder = new (std::nothrow) CaptureGraphBuilder();
    if (!builder) return E_OUTOFMEMORY;
    // The new object starts with one reference. A successful query makes it two and Release leaves
    // the caller's one; after a failed query *ppv is null and Release destroys the object.
    const HRESULT hr = builder->QueryInterface(riid, ppv);
    builder->Release();
    return hr;
}

}  // namespace quartz
