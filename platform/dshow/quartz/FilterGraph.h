// FilterGraph: the filter graph manager (CLSID_FilterGraph), one GStreamer
// pipeline behind DirectShow's graph interfaces.
//
// Implements IGraphBuilder (AddFilter, AddSourceFilter, Connect, Render,
// RenderFile, filter enumeration), IMediaControl (Run, Pause, Stop,
// StopWhenReady), IMediaSeeking (100 ns units, TIME_FORMAT_MEDIA_TIME only),
// IMediaPosition (seconds and the rate), IMediaEventEx (a queue polled with
// GetEvent) and IMediaEventSink (the filters' notifications). Not
// implemented: IDispatch automation, graph files, window notifications,
// event handles, reconnection, a clock other than the pipeline's.
//
// Building: Render(source "Output") sends the video to the renderer already
// in the graph and the sound to the audio sink; Connect(source "Output",
// renderer pin) sends the video alone and never decodes the sound. Both
// return once the renderer has accepted the video's type (on the calling
// thread, as DirectShow connects pins) or with a failure within
// kBuildTimeout; the graph is then stopped.
//
// State: "Stopped" keeps the pipeline PAUSED, so the position stays and
// seeking works; Run plays, Pause shows the frame at the position. A seek or
// a rate change while running pauses, flushes, seeks and runs again with a new
// start time, as DirectShow's graph manager does.
//
// Seeking: an application's IMediaSeeking and IMediaPosition are
// RendererSeeking, which asks the renderers, as DirectShow's graph manager
// does; they pass the request upstream to the graph's video pin, which answers
// with the graph's own IMediaSeeking and IMediaPosition below.
//
// Threads: the host calls every method on its thread (a recursive lock
// serialises callers). IMediaEventSink::Notify and AddRef/Release may come
// from any thread; Notify only queues. The host never waits on a streaming or
// delivery thread without a time-out.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ComObject.h"
#include "RendererSeeking.h"

namespace quartz {

class MediaPipeline;
class SourceFilter;

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public RefCounted {
public:
    // nullptr when GStreamer cannot start.
    static FilterGraph* Create();

    // Elements of the pipeline whose factory name or class contains text
    // (0 before a branch is built). For tests, through the stand-in call.
    int CountPipelineElements(const char* text);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS

    // IDispatch (shared by IMediaControl, IMediaEventEx, IMediaPosition)
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override;

    // IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                            const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;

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

    // IMediaEvent / IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                       LONG msTimeout) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1,
                                              LONG_PTR lParam2) override;
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg,
                                              LONG_PTR lInstanceData) override;
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink (any thread)
    HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                     LONG_PTR EventParam2) override;

private:
    struct FilterEntry {
        CComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    FilterGraph();
    ~FilterGraph() override;

    // --- host thread, under apiMutex_ ---
    SourceFilter* SourceOfPin(IPin* pin);  // with a reference, or null
    HRESULT FindFreeInputPin(IBaseFilter* exclude, IPin** pin);
    HRESULT BuildVideo(SourceFilter* source, IPin* target, bool withAudio, HRESULT noVideoResult);
    HRESULT RunGraph();
    HRESULT PauseGraph();
    HRESULT StopGraph();
    void SetFilterStates(FILTER_STATE state, REFERENCE_TIME start);
    // A flushing seek to start/stop (ns; stop < 0 for the end) at rate,
    // paused while it happens when the graph runs.
    HRESULT SeekPipeline(double rate, int64_t start, int64_t stop);
    int64_t CurrentPositionNs();
    bool DurationNs(int64_t* ns);
    // Turns bus errors into EC_ERRORABORT and keeps the renderer's start
    // time in step with the pipeline's.
    void PumpPipeline();
    void ReleaseAll();

    // --- any thread ---
    void PushEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    std::recursive_mutex apiMutex_;

    // --- host thread (apiMutex_) ---
    std::vector<FilterEntry> filters_;
    CComPtr<IReferenceClock> clock_;
    std::unique_ptr<MediaPipeline> pipeline_;
    SourceFilter* builtSource_ = nullptr;  // the source whose branch is built; one reference
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME runStart_ = 0;   // the start time the filters were given at Run (100 ns)
    double rate_ = 1.0;
    int64_t stopNs_ = -1;           // -1: play to the end
    bool seekable_ = false;
    bool durationKnown_ = false;
    int64_t durationNs_ = 0;
    int64_t lastPositionNs_ = 0;
    LONG notifyFlags_ = 0;
    RendererSeeking rendererSeeking_{this, this};  // what QueryInterface hands out for seeking

    // --- the event queue (any thread, eventMutex_) ---
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    std::deque<Event> events_;
    bool completed_ = false;  // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT since the last run
    LONG completionCode_ = 0;
};

}  // namespace quartz
