// The in-process server: DllGetClassObject hands out the class factories of
// the filter graph manager, the capture graph builder and the system device
// enumerator. The stand-in calls for tests (virtual cameras, pipeline
// elements) are here too.
#include <initguid.h>

#include <errors.h>
#include <standin/quartz_standin.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "CaptureGraphBuilder.h"
#include "ComObject.h"
#include "DeviceEnumerator.h"
#include "Diagnostics.h"
#include "FilterGraph.h"
#include "MediaPipeline.h"
#include "VirtualCamera.h"

namespace quartz {
namespace {

using CreateFn = HRESULT (*)(REFIID riid, void** ppv);

// QueryInterface takes the caller's reference and Release drops the one from creation. If the
// interface is unknown, that Release leaves the graph without an owner, so a failed request leaks
// nothing.
HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
    FilterGraph* graph = FilterGraph::Create();
    if (!graph) return E_FAIL;
    const HRESULT hr = graph->QueryInterface(riid, ppv);
    graph->Release();
    return hr;
}

// One factory class serves all three class ids: the only thing that differs is the create function
// it is given, which builds the object and queries it for the interface asked for.
class ClassFactory final : public IClassFactory, public RefCounted {
public:
    explicit ClassFactory(CreateFn create) : create_(create) {}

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
        // An outer object would need the inner one to delegate its IUnknown, which the create
        // functions have no parameter for.
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        return create_(riid, ppvObject);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    // Private, so that a factory can only live on the heap and end through its reference count.
    ~ClassFactory() override = default;
    const CreateFn create_;
};

}  // namespace
}  // namespace quartz

extern "C" WIN_STANDIN_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class id is settled before anything is allocated, so an unknown class fails without a
    // factory to clean up.
    quartz::CreateFn create = nullptr;
    if (rclsid == CLSID_FilterGraph)
        create = &quartz::CreateFilterGraph;
    else if (rclsid == CLSID_CaptureGraphBuilder2)
        create = &quartz::CreateCaptureGraphBuilder;
    else if (rclsid == CLSID_SystemDeviceEnum)
        create = &quartz::CreateSystemDeviceEnum;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) quartz::ClassFactory(create);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // Drops the creation reference: on success the caller's remains, on failure the factory goes.
    factory->Release();
    return hr;
}

// Returns -1 for a null argument or a graph that is not this library's, which keeps those cases
// apart from a count of 0.
extern "C" WIN_STANDIN_API LONG StandInGraphElementCount(IUnknown* pGraph, const char* pszText) {
    if (!pGraph || !pszText) return -1;
    void* p = nullptr;
    if (FAILED(pGraph->QueryInterface(quartz::IID_IQuartzGraph, &p)) || !p) return -1;
    // The cast holds only as long as the graph answers this private interface id with a pointer to
    // the FilterGraph itself, not to one of its interface bases.
    auto* graph = static_cast<quartz::FilterGraph*>(p);
    const LONG count = graph->CountPipelineElements(pszText);
    graph->Release();
    return count;
}

extern "C" WIN_STANDIN_API int StandInAddVirtualCamera(const char* pszName) {
    // The camera calls may come before any graph exists, so each makes sure GStreamer is
    // initialised first.
    if (!quartz::MediaPipeline::EnsureGstInitialised()) return -1;
    return quartz::AddVirtualCamera(pszName);
}

extern "C" WIN_STANDIN_API BOOL StandInRemoveVirtualCamera(int iNumber) {
    if (!quartz::MediaPipeline::EnsureGstInitialised()) return FALSE;
    return quartz::RemoveVirtualCamera(iNumber) ? TRUE : FALSE;
}

extern "C" WIN_STANDIN_API BOOL StandInEndVirtualCameraStream(int iNumber) {
    if (!quartz::MediaPipeline::EnsureGstInitialised()) return FALSE;
    return quartz::EndVirtualCameraStream(iNumber) ? TRUE : FALSE;
}

extern "C" WIN_STANDIN_API void StandInRemoveAllVirtualCameras(void) {
    if (!quartz::MediaPipeline::EnsureGstInitialised()) return;
    quartz::RemoveAllVirtualCameras();
}

// The text of a result code, as the real platform's library words it.
extern "C" WIN_STANDIN_API DWORD WINAPI AMGetErrorTextA(HRESULT hr, LPSTR buffer, DWORD maxLen) {
    if (!buffer) return 0;
    char text[MAX_ERROR_TEXT_LEN];
    // The cast to DWORD comes first because a negative HRESULT widened straight to a 64-bit
    // unsigned long would print as ffffffff80004005 instead of 80004005.
    const int length = std::snprintf(text, sizeof text, "Error: 0x%lx",
                                     static_cast<unsigned long>(static_cast<DWORD>(hr)));
    // The text needs room for its terminator too: "Error: 0x80004005" has 17 characters, so maxLen
    // must be at least 18. A shorter buffer is left untouched and 0 is returned.
    if (length < 0 || static_cast<DWORD>(length) >= maxLen) return 0;
    std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
    return static_cast<DWORD>(length);
}

extern "C" WIN_STANDIN_API DWORD WINAPI AMGetErrorTextW(HRESULT hr, LPWSTR buffer, DWORD maxLen) {
    if (!buffer) return 0;
    char text[MAX_ERROR_TEXT_LEN];
    const DWORD length = AMGetErrorTextA(hr, text, sizeof text);
    if (length == 0 || length >= maxLen) return 0;
    // The text is plain ASCII, so widening each char is enough; the loop runs through index length
    // to copy the terminator as well.
    for (DWORD i = 0; i <= length; ++i) buffer[i] = static_cast<WCHAR>(text[i]);
    return length;
}

// Returns the full length of the detail even when the copy is cut short, so a caller can ask for
// the size with a null buffer or notice truncation. With a detail of 10 bytes and dwSize 4, 3
// bytes and a terminator are written and 10 is returned.
extern "C" WIN_STANDIN_API DWORD StandInGraphLastDetail(char* pszBuffer, DWORD dwSize) {
    const std::string detail = quartz::LastDetail();
    if (!pszBuffer || dwSize == 0) return static_cast<DWORD>(detail.size());
    const size_t n = std::min(detail.size(), static_cast<size_t>(dwSize) - 1);
    std::memcpy(pszBuffer, detail.data(), n);
    pszBuffer[n] = '\0';
    return static_cast<DWORD>(detail.size());
}
