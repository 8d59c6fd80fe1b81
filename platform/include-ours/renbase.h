// The renderer base classes: CBaseRenderer (a filter with one input pin "In"
// that presents each sample at its time) and CBaseVideoRenderer (adds quality
// control and IQualProp statistics).
//
// A derived renderer overrides CheckMediaType and DoRenderSample, and usually
// SetMediaType and OnReceiveFirstSample. The base calls them as follows.
//
// Connection (the thread that connects the graph; the filter is stopped):
//   CheckMediaType for each type offered through ReceiveConnection (anything
//   but S_OK is answered VFW_E_TYPE_NOT_ACCEPTED; QueryAccept gives S_FALSE),
//   then SetMediaType once; a SetMediaType failure undoes the connection and
//   is the result of ReceiveConnection. Both under the interface lock.
//
// Streaming (the upstream filter's thread, in IMemInputPin::Receive):
//   1. A sample that carries a new media type: CheckMediaType, then
//      SetMediaType, under the interface lock. A refusal rejects the sample
//      (VFW_E_INVALIDMEDIATYPE) and a SetMediaType failure returns its
//      result; either aborts the stream: EC_ERRORABORT (VFW_E_TYPE_NOT_ACCEPTED
//      or the failure), and every later Receive answers VFW_E_RUNTIME_ERROR
//      until the filter stops or a flush ends.
//   2. A sample that arrives while the filter is paused: OnReceiveFirstSample
//      at once (interface and renderer locks held), then Receive waits until
//      Run, Stop or BeginFlush.
//   3. Running: the sample is due at tStart (of Run) + its start time, on the
//      graph's reference clock. Receive waits for that time holding no lock
//      (condition-variable waits of at most 10 ms, re-reading the clock, so a
//      test clock that is moved by hand is followed too), then calls
//      OnRenderStart, DoRenderSample, OnRenderEnd under the interface and
//      renderer locks. Without a clock, or a sample without a time, it renders
//      at once. ShouldDrawSampleNow may drop a late sample instead. A pause
//      meanwhile, even one that comes as the wait ends, holds the sample
//      until Run (it is not refused).
//   4. Stop and BeginFlush release a waiting Receive at once (Stop: result
//      VFW_E_WRONG_STATE, flush: S_FALSE); the sample is not rendered.
//   The base posts events without holding its locks.
//
// End of stream: IPin::EndOfStream posts EC_COMPLETE (S_OK, the filter) once
// the filter runs and the last sample has left Receive; when it comes while
// paused, at Run. Stop and flushing forget it.
//
// Lifetime: the filter ends with its last reference. It owns its input pin;
// while connected the pin holds one reference on the upstream pin, which
// Disconnect (or the filter's destruction) releases.
//
// Lock order: interface lock, then renderer lock, then the internal wait
// lock. Nothing calls out of the filter while the wait lock is held.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <amfilter.h>
#include <ctlutil.h>
#include <MediaTime.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// COM objects are destroyed through Release, never through delete on an
// interface pointer, so deriving from interfaces without a virtual
// destructor is intended here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class CBaseRenderer;

