// CBaseFilter, CBasePin, CBaseInputPin and the pin and media-type
// enumerators.
#include <amfilter.h>

#include <atlbase.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Null counts as length 0, so callers can size a copy without a check of their own.
size_t WideLength(LPCWSTR s) { return s ? std::char_traits<WCHAR>::length(s) : 0; }

// A new[]'ed copy of s, or null for null and when memory runs out (the base
// classes live in the module, which lets no exception out).
WCHAR* WideDup(LPCWSTR s) {
    if (s == nullptr) return nullptr;
    size_t n = WideLength(s);
    auto* p = new (std::nothrow) WCHAR[n + 1];
    if (p == nullptr) return nullptr;
    // One character more than the length, to bring the terminator along.
    std::memcpy(p, s, (n + 1) * sizeof(WCHAR));
    return p;
}

// Two nulls are equal; null and an empty string are not.
bool WideEqual(LPCWSTR a, LPCWSTR b) {
    if (a == nullptr || b == nullptr) return a == b;
    // The terminator takes part, so a prefix does not match: "In" against "Input" compares three
    // characters and differs at the third.
    return std::char_traits<WCHAR>::compare(a, b, WideLength(a) + 1) == 0;
}

// Copies s into a fixed buffer of cch characters, truncating, always
// terminated.
void WideCopyTruncated(WCHAR* dst, size_t cch, LPCWSTR s) {
    // The buffer must have room for at least one character, as cch - 1 would wrap at zero. With
    // cch = 4, "Video" is cut to "Vid" and the terminator; null gives an empty string.
    size_t n = WideLength(s);
    if (n >= cch) n = cch - 1;
    if (n) std::memcpy(dst, s, n * sizeof(WCHAR));
    dst[n] = 0;
}

}  // namespace

// --- CBaseFilter -------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// Leaves the caller's HRESULT as it was; nothing in this constructor reports failure through it.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// Only the clock is released. The graph and the event sink are held without references.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == nullptr) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// Tries every connected pin even after one fails, and ends in State_Stopped regardless; the result
// is the first failure. Pause and Run give up at the first failure instead.
STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hrPin = pin->Inactive();
                if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

// Pins are activated only on the way up from stopped; from running, the state changes without a
// call to them. On a failure the state stays stopped.
STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Stored before the pins are run, and also when the filter is running already, in which case
    // the pins are not told.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Run from stopped goes through Pause, so pins see Active before Run. Pause takes m_pLock
        // a second time on this thread, so the lock must be recursive. If a pin then refuses to
        // run, the filter is left paused.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The time-out is unused: the state is set before Stop, Pause or Run returns, so there is no
