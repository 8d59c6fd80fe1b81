// CPosPassThru: seeking of a renderer passed to the pin upstream.
#include <ctlutil.h>

#include <MediaPositionSeconds.h>

// Answers position and seeking calls on a renderer by handing them to the pin connected to its
// input pin. Each call looks up the peer afresh through the input pin, asks it for the interface,
// makes the call and drops the reference, so nothing about the peer is cached between calls.
// Seeking calls need the peer's IMediaSeeking; position calls prefer its IMediaPosition and fall
// back to IMediaSeeking. The IDispatch part is stubbed out. The object has no reference count of
// its own: identity and lifetime belong to the owner given as pUnk.
CPosPassThru::CPosPassThru(LPUNKNOWN pUnk, IPin* pPin) : m_pUnk(pUnk), m_pPin(pPin) {}

// Going through the owner keeps COM identity: a client holding IMediaSeeking gets the same
// IUnknown and the same set of interfaces as from the filter itself.
STDMETHODIMP CPosPassThru::QueryInterface(REFIID riid, void** ppv) {
    return m_pUnk->QueryInterface(riid, ppv);
}
// A reference taken on this object counts on the owner, which therefore stays alive as long as a
// client holds a seeking interface.
STDMETHODIMP_(ULONG) CPosPassThru::AddRef() { return m_pUnk->AddRef(); }
STDMETHODIMP_(ULONG) CPosPassThru::Release() { return m_pUnk->Release(); }

// On S_OK the caller owns one reference and must release it. An unconnected pin gives
// VFW_E_NOT_CONNECTED; a connected peer without the interface gives E_NOTIMPL, whatever error its
// QueryInterface returned.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppSeeking) {
    *ppSeeking = nullptr;
    IPin* pPeer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) return VFW_E_NOT_CONNECTED;
    HRESULT hr = pPeer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppSeeking));
    // ConnectedTo returned a counted pin. It can go now, because the interface just obtained holds
    // its own reference.
    pPeer->Release();
    return FAILED(hr) || *ppSeeking == nullptr ? E_NOTIMPL : S_OK;
}

// Same contract as GetPeerSeeking. The two error codes must stay distinct: the position calls try
// IMediaSeeking after E_NOTIMPL but give up at once on VFW_E_NOT_CONNECTED.
HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** ppPosition) {
    *ppPosition = nullptr;
    IPin* pPeer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&pPeer)) || pPeer == nullptr) return VFW_E_NOT_CONNECTED;
    HRESULT hr = pPeer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppPosition));
    pPeer->Release();
    return FAILED(hr) || *ppPosition == nullptr ? E_NOTIMPL : S_OK;
}

// Passes one IMediaSeeking call to the connected pin.
#define PASS_SEEKING(call)                      \
    IMediaSeeking* pSeeking = nullptr;          \
    HRESULT hrPeer = GetPeerSeeking(&pSeeking); \
    if (FAILED(hrPeer)) return hrPeer;          \
    HRESULT hrCall = pSeeking->call;            \
    pSeeking->Release();                        \
    return hrCall

// The peer's result is returned unchanged, success codes such as S_FALSE included. Pointers are
// handed on unchecked, so judging a null is left to the peer.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* p) { PASS_SEEKING(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* p) { PASS_SEEKING(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* p) { PASS_SEEKING(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* p) { PASS_SEEKING(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* p) { PASS_SEEKING(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* p) { PASS_SEEKING(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* p) { PASS_SEEKING(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* p) { PASS_SEEKING(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* p) { PASS_SEEKING(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* p) { PASS_SEEKING(GetCurrentPosition(p)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat) {
    PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    PASS_SEEKING(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    PASS_SEEKING(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) { PASS_SEEKING(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double* p) { PASS_SEEKING(GetRate(p)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { PASS_SEEKING(GetPreroll(p)); }

#undef PASS_SEEKING

// Zero type infos tells automation clients that there is no type library to ask for; the other
// three IDispatch methods answer E_NOTIMPL as well.
STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo) *pctinfo = 0;
    return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) {
    return E_NOTIMPL;
}

// Passes one IMediaPosition call to the connected pin's IMediaPosition, or,
// when it has none, runs `fallback` on its IMediaSeeking (a variable pSeeking).
#define PASS_POSITION(call, fallback)                 \
    IMediaPosition* pPosition = nullptr;              \
    HRESULT hrPeer = GetPeerPosition(&pPosition);     \
    if (SUCCEEDED(hrPeer)) {                          \
        HRESULT hrCall = pPosition->call;             \
        pPosition->Release();                         \
        return hrCall;                                \
    }                                                 \
    if (hrPeer == VFW_E_NOT_CONNECTED) return hrPeer; \
    IMediaSeeking* pSeeking = nullptr;                \
    hrPeer = GetPeerSeeking(&pSeeking);               \
    if (FAILED(hrPeer)) return hrPeer;                \
    HRESULT hrCall = [&]() -> HRESULT { fallback }(); \
    pSeeking->Release();                              \
    return hrCall

// The null check comes before the lookup, so a bad pointer gives E_POINTER even when the pin is
// unconnected, and neither the peer nor the fallback sees it.
STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
    if (!plength) return E_POINTER;
    PASS_POSITION(get_Duration(plength),
                  { return media_position::GetDuration(pSeeking, plength); });
}
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    PASS_POSITION(put_CurrentPosition(llTime),
                  { return media_position::PutCurrentPosition(pSeeking, llTime); });
}
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    PASS_POSITION(get_CurrentPosition(pllTime),
                  { return media_position::GetCurrentPosition(pSeeking, pllTime); });
}
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    PASS_POSITION(get_StopTime(pllTime),
                  { return media_position::GetStopTime(pSeeking, pllTime); });
}
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    PASS_POSITION(put_StopTime(llTime), { return media_position::PutStopTime(pSeeking, llTime); });
}
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    PASS_POSITION(get_PrerollTime(pllTime),
                  { return media_position::GetPrerollTime(pSeeking, pllTime); });
}
// IMediaSeeking can report a preroll but has no call to set one, so without a peer IMediaPosition
// the answer is E_NOTIMPL.
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime) {
    PASS_POSITION(put_PrerollTime(llTime), {
        (void)pSeeking;
        return E_NOTIMPL;
    });
}
// Both interfaces express the rate as the same double, so the fallback needs no conversion, unlike
// the time calls, which go through media_position.
STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    PASS_POSITION(put_Rate(dRate), { return pSeeking->SetRate(dRate); });
}
STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    PASS_POSITION(get_Rate(pdRate), { return pSeeking->GetRate(pdRate); });
}
// CheckCapabilities returns S_OK when all the requested bits are present. With one bit asked for,
// S_FALSE or an error both become OAFALSE, and the call itself still succeeds.
STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    if (!pCanSeekForward) return E_POINTER;
    PASS_POSITION(CanSeekForward(pCanSeekForward), {
        DWORD caps = AM_SEEKING_CanSeekForwards;
        *pCanSeekForward = pSeeking->CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
        return S_OK;
    });
}
// Works as CanSeekForward does, with the backward bit. The answer is an OLE boolean, so true is
// OATRUE (-1), not 1.
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    if (!pCanSeekBackward) return E_POINTER;
    PASS_POSITION(CanSeekBackward(pCanSeekBackward), {
        DWORD caps = AM_SEEKING_CanSeekBackwards;
        *pCanSeekBackward = pSeeking->CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
        return S_OK;
    });
}

#undef PASS_POSITION
