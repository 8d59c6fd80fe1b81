// RendererSeeking: the graph's seeking, asked of its renderers.
#include "RendererSeeking.h"

#include <MediaPositionSeconds.h>

#include <algorithm>

namespace quartz {

namespace {

// A filter with at least one input pin and no output pin.
bool IsRenderer(IBaseFilter* filter) {
    // A single output pin settles the answer at once, while an input pin only counts once the
    // enumeration has run out. A filter without pins, or whose pins cannot be enumerated, is no
    // renderer.
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return false;
    bool input = false;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        const bool known = SUCCEEDED(pin->QueryDirection(&dir));
        // Released before the checks below, so that neither the continue nor the early return
        // leaks the pin.
        pin->Release();
        if (!known) continue;
        if (dir == PINDIR_OUTPUT) return false;
        input = true;
    }
    return input;
}

}  // namespace

// Identity belongs to the graph: asking this object for IUnknown or any other interface gives the
// same answer as asking the graph, as COM requires of interfaces on one object.
HRESULT RendererSeeking::QueryInterface(REFIID riid, void** ppv) {
    return graph_->QueryInterface(riid, ppv);
}

// Built afresh on every call, so filters added, removed or connected since the last call are taken
// into account. The returned pointers hold references, which keeps the renderers alive while the
// caller's loop runs.
std::vector<CComPtr<IMediaSeeking>> RendererSeeking::Renderers() {
    std::vector<CComPtr<IMediaSeeking>> out;
    CComPtr<IEnumFilters> filters;
    if (FAILED(graph_->EnumFilters(&filters)) || !filters) return out;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        CComPtr<IMediaSeeking> seeking;
        DWORD caps = 0;
        // GetCapabilities serves as the test of whether the renderer can pass a request upstream:
        // exposing IMediaSeeking is not enough, since an unconnected renderer may expose it too.
        // The value of caps itself is not used.
        if (IsRenderer(filter) &&
            SUCCEEDED(
                filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
            seeking && SUCCEEDED(seeking->GetCapabilities(&caps)))
            out.push_back(seeking);
        // Drops the enumerator's reference; a renderer that was kept stays alive through its own
        // IMediaSeeking reference.
        filter->Release();
    }
    return out;
}

// Runs `call` on the first renderer.
#define FIRST_RENDERER(call)                                     \
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers(); \
    if (renderers.empty()) return E_NOTIMPL;                     \
    return renderers.front()->call

// Runs `call` on every renderer, or on the graph's own seeking when none
// seeks.
#define EVERY_RENDERER_OR_GRAPH(call)                            \
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers(); \
    if (renderers.empty()) return own_->call;                    \
    HRESULT result = S_OK;                                       \
    for (auto& r : renderers) {                                  \
        HRESULT hr = r->call;                                    \
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;        \
    }                                                            \
    return result

// Runs `call` on the first renderer, or on the graph's own seeking.
#define FIRST_RENDERER_OR_GRAPH(call)                            \
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers(); \
    if (renderers.empty()) return own_->call;                    \
    return renderers.front()->call

// Runs `call` on every renderer; the first failure is the result.
#define EVERY_RENDERER(call)                                     \
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers(); \
    if (renderers.empty()) return E_NOTIMPL;                     \
    HRESULT result = S_OK;                                       \
    for (auto& r : renderers) {                                  \
        HRESULT hr = r->call;                                    \
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;        \
    }                                                            \
    return result

// What every renderer can do.
HRESULT RendererSeeking::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers();
    if (renderers.empty()) return E_NOTIMPL;
    // Starts with all bits set, the neutral value for the AND below. The check for an empty list
    // above matters here: without it, a graph with no renderers would claim every capability.
    DWORD all = ~DWORD{0};
    for (auto& r : renderers) {
        DWORD caps = 0;
        HRESULT hr = r->GetCapabilities(&caps);
        // One failing renderer fails the whole query, and the caller's variable is left as it was.
        if (FAILED(hr)) return hr;
        all &= caps;
    }
    *pCapabilities = all;
    return S_OK;
}

// Narrows the caller's mask to what all renderers share and grades the result: S_OK when
// everything asked for is there, S_FALSE when part of it is, E_FAIL when none is. Asking for bits
// 0x3 where the renderers share only 0x1 leaves 0x1 and returns S_FALSE. A mask of 0 gives S_OK,
// as nothing is missing.
HRESULT RendererSeeking::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    const DWORD asked = *pCapabilities;
    *pCapabilities = asked & have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT RendererSeeking::IsFormatSupported(const GUID* pFormat) {
    EVERY_RENDERER_OR_GRAPH(IsFormatSupported(pFormat));
}
HRESULT RendererSeeking::QueryPreferredFormat(GUID* pFormat) {
    FIRST_RENDERER_OR_GRAPH(QueryPreferredFormat(pFormat));
}
HRESULT RendererSeeking::GetTimeFormat(GUID* pFormat) {
    FIRST_RENDERER_OR_GRAPH(GetTimeFormat(pFormat));
}
HRESULT RendererSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    FIRST_RENDERER_OR_GRAPH(IsUsingTimeFormat(pFormat));
}
// Every renderer gets the format, so that positions given to one mean the same to the others.
HRESULT RendererSeeking::SetTimeFormat(const GUID* pFormat) {
    EVERY_RENDERER_OR_GRAPH(SetTimeFormat(pFormat));
}