// transition to wait for here.
STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
    if (State == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released; in the other order, setting the
    // same clock again could destroy it. Null removes the clock.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

// Having no clock is no error: the caller gets null and S_OK. Otherwise the caller owns a
// reference.
STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// Compares with the pin's name because CBasePin::QueryId hands out the name as the id. The pin
// found carries a reference for the caller.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == nullptr) return E_POINTER;
    *ppPin = nullptr;
    if (Id == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pin = GetPin(i);
        if (pin && WideEqual(pin->Name(), Id)) {
            *ppPin = static_cast<IPin*>(pin);
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    WideCopyTruncated(pInfo->achName, MAX_FILTER_NAME, m_pName ? m_pName : OLESTR(""));
    pInfo->pGraph = m_pGraph;
    // The caller gets its own reference to the graph and must release it; pGraph is null while the
    // filter is in none.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

// Called with a null graph when the filter leaves: graph and sink are then cleared, and the name
// follows pName.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    IMediaEventSink* sink = nullptr;
    if (pGraph != nullptr) {
        // Kept without a reference: the graph holds the filter, not the other
        // way round.
        HRESULT hr = pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
        if (SUCCEEDED(hr) && sink != nullptr)
            sink->Release();
        else
            sink = nullptr;
    }
    // Published atomically because NotifyEvent reads it without m_pLock.
    m_pSink.store(sink, std::memory_order_release);
    delete[] m_pName;
    m_pName = WideDup(pName);
    if (pName != nullptr && m_pName == nullptr) return E_OUTOFMEMORY;
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// Does not take m_pLock, so a streaming thread can raise an event while another thread holds the
// lock for a state change. Without a sink it answers E_NOTIMPL.
HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink.load(std::memory_order_acquire);
    if (sink == nullptr) return E_NOTIMPL;
    // For EC_COMPLETE the second parameter names the filter that finished; whatever the caller
    // passed is replaced.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() {
    CAutoLock lock(m_pLock);
    return m_State == State_Stopped;
}

// --- CBasePin ----------------------------------------------------------------

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_pName(WideDup(pName)),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter) {
    // Written only on failure, so an earlier error in *phr survives a successful construction.
    if (pName != nullptr && m_pName == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
    if (m_Connected) m_Connected->Release();
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    // Identity queries get the IPin pointer, the same one on each call.
    if (riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: its references count on the filter, so whoever holds a pin
// keeps the whole filter alive. The pin itself takes no reference to its filter, which would be a
// cycle.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* /*pReceivePin*/, const AM_MEDIA_TYPE* /*pmt*/) {
    // Only input pins are built on these classes here; an input pin is
    // connected to, it never connects.
    return E_UNEXPECTED;
}

// Checks first, then commits: direction, a private copy of the type, and its acceptance come
// before the peer is stored. Each refusal after CheckConnect has been called goes through
// BreakConnect, so an override can give back what it took; BreakConnect must therefore cope with a
// connection that was never completed.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*pmt, &hr);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    // Only S_OK accepts. S_FALSE, though a success code, is a refusal.
    if (CheckMediaType(&mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Stored before SetMediaType and CompleteConnect, so that overrides of these already find the
    // peer. If either fails, the peer and the type are taken back below.
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        m_Connected->Release();
        m_Connected = nullptr;
        m_mt.Set(CMediaType());
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// BreakConnect runs while the peer is still stored, and its failure leaves the connection in
// place. A pin that is not connected gives S_FALSE.
STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (m_Connected == nullptr) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    m_mt.Set(CMediaType());
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        // Cleared so that the caller finds no stale format pointer in it. When connected, the
        // caller gets a copy with its own format block and must free it.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

// Takes no lock: filter, direction and name are set in the constructor and stay the same until
// destruction. The caller must release pFilter.
STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    m_pFilter->AddRef();
    pInfo->dir = m_dir;
    WideCopyTruncated(pInfo->achName, MAX_PIN_NAME, m_pName ? m_pName : OLESTR(""));
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

// Allocated with CoTaskMemAlloc, as the caller frees it with CoTaskMemFree. A pin without a name
// gives an empty string, not null.
STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) return E_POINTER;
    size_t n = WideLength(m_pName);
    auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (p == nullptr) {
        *Id = nullptr;
        return E_OUTOFMEMORY;
    }
    if (n) std::memcpy(p, m_pName, n * sizeof(WCHAR));
    p[n] = 0;
    *Id = p;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    // Failing to copy the type is an error of its own; a type that is merely refused gives
    // S_FALSE, whatever code CheckMediaType used.
    CMediaType mt(*pmt, &hr);
    if (FAILED(hr)) return hr;
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// Only records the segment; nothing in this class applies it to samples.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // Kept without a reference: whoever sets the sink must clear it before the sink goes away.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

// Two pins of the same direction cannot be joined: an input pin accepts an output pin and answers
// VFW_E_INVALID_DIRECTION to another input.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }

// No types of its own to offer. VFW_S_NO_MORE_ITEMS is a success code, so the enumerator tests for
// S_OK and not with SUCCEEDED.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* /*pMediaType*/) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Active, Inactive and Run are hooks: the filter calls them, with its lock held, on connected pins
// only.
HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) { return S_OK; }

// --- CBaseInputPin -------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates no allocator: until NotifyAllocator has supplied one, the caller gets null and
// VFW_E_NO_ALLOCATOR.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppAllocator = m_pAllocator;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CAutoLock lock(m_pLock);
    // Referenced before the old one is released, since both may be the same allocator. Null takes
    // the present one away.
    if (pAllocator) pAllocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) {
    return E_NOTIMPL;
}

// The order decides the answer when several conditions hold: a flush hides a run-time error.
// Flushing gives S_FALSE, a success code, so callers must go on only with S_OK.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing.load(std::memory_order_acquire)) return S_FALSE;
    if (m_bRunTimeError.load(std::memory_order_acquire)) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Checks the state and looks no further at the sample; rendering belongs in an override.
// BeginFlush takes the same lock, so an override that waits while holding it could not be released
// by a flush.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The count of accepted samples is also the index of the next. If the third of five gives
        // S_FALSE, the count stays 2 and S_FALSE is returned. With nSamples zero or less the
        // result is S_OK.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK means that Receive may block; S_FALSE would promise that it does not.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing.store(true, std::memory_order_release);
    return S_OK;
}

// A flush also clears a run-time error, so samples are accepted again afterwards.
STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing.store(false, std::memory_order_release);
    m_bRunTimeError.store(false, std::memory_order_release);
    return S_OK;
}

