// CPosPassThru: IMediaSeeking and IMediaPosition of a filter that does not
// seek itself (a renderer), answered by passing every call to the output pin
// connected to one of its input pins -- the filter upstream seeks. The graph
// manager asks its renderers for seeking, and a renderer asks upstream, so
// the request reaches the filter that can seek.
//
// The object lives inside its filter: its references are the filter's (the
// outer unknown given at construction). Each call looks up the connected pin
// afresh; without a connection it answers VFW_E_NOT_CONNECTED, and an
// upstream pin that does not seek gives E_NOTIMPL. IMediaPosition goes to the
// upstream pin's IMediaPosition, or is expressed through its IMediaSeeking
// (seconds to 100 ns units) when the pin has only that. Threads: whichever
// calls; it keeps no state of its own besides the pin.
#pragma once

#include <windows.h>
#include <dshow.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class CPosPassThru : public IMediaSeeking, public IMediaPosition {
public:
    // pUnk: the filter's outer unknown; pPin: the filter's input pin whose
    // connected pin seeks. Neither is referenced.
    CPosPassThru(LPUNKNOWN pUnk, IPin* pPin);
    CPosPassThru(const CPosPassThru&) = delete;
    CPosPassThru& operator=(const CPosPassThru&) = delete;
    virtual ~CPosPassThru() = default;

    // IUnknown, delegated to the filter (which hands out this object for
    // IID_IMediaSeeking and IID_IMediaPosition).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IDispatch: no automation (E_NOTIMPL).
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

    // IMediaPosition (seconds)
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

protected:
    // The connected pin's interface (a reference for the caller).
    HRESULT GetPeerSeeking(IMediaSeeking** ppSeeking);
    HRESULT GetPeerPosition(IMediaPosition** ppPosition);

private:
    LPUNKNOWN m_pUnk;
    IPin* m_pPin;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