// The renderer's input pin "In": forwards the media-type and streaming calls
// to the renderer.
class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }
    // Marks the stream as aborted (Receive answers VFW_E_RUNTIME_ERROR).
    void SetRunTimeError(bool b) { m_bRunTimeError.store(b, std::memory_order_release); }
    bool HasRunTimeError() const { return m_bRunTimeError.load(std::memory_order_acquire); }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    // IMediaSeeking and IMediaPosition are answered by passing them to the
    // pin upstream (CPosPassThru), as the graph manager asks its renderers
    // for seeking; everything else as CBaseFilter.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The pass-through, made on first use (null when memory runs out).
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

    // IMediaFilter.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Paused and connected but no sample yet: waits up to dwMSecs (at most
    // 10 s) for one; VFW_S_STATE_INTERMEDIATE if none came.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // --- Overridables ------------------------------------------------------
    // Required. Connection or streaming thread, interface lock held. S_OK
    // accepts; any other result refuses.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Optional (default S_OK). Called once per connection and for each
    // accepted in-stream type, interface lock held. A failure undoes the
    // connection, or aborts the stream.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Required. Streaming thread, interface and renderer locks held, at the
    // sample's time. The result is ignored.
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample)
        REQUIRES(m_InterfaceLock, m_RendererLock) = 0;
    // Optional. Streaming thread, interface and renderer locks held, for a
    // sample that arrived while paused.
    virtual void OnReceiveFirstSample(IMediaSample* pMediaSample)
        REQUIRES(m_InterfaceLock, m_RendererLock);
    // Optional bookkeeping around DoRenderSample (same thread and locks).
    virtual void OnRenderStart(IMediaSample* pMediaSample)
        REQUIRES(m_InterfaceLock, m_RendererLock);
    virtual void OnRenderEnd(IMediaSample* pMediaSample) REQUIRES(m_InterfaceLock, m_RendererLock);
    // Optional: the filter leaves / enters the stopped state (interface lock).
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    // Optional connection hooks (interface lock).
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // Streaming thread, no lock. Given the sample's stream times: S_OK draws
    // it now, S_FALSE lets the base wait for its time, a failure drops it.
    // The base's answer is S_FALSE.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                        REFERENCE_TIME* ptrEnd);
    // Streaming thread, no lock. Reads the sample's times; a sample without
    // a start time is drawn at once (S_OK), otherwise ShouldDrawSampleNow
    // decides.
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                   REFERENCE_TIME* pEndTime);

    // --- Called by the input pin ------------------------------------------
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    // Posts EC_COMPLETE.
    virtual HRESULT SendEndOfStream();

    // The sample Receive holds right now (a reference for the caller), or
    // null.
    virtual IMediaSample* GetCurrentSample();
    virtual BOOL HaveCurrentSample();

    CRendererInputPin* InputPin() { return m_pInputPin; }
    CCritSec* InterfaceLock() RETURN_CAPABILITY(m_InterfaceLock) { return &m_InterfaceLock; }
    CCritSec* RendererLock() RETURN_CAPABILITY(m_RendererLock) { return &m_RendererLock; }

protected:
    // Streaming thread only (inside Receive): the clock and stream start of
    // the wait in progress. False without a clock.
    bool GetStreamClockTime(REFERENCE_TIME* pNow, REFERENCE_TIME* ptStart);
    // Streaming thread only, inside OnRenderStart / DoRenderSample / OnRenderEnd:
    // the clock time read when the sample was found due; 0 without a clock
    // (and for a sample rendered while paused).
    REFERENCE_TIME StreamTimeAtRender() const { return m_tStreamNow; }

    CCritSec m_InterfaceLock;                  // the filter's lock, shared with the pin
    CCritSec m_RendererLock;                   // around DoRenderSample / OnReceiveFirstSample
    CRendererInputPin* m_pInputPin = nullptr;  // owned, created on first use
    CPosPassThru* m_pPosition = nullptr;       // owned, created on first use

private:
    enum class WaitResult { Render, Drop, Stopped, Flushed };
    WaitResult WaitForRenderTime(IMediaSample* pSample, uint64_t generation);
    // The steps of Receive, with m_ReceiveLock held. AcceptSample takes the
    // sample in (S_OK), or refuses it with the reason (the stream aborted
    // for a media type that cannot be used); CueWhilePaused shows a sample
    // that arrived while paused; RenderWhenDue waits for its time and draws
    // it (RenderNow) unless the filter stopped or flushed meanwhile (a pause
    // that comes as the wait ends holds the sample, which waits again);
    // FinishReceive lets the sample go and delivers an end of stream that
    // waited for it.
    HRESULT AcceptSample(IMediaSample* pSample, bool* pArrivedPaused, uint64_t* pGeneration)
        REQUIRES(m_ReceiveLock);
    void CueWhilePaused(IMediaSample* pSample, uint64_t generation) REQUIRES(m_ReceiveLock);
    HRESULT RenderWhenDue(IMediaSample* pSample, uint64_t generation) REQUIRES(m_ReceiveLock);
    // *pPaused: the filter was paused since the wait ended; nothing drawn.
    HRESULT RenderNow(IMediaSample* pSample, uint64_t generation, bool* pPaused)
        REQUIRES(m_ReceiveLock);
    void FinishReceive() REQUIRES(m_ReceiveLock);
    // The end of the stream is signalled when the last sample drawn has
    // played out (its stop time on the clock), as a renderer's end of
    // stream waits for it: the last frame is shown for its whole duration
    // and EC_COMPLETE comes at the stream's end. False when a stop or a
    // flush came first (nothing is to be signalled then). Streaming thread,
    // no lock held.
    bool WaitForEndOfLastSample();
    // Records where the sample about to be drawn ends (clock time; 0: none).
    void NoteSampleEnd(REFERENCE_TIME tEnd);
    HRESULT HandleNewMediaType(IMediaSample* pSample, HRESULT* phrAbort);
    void AbortStream(HRESULT hr);

    // Serialises Receive calls (one sample at a time, as one streaming
    // thread delivers them).
    CMutex m_ReceiveLock;

    // --- guarded by m_WaitLock (written with the interface lock held too) ---
    CMutex m_WaitLock;
    std::condition_variable m_WaitCv;
    uint64_t m_Generation GUARDED_BY(m_WaitLock) = 0;           // bumped by Stop and BeginFlush
    bool m_bLastCancelWasFlush GUARDED_BY(m_WaitLock) = false;  // which of the two bumped it last
    bool m_bEOS GUARDED_BY(m_WaitLock) = false;           // EndOfStream seen since start / flush
    bool m_bEOSDelivered GUARDED_BY(m_WaitLock) = false;  // EC_COMPLETE posted for it
    bool m_bCued GUARDED_BY(m_WaitLock) = false;          // a sample or EOS arrived since pausing
    bool m_bInReceive GUARDED_BY(m_WaitLock) = false;
    bool m_bFlushing GUARDED_BY(m_WaitLock) = false;
    // One reference while in Receive.
    IMediaSample* m_pCurrentSample GUARDED_BY(m_WaitLock) = nullptr;
    // The clock time at which the last sample drawn since the start or the
    // last flush ends; 0 when there is none (or no clock).
    REFERENCE_TIME m_tLastSampleEnd GUARDED_BY(m_WaitLock) = 0;

    // --- streaming thread only (under m_ReceiveLock) ---
    IReferenceClock* m_pStreamClock = nullptr;  // one reference during a wait
    REFERENCE_TIME m_tStreamStart = 0;
    REFERENCE_TIME m_tStreamNow = 0;
};

