#include "dshow_test_support.h"

#include <standin/com_standin.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dshow_test {

RefCounted::RefCounted() { StandInObjectCreated(); }

RefCounted::~RefCounted() { StandInObjectDestroyed(); }

ULONG RefCounted::AddRefImpl() { return static_cast<ULONG>(++m_cRef); }

// The new count is kept in a local because m_cRef no longer exists after delete this. Deleting
// itself also means that an object released to zero must have come from new, not from the stack.
ULONG RefCounted::ReleaseImpl() {
    LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

namespace {
// Callers cast to the wanted interface before passing the pointer. The cast matters for a class
// with several interface bases, where each base can sit at a different address and a void* can't
// be adjusted later.
template <class I>
HRESULT Answer(I* p, void** ppv) {
    *ppv = p;
    p->AddRef();
    return S_OK;
}
}  // namespace

// --- ManualClock -----------------------------------------------------------------

ManualClock::ManualClock(REFERENCE_TIME start) : m_now(start) {}

STDMETHODIMP ManualClock::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock)
        return Answer(static_cast<IReferenceClock*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ManualClock::GetTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr) return E_POINTER;
    // Counts reads that deliver a time; a call with a null pointer returns earlier and isn't
    // counted.
    ++m_reads;
    *pTime = m_now.load();
    return S_OK;
}

STDMETHODIMP ManualClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP ManualClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP ManualClock::Unadvise(DWORD_PTR) { return E_NOTIMPL; }

// --- TestGraph -------------------------------------------------------------------

TestGraph::TestGraph() = default;

// Each filter still in the graph is detached and its reference given back, so no filter keeps
// pointing at a graph that is gone.
TestGraph::~TestGraph() { RemoveAll(); }

// Returns a copy made under the lock, so a test can walk it while filter threads go on adding
// events.
std::vector<RecordedEvent> TestGraph::Events() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

int TestGraph::CountOf(LONG code) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(
        std::count_if(m_events.begin(), m_events.end(),
                      [code](const RecordedEvent& e) { return e.code == code; }));
}

// The predicate runs before the first wait, so an event recorded before the call counts at once,
// and with ms at 0 this is a plain check. The event isn't consumed: a second wait for the same
// code succeeds immediately unless ClearEvents is called in between.
bool TestGraph::WaitForEvent(LONG code, DWORD ms, RecordedEvent* out) const {
    std::unique_lock<std::mutex> lock(m_lock);
    auto found = [&] {
        return std::find_if(m_events.begin(), m_events.end(),
                            [code](const RecordedEvent& e) { return e.code == code; });
    };
    bool ok = m_cv.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return found() != m_events.end(); });
    // The lock is held again once wait_for returns, so the event found by the predicate is still
    // there. With several matches the oldest one is copied.
    if (ok && out) *out = *found();
    return ok;
}

void TestGraph::ClearEvents() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

STDMETHODIMP TestGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown is answered through the IFilterGraph base each time, since COM compares objects by
    // their IUnknown pointer and it must not vary.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph)
        return Answer(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink) return Answer(static_cast<IMediaEventSink*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TestGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) return E_POINTER;
    // The filter joins first, and without the lock, so it may query the graph or send events from
    // inside the call. If it refuses, nothing has been stored and no reference taken.
    HRESULT hr = pFilter->JoinFilterGraph(this, pName);
    if (FAILED(hr)) return hr;
    // This reference belongs to m_filters and is given back by the Release in RemoveFilter.
    pFilter->AddRef();
    std::lock_guard<std::mutex> lock(m_lock);
    m_filters.push_back(pFilter);
    return S_OK;
}

STDMETHODIMP TestGraph::RemoveFilter(IBaseFilter* pFilter) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
        if (it == m_filters.end()) return VFW_E_NOT_FOUND;
        // The entry leaves the list under the lock, but its reference lives on until the Release
        // below, so the filter stays valid while it is told to leave the graph.
        m_filters.erase(it);
    }
    pFilter->JoinFilterGraph(nullptr, nullptr);
    pFilter->Release();
    return S_OK;
}

// Removes from the back, so filters go in the reverse of the order they were added. The lock is
// dropped before RemoveFilter, which locks the same non-recursive mutex and would otherwise
// deadlock. The list is read afresh on each pass.
void TestGraph::RemoveAll() {
    for (;;) {
        IBaseFilter* f;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_filters.empty()) return;
            f = m_filters.back();
        }
        RemoveFilter(f);
    }
}

STDMETHODIMP TestGraph::EnumFilters(IEnumFilters**) { return E_NOTIMPL; }
STDMETHODIMP TestGraph::FindFilterByName(LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
STDMETHODIMP TestGraph::ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP TestGraph::Reconnect(IPin*) { return E_NOTIMPL; }
STDMETHODIMP TestGraph::Disconnect(IPin*) { return E_NOTIMPL; }
STDMETHODIMP TestGraph::SetDefaultSyncSource() { return E_NOTIMPL; }

STDMETHODIMP TestGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back({EventCode, EventParam1, EventParam2});
    }
    // Wakes all waiters because each may be waiting for a different code. The lock is already
    // released, so a woken thread can take it straight away.
    m_cv.notify_all();
    return S_OK;
}