// The longest of the renderers' durations.
HRESULT RendererSeeking::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::vector<CComPtr<IMediaSeeking>> renderers = Renderers();
    if (renderers.empty()) return E_NOTIMPL;
    // Doubles as the "no success yet" flag: it stays a failure until some renderer reports a
    // duration, after which later failures are ignored.
    HRESULT result = E_NOTIMPL;
    LONGLONG longest = 0;
    for (auto& r : renderers) {
        LONGLONG d = 0;
        HRESULT hr = r->GetDuration(&d);
        if (FAILED(hr)) {
            // While nothing has succeeded, the latest failure replaces the earlier one, so if all
            // fail the last renderer's code is returned.
            if (FAILED(result)) result = hr;
            continue;
        }
        // The first success sets the value outright, and later ones can only raise it: a failure,
        // then 5 s, then 8 s gives 8 s and S_OK.
        longest = SUCCEEDED(result) ? std::max(longest, d) : d;
        result = S_OK;
    }
    // A duration that no renderer knows (a live source) reads as 0.
    *pDuration = SUCCEEDED(result) ? longest : 0;
    return result;
}

HRESULT RendererSeeking::GetStopPosition(LONGLONG* pStop) {
    FIRST_RENDERER(GetStopPosition(pStop));
}
HRESULT RendererSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    FIRST_RENDERER(GetCurrentPosition(pCurrent));
}
HRESULT RendererSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                           LONGLONG Source, const GUID* pSourceFormat) {
    FIRST_RENDERER_OR_GRAPH(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
// A renderer that refuses does not stop the loop, so after a failure some renderers may already
// have taken the new positions; nothing is rolled back.
HRESULT RendererSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                      DWORD dwStopFlags) {
    EVERY_RENDERER(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
HRESULT RendererSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    FIRST_RENDERER(GetPositions(pCurrent, pStop));
}
HRESULT RendererSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    FIRST_RENDERER(GetAvailable(pEarliest, pLatest));
}
// As with SetPositions, a failure can leave the renderers at different rates.
HRESULT RendererSeeking::SetRate(double dRate) { EVERY_RENDERER(SetRate(dRate)); }
HRESULT RendererSeeking::GetRate(double* pdRate) { FIRST_RENDERER(GetRate(pdRate)); }
HRESULT RendererSeeking::GetPreroll(LONGLONG* pllPreroll) {
    FIRST_RENDERER(GetPreroll(pllPreroll));
}

#undef FIRST_RENDERER
#undef EVERY_RENDERER
#undef FIRST_RENDERER_OR_GRAPH
#undef EVERY_RENDERER_OR_GRAPH

HRESULT RendererSeeking::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo) *pctinfo = 0;
    return E_NOTIMPL;
}
HRESULT RendererSeeking::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}
HRESULT RendererSeeking::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT RendererSeeking::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                UINT*) {
    return E_NOTIMPL;
}

// IMediaPosition through this object's IMediaSeeking.
HRESULT RendererSeeking::get_Duration(REFTIME* plength) {
    // The helper works through the IMediaSeeking methods above, so the combining of renderers
    // applies to this interface as well and is not repeated here.
    return media_position::GetDuration(this, plength);
}
HRESULT RendererSeeking::put_CurrentPosition(REFTIME llTime) {
    return media_position::PutCurrentPosition(this, llTime);
}
HRESULT RendererSeeking::get_CurrentPosition(REFTIME* pllTime) {
    return media_position::GetCurrentPosition(this, pllTime);
}
HRESULT RendererSeeking::get_StopTime(REFTIME* pllTime) {
    return media_position::GetStopTime(this, pllTime);
}
HRESULT RendererSeeking::put_StopTime(REFTIME llTime) {
    return media_position::PutStopTime(this, llTime);
}
HRESULT RendererSeeking::get_PrerollTime(REFTIME* pllTime) {
    return media_position::GetPrerollTime(this, pllTime);
}
// IMediaSeeking can only read the preroll, so there is nothing to forward a new value to.
HRESULT RendererSeeking::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
HRESULT RendererSeeking::put_Rate(double dRate) { return SetRate(dRate); }
HRESULT RendererSeeking::get_Rate(double* pdRate) {
    // Checked here because GetRate returns E_NOTIMPL for a graph without renderers before it would
    // look at the pointer.
    if (!pdRate) return E_POINTER;
    return GetRate(pdRate);
}
HRESULT RendererSeeking::CanSeek(DWORD dwCapability, LONG* pCan) {
    if (!pCan) return E_POINTER;
    // A copy, because CheckCapabilities overwrites its argument with the bits found.
    DWORD caps = dwCapability;
    HRESULT hr = CheckCapabilities(&caps);
    *pCan = hr == S_OK ? OATRUE : OAFALSE;
    // A missing capability is an answer, not an error: E_FAIL from the check becomes OAFALSE with
    // S_OK. Only E_NOTIMPL, as given when no renderer seeks, is passed on, with the answer already
    // set to OAFALSE.
    return hr == E_NOTIMPL ? hr : S_OK;
}
HRESULT RendererSeeking::CanSeekForward(LONG* pCanSeekForward) {
    return CanSeek(AM_SEEKING_CanSeekForwards, pCanSeekForward);
}
HRESULT RendererSeeking::CanSeekBackward(LONG* pCanSeekBackward) {
    return CanSeek(AM_SEEKING_CanSeekBackwards, pCanSeekBackward);
}

}  // namespace quartz