// Quality control for video: a sample more than kLateThreshold behind the
// clock is dropped, unless no sample was drawn since Run or a flush, or the
// last one drawn was kMaxDropInterval ago or longer (so a picture that is
// always late still changes four times a second).
class CBaseVideoRenderer : public CBaseRenderer, public IQualProp, public IQualityControl {
public:
    static constexpr REFERENCE_TIME kLateThreshold = 30 * kUnitsPerMillisecond;
    static constexpr REFERENCE_TIME kMaxDropInterval = 250 * kUnitsPerMillisecond;

    CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseVideoRenderer() override;

    DECLARE_IUNKNOWN

    // Adds IQualProp and IQualityControl.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;

    // IQualProp: counts since streaming started; rates in frames per 100 s,
    // offsets in ms.
    STDMETHODIMP get_FramesDroppedInRenderer(int* pcFrames) override;
    STDMETHODIMP get_FramesDrawn(int* pcFramesDrawn) override;
    STDMETHODIMP get_AvgFrameRate(int* piAvgFrameRate) override;
    STDMETHODIMP get_Jitter(int* piJitter) override;
    STDMETHODIMP get_AvgSyncOffset(int* piAvg) override;
    STDMETHODIMP get_DevSyncOffset(int* piDev) override;

    // IQualityControl: SetSink names where quality messages about dropped
    // samples go (no reference kept); Notify is not accepted by a renderer.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                REFERENCE_TIME* ptrEnd) override;
    void OnRenderStart(IMediaSample* pMediaSample) override
        REQUIRES(m_InterfaceLock, m_RendererLock);
    void OnRenderEnd(IMediaSample* pMediaSample) override REQUIRES(m_InterfaceLock, m_RendererLock);
    HRESULT OnStartStreaming() override;
    HRESULT EndFlush() override;

protected:
    void ResetStatistics();

    std::atomic<IQualityControl*> m_pQSink{nullptr};
    // Streaming thread writes; statistics readers use the atomics.
    std::atomic<LONG> m_cFramesDropped{0};
    std::atomic<LONG> m_cFramesDrawn{0};
    std::atomic<bool> m_bDrawnSinceStart{false};
    std::atomic<REFERENCE_TIME> m_trLastDraw{0};   // clock time of the last draw
    std::atomic<REFERENCE_TIME> m_trFirstDraw{0};  // clock time of the first draw
    std::atomic<REFERENCE_TIME> m_trLate{0};       // lateness of the sample in hand
    // Sums of the sync offsets (ms) of drawn samples.
    double m_dSyncSum GUARDED_BY(m_RendererLock) = 0.0;
    double m_dSyncSquares GUARDED_BY(m_RendererLock) = 0.0;
    double m_dJitterSum GUARDED_BY(m_RendererLock) = 0.0;
    REFERENCE_TIME m_trPrevDraw GUARDED_BY(m_RendererLock) = 0;
    REFERENCE_TIME m_trPrevInterval GUARDED_BY(m_RendererLock) = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