// --- ConnectorPin ------------------------------------------------------------------

ConnectorPin::ConnectorPin() = default;

ConnectorPin::~ConnectorPin() = default;

// The input pin decides first; the connection is recorded here only after it accepts, so a refusal
// leaves this pin unconnected. The lock isn't held during ReceiveConnection, because the input pin
// may call back into methods such as QueryDirection or ConnectedTo, and the latter takes the lock.
// Until the call returns, ConnectedTo still reports no connection.
HRESULT ConnectorPin::ConnectTo(IPin* input, const AM_MEDIA_TYPE& mt) {
    if (input == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_peer) return VFW_E_ALREADY_CONNECTED;
    }
    HRESULT hr = input->ReceiveConnection(this, &mt);
    if (FAILED(hr)) return hr;
    CComPtr<IMemInputPin> mem;
    // An input without IMemInputPin leaves mem null. The connection still stands, but Deliver then
    // answers VFW_E_NOT_CONNECTED.
    input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem));
    std::lock_guard<std::mutex> lock(m_lock);
    m_peer = input;
    m_memInput = mem;
    m_mt = mt;
    return hr;
}

// The input side goes first; if it refuses, this side keeps its connection and the error is
// returned. S_FALSE means there was nothing to disconnect.
HRESULT ConnectorPin::DisconnectBoth() {
    CComPtr<IPin> peer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        peer = m_peer;
    }
    if (!peer) return S_FALSE;
    HRESULT hr = peer->Disconnect();
    if (FAILED(hr)) return hr;
    return Disconnect();
}

HRESULT ConnectorPin::Deliver(IMediaSample* pSample) {
    CComPtr<IMemInputPin> mem;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The local reference keeps the input alive through Receive even if another thread
        // disconnects meanwhile. Calling it unlocked matters because Receive may block, and a
        // flush or disconnect from another thread must still get the lock.
        mem = m_memInput;
    }
    if (!mem) return VFW_E_NOT_CONNECTED;
    return mem->Receive(pSample);
}

HRESULT ConnectorPin::DeliverEndOfStream() {
    CComPtr<IPin> peer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        peer = m_peer;
    }
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

// Goes to the peer directly, without waiting for a Deliver in progress, so a test can flush while
// another thread sits in Receive.
HRESULT ConnectorPin::DeliverBeginFlush() {
    CComPtr<IPin> peer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        peer = m_peer;
    }
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT ConnectorPin::DeliverEndFlush() {
    CComPtr<IPin> peer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        peer = m_peer;
    }
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP ConnectorPin::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) return Answer(static_cast<IPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ConnectorPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr || pmt == nullptr) return E_POINTER;
    return ConnectTo(pReceivePin, *pmt);
}

STDMETHODIMP ConnectorPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;  // an output pin
}

// Clears this side only and doesn't tell the peer; DisconnectBoth handles the two together.
STDMETHODIMP ConnectorPin::Disconnect() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_peer) return S_FALSE;
    m_peer.Release();
    m_memInput.Release();
    m_mt = CMediaType();
    return S_OK;
}

STDMETHODIMP ConnectorPin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *pPin = m_peer;
    if (!m_peer) return VFW_E_NOT_CONNECTED;
    (*pPin)->AddRef();
    return S_OK;
}

STDMETHODIMP ConnectorPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_peer) {
        // Zeroed so that a caller who frees the type regardless finds no format block or stray
        // pointer in it.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    // Copies the format block too, so the caller owns the result and must free it.
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP ConnectorPin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    // The pin belongs to no filter, so there is no reference for the caller to release.
    pInfo->pFilter = nullptr;
    pInfo->dir = PINDIR_OUTPUT;
    const WCHAR name[] = OLESTR("Output");
    // sizeof counts the terminating null, so seven characters are copied for the six-letter name.
    std::memcpy(pInfo->achName, name, sizeof(name));
    return S_OK;
}

STDMETHODIMP ConnectorPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP ConnectorPin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) return E_POINTER;
    const WCHAR name[] = OLESTR("Output");
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(name)));
    if (*Id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*Id, name, sizeof(name));
    return S_OK;
}

STDMETHODIMP ConnectorPin::QueryAccept(const AM_MEDIA_TYPE*) { return S_OK; }
STDMETHODIMP ConnectorPin::EnumMediaTypes(IEnumMediaTypes**) { return E_NOTIMPL; }
STDMETHODIMP ConnectorPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Stream signals travel from output to input, so receiving one of these on an output pin is an
// error.
STDMETHODIMP ConnectorPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP ConnectorPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP ConnectorPin::EndFlush() { return E_UNEXPECTED; }
STDMETHODIMP ConnectorPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// --- MemorySample --------------------------------------------------------------------

