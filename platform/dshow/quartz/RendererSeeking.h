// RendererSeeking: the graph manager's IMediaSeeking and IMediaPosition as an
// application sees them. As DirectShow's graph manager does, it asks the
// renderers in the graph (filters with input pins and no output pin that
// answer IMediaSeeking) and combines their answers; a renderer passes the
// request upstream (CPosPassThru) to the pin that feeds it, here the graph's
// own video pin, which answers with the graph's seeking (FilterGraph's own
// IMediaSeeking and IMediaPosition, where the pipeline is sought).
//
// Reads go to the first renderer (the duration is the longest of all); a
// setting goes to every renderer, and the first failure is the result. A
// renderer that is not connected, or whose upstream does not seek, does not
// count. Without a renderer that seeks: E_NOTIMPL, except for the time
// format, which the graph then answers itself (it knows only media time).
// IMediaPosition is expressed through this object's IMediaSeeking (seconds
// to 100 ns units).
//
// Lives inside the graph, whose references it shares. Threads: the host's,
// as every graph call.
#pragma once

#include <vector>

#include "ComObject.h"

namespace quartz {

class RendererSeeking final : public IMediaSeeking, public IMediaPosition {
public:
    // graph: the owning graph; own: the graph's own seeking. Neither is
    // referenced.
    RendererSeeking(IFilterGraph* graph, IMediaSeeking* own) : graph_(graph), own_(own) {}
    RendererSeeking(const RendererSeeking&) = delete;
    RendererSeeking& operator=(const RendererSeeking&) = delete;

    // IUnknown (the graph's)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return graph_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return graph_->Release(); }

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                LONGLONG Source,
                                                const GUID* pSourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double dRate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) override;

    // IDispatch: no automation
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

    // IMediaPosition (seconds)
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* plength) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* pllTime) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME llTime) override;
    HRESULT STDMETHODCALLTYPE put_Rate(double dRate) override;
    HRESULT STDMETHODCALLTYPE get_Rate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* pCanSeekForward) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* pCanSeekBackward) override;

private:
    // The IMediaSeeking of every renderer in the graph, in the graph's order.
    std::vector<CComPtr<IMediaSeeking>> Renderers();
    // CanSeekForward and CanSeekBackward: whether every renderer has the
    // capability.
    HRESULT CanSeek(DWORD dwCapability, LONG* pCan);

    IFilterGraph* graph_;
    IMediaSeeking* own_;
};

}  // namespace quartz