// The allocator belongs to the connection and goes with it. The pointer is cleared, so repeated
// calls and calls after a failed connection do no harm.
HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Called from Stop: a flush left open or an error from this run must not refuse samples in the
// next.
HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError.store(false, std::memory_order_release);
    m_bFlushing.store(false, std::memory_order_release);
    return S_OK;
}

// --- CEnumPins -------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : CBaseObject(NAME("CEnumPins")), m_pFilter(pFilter) {
    // The enumerator reads the pins through the filter on each call, so the filter must outlive
    // it.
    m_pFilter->AddRef();
    if (pEnumPins) m_Position = pEnumPins->m_Position;
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    // Kept in a local, since the member is gone after delete.
    LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == nullptr) return E_POINTER;
    // Without a count the caller could not tell how many entries were filled, except when asking
    // for one.
    if (pcFetched == nullptr && cPins != 1) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_pFilter->GetPinCount()) {
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        // A null pin is passed over and does not count. With two pins and the position at 1, a
        // request for three gives one pin and S_FALSE.
        if (pin == nullptr) continue;
        ppPins[fetched++] = static_cast<IPin*>(pin);
        pin->AddRef();
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    int count = m_pFilter->GetPinCount();
    // Widened to 64 bits, because a huge cPins would wrap in 32: 1 + 4294967295 would become 0 and
    // pass the test. Skipping exactly to the end is S_OK; beyond it, the position stops at the
    // end.
    if (static_cast<LONGLONG>(m_Position) + cPins > count) {
        m_Position = count;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// --- CEnumMediaTypes -----------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : CBaseObject(NAME("CEnumMediaTypes")), m_pPin(pPin) {
    // Counts on the pin's filter, as pin references do, so pin and filter both stay alive.
    m_pPin->AddRef();
    if (pEnumMediaTypes) m_Position = pEnumMediaTypes->m_Position;
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    if (ppMediaTypes == nullptr) return E_POINTER;
    if (pcFetched == nullptr && cMediaTypes != 1) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        // The pin is asked by position until it answers anything but S_OK; there is no count to
        // compare with.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        ++m_Position;
        // A separate allocation for each entry, format block included; the caller frees each one.
        AM_MEDIA_TYPE* p = CreateMediaType(&mt);
        if (p == nullptr) break;
        ppMediaTypes[fetched++] = p;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    // The number of types is unknown, so each one skipped is fetched and thrown away. With two
    // types, skipping three moves the position to 2 and gives S_FALSE.
    while (cMediaTypes-- > 0) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        ++m_Position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
