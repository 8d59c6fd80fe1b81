// Test-side DirectShow objects for driving a filter without a graph manager:
//
//   ManualClock    an IReferenceClock whose time moves only when the test says
//   TestGraph      an IFilterGraph that is also the IMediaEventSink and records
//                  the events its filters post (EC_COMPLETE, EC_ERRORABORT ...)
//   ConnectorPin   an output IPin that connects to an input pin with a given
//                  media type and then delivers samples, end of stream and
//                  flushes to it
//   MemorySample   an IMediaSample over a buffer of its own, with times and an
//                  optional new media type
//   MakeVideoInfoType  a FORMAT_VideoInfo media type of a given size
//
// Every object is reference counted (created with one reference for the
// creator, released with Release or a CComPtr) and counts in the platform's
// live-object count. All of them may be used from several threads.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <dshow.h>
#include <streams.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace dshow_test {

// One reference count, one live-object count entry.
class RefCounted {
public:
    RefCounted();
    virtual ~RefCounted();
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

protected:
    ULONG AddRefImpl();
    ULONG ReleaseImpl();

private:
    std::atomic<LONG> m_cRef{1};
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class ManualClock final : public IReferenceClock, public RefCounted {
public:
    // Created with one reference; the time starts at start.
    explicit ManualClock(REFERENCE_TIME start = 0);

    void SetTime(REFERENCE_TIME t) { m_now.store(t); }
    void Advance(REFERENCE_TIME dt) { m_now.fetch_add(dt); }
    REFERENCE_TIME Now() const { return m_now.load(); }
    // Number of GetTime calls so far.
    LONG Reads() const { return m_reads.load(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override;
    STDMETHODIMP Unadvise(DWORD_PTR) override;

private:
    std::atomic<REFERENCE_TIME> m_now;
    std::atomic<LONG> m_reads{0};
};

struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class TestGraph final : public IFilterGraph, public IMediaEventSink, public RefCounted {
public:
    TestGraph();

    // Events posted through IMediaEventSink::Notify, oldest first.
    std::vector<RecordedEvent> Events() const;
    int CountOf(LONG code) const;
    // Waits up to ms for an event of this code to have been posted; true when
    // one has (then *out, when given, is the first of them).
    bool WaitForEvent(LONG code, DWORD ms, RecordedEvent* out = nullptr) const;
    void ClearEvents();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IFilterGraph: AddFilter holds a reference and calls JoinFilterGraph;
    // RemoveFilter undoes both. The other methods answer E_NOTIMPL.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // Removes every filter (RemoveFilter), as a graph does in its teardown.
    void RemoveAll();

private:
    ~TestGraph() override;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<RecordedEvent> m_events;
    std::vector<IBaseFilter*> m_filters;  // one reference each
};

class ConnectorPin final : public IPin, public RefCounted {
public:
    ConnectorPin();

    // IPin::ReceiveConnection on input with this type; on success the pin
    // remembers the input pin (and its IMemInputPin).
    HRESULT ConnectTo(IPin* input, const AM_MEDIA_TYPE& mt);
    // Disconnects both ends (the input pin first).
    HRESULT DisconnectBoth();
    // IMemInputPin::Receive on the connected pin.
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    IPin* Peer() const { return m_peer; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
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
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    ~ConnectorPin() override;

    mutable std::mutex m_lock;
    CComPtr<IPin> m_peer;
    CComPtr<IMemInputPin> m_memInput;
    CMediaType m_mt;
};

class MemorySample final : public IMediaSample, public RefCounted {
public:
    // A buffer of size bytes (zeroed), all of it valid data.
    explicit MemorySample(LONG size);

    BYTE* Data() { return m_buffer.data(); }
    // Stream times in 100 ns units.
    void SetTimes(REFERENCE_TIME start, REFERENCE_TIME stop);
    void ClearTimes();
    // The sample carries this type as a new media type (GetMediaType S_OK).
    void SetNewMediaType(const AM_MEDIA_TYPE& mt);
    // GetPointer fails (E_POINTER... E_FAIL) from now on.
    void FailGetPointer(bool fail) { m_failPointer = fail; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    ~MemorySample() override;

    std::vector<BYTE> m_buffer;
    LONG m_actual;
    bool m_hasTime = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    bool m_sync = true;
    bool m_preroll = false;
    bool m_discontinuity = false;
    bool m_failPointer = false;
    AM_MEDIA_TYPE* m_pNewType = nullptr;  // CoTaskMemAlloc'ed
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Bytes per row of a 24-bit bitmap: width x 3 rounded up to a multiple of 4.
inline LONG Rgb24Stride(LONG width) { return (width * 3 + 3) & ~3; }

// MEDIATYPE_Video with a VIDEOINFOHEADER (biWidth width, biHeight height,
// biBitCount bitCount); subtype and format type as given.
CMediaType MakeVideoInfoType(LONG width, LONG height, const GUID& subtype = MEDIASUBTYPE_RGB24,
                             const GUID& formattype = FORMAT_VideoInfo, WORD bitCount = 24);

// A sample of height rows of Rgb24Stride(width) bytes, zeroed.
CComPtr<MemorySample> MakeRgb24Sample(LONG width, LONG height);

}  // namespace dshow_test
