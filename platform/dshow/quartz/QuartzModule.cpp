// The in-process server: DllGetClassObject hands out the class factory of the
// filter graph manager. The capture graph builder and the system device
// enumerator are listed under this library by the COM runtime but are not
// served yet (CLASS_E_CLASSNOTAVAILABLE).
#include <initguid.h>

#include <standin/quartz_standin.h>

#include <new>

#include "ComObject.h"
#include "FilterGraph.h"

namespace quartz {
namespace {

class GraphClassFactory final : public IClassFactory, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        // Checked after the output is cleared, so a refused aggregation still leaves the caller
        // with a null pointer.
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        FilterGraph* graph = FilterGraph::Create();
        if (!graph) return E_FAIL;
        const HRESULT hr = graph->QueryInterface(riid, ppvObject);
        // Drops the reference held since creation. After a successful query the caller's own
        // reference keeps the graph alive; after a failed one this call gives up the only
        // reference taken here.
        graph->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ~GraphClassFactory() override = default;
};

}  // namespace
}  // namespace quartz

extern "C" WIN_STANDIN_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_FilterGraph) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) quartz::GraphClassFactory();
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // The same hand-over as in CreateInstance: only the reference taken by QueryInterface outlives
    // this function.
    factory->Release();
    return hr;
}

// Returns -1 for a null argument or for an object that is not this library's graph, so 0 can mean
// that no element was counted.
extern "C" WIN_STANDIN_API LONG StandInGraphElementCount(IUnknown* pGraph, const char* pszText) {
    if (!pGraph || !pszText) return -1;
    void* p = nullptr;
    // This query must succeed before the cast below: p is an untyped pointer, and the cast relies
    // on this interface ID yielding a FilterGraph pointer.
    if (FAILED(pGraph->QueryInterface(quartz::IID_IQuartzGraph, &p)) || !p) return -1;
    auto* graph = static_cast<quartz::FilterGraph*>(p);
    const LONG count = graph->CountPipelineElements(pszText);
    graph->Release();
    return count;
}