MemorySample::MemorySample(LONG size)
    : m_buffer(static_cast<size_t>(size > 0 ? size : 0)), m_actual(size > 0 ? size : 0) {}

MemorySample::~MemorySample() { DeleteMediaType(m_pNewType); }

void MemorySample::SetTimes(REFERENCE_TIME start, REFERENCE_TIME stop) {
    m_hasTime = true;
    m_start = start;
    m_stop = stop;
}

void MemorySample::ClearTimes() { m_hasTime = false; }

void MemorySample::SetNewMediaType(const AM_MEDIA_TYPE& mt) {
    // The const_cast is harmless because SetMediaType only reads its argument and stores a
    // separate copy; the caller keeps ownership of mt.
    SetMediaType(const_cast<AM_MEDIA_TYPE*>(&mt));
}

STDMETHODIMP MemorySample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
        return Answer(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP MemorySample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    // Lets a test simulate a sample whose buffer can't be reached.
    if (m_failPointer) {
        *ppBuffer = nullptr;
        return E_FAIL;
    }
    *ppBuffer = m_buffer.data();
    return S_OK;
}

STDMETHODIMP_(LONG) MemorySample::GetSize() { return static_cast<LONG>(m_buffer.size()); }

STDMETHODIMP MemorySample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!m_hasTime) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    *pTimeEnd = m_stop;
    return S_OK;
}

// A null start clears the times. A null end gives the shortest possible span: start 1000 yields
// stop 1001.
STDMETHODIMP MemorySample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_hasTime = false;
        return S_OK;
    }
    m_hasTime = true;
    m_start = *pTimeStart;
    m_stop = pTimeEnd ? *pTimeEnd : *pTimeStart + 1;
    return S_OK;
}

STDMETHODIMP MemorySample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
STDMETHODIMP MemorySample::SetSyncPoint(BOOL b) {
    m_sync = b != FALSE;
    return S_OK;
}
STDMETHODIMP MemorySample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
STDMETHODIMP MemorySample::SetPreroll(BOOL b) {
    m_preroll = b != FALSE;
    return S_OK;
}
STDMETHODIMP_(LONG) MemorySample::GetActualDataLength() { return m_actual; }
STDMETHODIMP MemorySample::SetActualDataLength(LONG length) {
    // The length may be anything from 0 to the buffer size inclusive; a rejected value leaves the
    // previous length in place. A new sample starts with its whole buffer counted as data.
    if (length < 0 || static_cast<size_t>(length) > m_buffer.size()) return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

// S_FALSE with a null pointer means the sample carries no format change. Otherwise the caller
// receives its own copy and must delete it, while the sample keeps the original.
STDMETHODIMP MemorySample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    if (m_pNewType == nullptr) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pNewType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MemorySample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The previous copy goes first, so repeated calls don't leak. Passing null therefore just
    // removes the type.
    DeleteMediaType(m_pNewType);
    m_pNewType = pMediaType ? CreateMediaType(pMediaType) : nullptr;
    return (pMediaType && !m_pNewType) ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP MemorySample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
STDMETHODIMP MemorySample::SetDiscontinuity(BOOL b) {
    m_discontinuity = b != FALSE;
    return S_OK;
}
// Media times aren't stored: setting them succeeds without effect, and reading them reports that
// none are set.
STDMETHODIMP MemorySample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }
STDMETHODIMP MemorySample::SetMediaTime(LONGLONG*, LONGLONG*) { return S_OK; }

// --- Helpers ------------------------------------------------------------------------

CMediaType MakeVideoInfoType(LONG width, LONG height, const GUID& subtype, const GUID& formattype,
                             WORD bitCount) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formattype);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 400000;  // 25 frames a second
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bitCount;
    vih.bmiHeader.biCompression = BI_RGB;
    // In 64 bits: the tests also describe absurd sizes.
    const int64_t absHeight = height < 0 ? -static_cast<int64_t>(height) : height;
    // Rows are rounded up to whole 32-bit words. Width 5 at 24 bits gives 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes a row; a height of 3 or -3 then gives 48 bytes. The cast keeps
    // only the low 32 bits of larger results.
    vih.bmiHeader.biSizeImage =
        static_cast<DWORD>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4 * absHeight);
    // SetFormat copies the structure into the media type, so the local vih may go out of scope.
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    mt.SetSampleSize(vih.bmiHeader.biSizeImage);
    return mt;
}

CComPtr<MemorySample> MakeRgb24Sample(LONG width, LONG height) {
    CComPtr<MemorySample> s;
    // Attach takes the pointer without an AddRef, so the smart pointer adopts the reference the
    // new object starts with. A negative height, meaning a top-down image, gets the same buffer
    // size as the positive one.
    s.Attach(new MemorySample(Rgb24Stride(width) * (height < 0 ? -height : height)));  // test sizes
    return s;
}

}  // namespace dshow_test
