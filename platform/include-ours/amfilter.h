// The filter and pin base classes: CBaseFilter (IBaseFilter), CBasePin
// (IPin), CBaseInputPin (IPin + IMemInputPin) and the enumerators they hand
// out.
//
// Locking: a filter and its pins share one lock, the filter's interface lock
// (the CCritSec given to both). Connection, disconnection and state changes
// run under it. A pin has no reference count of its own: its AddRef and
// Release are the filter's, and the filter deletes its pins.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <dshow.h>
#include <wxutil.h>
#include <combase.h>
#include <mtype.h>

#include <atomic>

// COM objects are destroyed through Release, never through delete on an
// interface pointer, so deriving from interfaces without a virtual
// destructor is intended here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // pLock: the interface lock shared with the pins (owned by the derived
    // class, outlives the filter). clsid: what GetClassID reports.
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // IBaseFilter, IMediaFilter and IPersist.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    // Stores tStart (the reference time of stream time 0); pauses first when
    // stopped.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph pointer and its IMediaEventSink without references:
    // the graph outlives its membership.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The pins, counting from 0. A derived class may create them on demand.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Posts an event to the graph's IMediaEventSink (EC_COMPLETE carries the
    // filter as its second parameter). E_NOTIMPL outside a graph. Any thread.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    BOOL IsActive();
    BOOL IsStopped();
    IFilterGraph* GetFilterGraph() { return m_pGraph; }

protected:
    // --- guarded by *m_pLock
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock* m_pClock = nullptr;  // one reference held
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;  // name given by JoinFilterGraph, owned
    IFilterGraph* m_pGraph = nullptr;
    // Read without the lock by NotifyEvent on streaming threads.
    std::atomic<IMediaEventSink*> m_pSink{nullptr};
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN

    // IPin, IQualityControl. AddRef and Release go to the filter.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    // Under the interface lock: VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED,
    // CheckConnect, CheckMediaType (anything but S_OK becomes
    // VFW_E_TYPE_NOT_ACCEPTED), SetMediaType, CompleteConnect. A failure after
    // CheckMediaType undoes the connection (BreakConnect) and is returned.
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // --- For derived classes (called under the interface lock) ---
    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores the connection's type; derived classes extend it.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The types the pin proposes, from 0; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // State changes of the filter (stopped -> active and back).
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() { return m_Connected != nullptr; }
    IPin* GetConnected() { return m_Connected; }
    BOOL IsStopped() { return m_pFilter->IsStopped(); }
    LPWSTR Name() { return m_pName; }
    const CMediaType& CurrentMediaType() { return m_mt; }

protected:
    WCHAR* m_pName = nullptr;     // owned
    IPin* m_Connected = nullptr;  // one reference held while connected
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;  // the filter's interface lock
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;  // no reference
    CMediaType m_mt;                      // the connection's type
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    double m_dRate = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN

    // Adds IMemInputPin.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The pin offers no allocator of its own (VFW_E_NO_ALLOCATOR): upstream
    // delivers samples of its own making.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks that streaming is allowed (CheckStreaming).
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                 LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK when a sample may be delivered now; VFW_E_NOT_CONNECTED,
    // VFW_E_WRONG_STATE (stopped), S_FALSE (flushing), VFW_E_RUNTIME_ERROR
    // (the stream was aborted) otherwise.
    virtual HRESULT CheckStreaming();

    BOOL IsFlushing() { return m_bFlushing.load(std::memory_order_acquire); }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // one reference held
    BOOL m_bReadOnly = FALSE;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bRunTimeError{false};
};

// Enumerates a filter's pins (GetPinCount / GetPin) as they are when asked.
class CEnumPins : public IEnumPins, private CBaseObject {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    std::atomic<LONG> m_cRef{1};
    int m_Position = 0;
    CBaseFilter* m_pFilter;  // one reference held
};

// Enumerates the types a pin proposes (CBasePin::GetMediaType).
class CEnumMediaTypes : public IEnumMediaTypes, private CBaseObject {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    std::atomic<LONG> m_cRef{1};
    int m_Position = 0;
    CBasePin* m_pPin;  // one reference held (on its filter)
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
