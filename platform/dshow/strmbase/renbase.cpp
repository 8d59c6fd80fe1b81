// CRendererInputPin, CBaseRenderer and CBaseVideoRenderer: sample scheduling
// against the reference clock, the paused first sample, end of stream and
// quality control.
#include <renbase.h>

#include <new>

#include <atlbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {

// Longest single condition-variable wait while a sample waits for its time:
// the clock is read again after it, so a clock that is moved by hand (or runs
// at another rate than the wall clock) is followed within this delay.
constexpr auto kClockPollInterval = std::chrono::milliseconds(10);
// Longest single wait while paused; Run, Stop and flushing wake it at once.
constexpr auto kPausedPollInterval = std::chrono::milliseconds(100);
// GetState never waits longer than this for a paused filter to cue, whatever
// the caller asks (INFINITE included).
constexpr DWORD kMaxStateWaitMs = 10000;

// Turns the time left into one wait slice. 25 units become (25 + 9) / 10 = 3 microseconds; 200000
// units (20 ms) are cut to the 10 ms poll interval, so callers must loop and read the clock again.
std::chrono::microseconds UntilDue(REFERENCE_TIME remaining) {
    // 100 ns units to microseconds, rounded up so the wait does not end just
    // before the time.
    auto us = std::chrono::microseconds((remaining + 9) / 10);
    return std::min<std::chrono::microseconds>(us, kClockPollInterval);
}

}  // namespace

// --- CRendererInputPin -----------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CBaseInputPin(NAME("Renderer pin"), pRenderer, pRenderer->InterfaceLock(), phr, Name),
      m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::EndOfStream() { return m_pRenderer->EndOfStream(); }

// The filter's BeginFlush calls back into the pin with the qualified name
// CBaseInputPin::BeginFlush. An unqualified call there would land here again and recurse without
// end; EndFlush follows the same pattern.
STDMETHODIMP CRendererInputPin::BeginFlush() { return m_pRenderer->BeginFlush(); }

STDMETHODIMP CRendererInputPin::EndFlush() { return m_pRenderer->EndFlush(); }

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
    return m_pRenderer->Receive(pSample);
}

// The renderer's hook goes first and can veto: if it fails, the base class is not told to break
// the connection. CompleteConnect uses the same order.
HRESULT CRendererInputPin::BreakConnect() {
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// The base class goes first here, so the renderer sees a type only after the pin has taken it.
// Format changes in mid-stream also arrive this way, from HandleNewMediaType.
HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBaseInputPin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    return m_pRenderer->CheckConnect(pPin);
}

HRESULT CRendererInputPin::Active() { return CBaseInputPin::Active(); }

HRESULT CRendererInputPin::Inactive() { return CBaseInputPin::Inactive(); }

// --- CBaseRenderer -----------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass) {
    if (phr) *phr = S_OK;
}

// The pass-through object was built on the pin, so it is deleted before the pin.
CBaseRenderer::~CBaseRenderer() {
    delete m_pPosition;
    delete m_pInputPin;
    if (m_pCurrentSample) m_pCurrentSample->Release();
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking)
        return GetMediaPositionInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Creates the pass-through on first request and keeps it until the destructor. It is given the
// filter's owner as its unknown, so the reference added by GetInterface counts on the filter.
HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv) {
    CAutoLock lock(&m_InterfaceLock);
    *ppv = nullptr;
    if (m_pPosition == nullptr) {
        CBasePin* pin = GetPin(0);
        if (pin == nullptr) return E_OUTOFMEMORY;
        m_pPosition = new (std::nothrow) CPosPassThru(GetOwner(), pin);
        if (m_pPosition == nullptr) return E_OUTOFMEMORY;
    }
    // CPosPassThru carries both interfaces, each with its own base-class pointer. The cast must
    // match riid, or the client would call through the wrong vtable.
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(m_pPosition), ppv);
    return GetInterface(static_cast<IMediaPosition*>(m_pPosition), ppv);
}

int CBaseRenderer::GetPinCount() { return 1; }

// The pin is created on first use, and a pin whose constructor reported failure is deleted, so a
// later call tries again. GetMediaPositionInterface calls this with the interface lock already
// held, which needs a recursive lock.
CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) return nullptr;
    if (m_pInputPin == nullptr) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, OLESTR("In"));
        if (m_pInputPin != nullptr && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
    return CBaseFilter::FindPin(Id, ppPin);
}

// Cancels the waiting sample without waiting for its Receive call to return. RenderNow draws under
// the interface lock, so once Stop holds it no drawing is under way, and the new generation keeps
// the old sample from being drawn later.
STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    {
        CMutexLock wl(m_WaitLock);
        m_State = State_Stopped;
        ++m_Generation;
        // Tells the cancelled Receive why it was cancelled: it returns VFW_E_WRONG_STATE after a
        // stop and S_FALSE after a flush.
        m_bLastCancelWasFlush = false;
        // As the pin (Inactive), stopping ends a flush.
        m_bFlushing = false;
        m_bEOS = false;
        m_bEOSDelivered = false;
        m_bCued = false;
        m_tLastSampleEnd = 0;
        m_WaitCv.notify_all();
    }
    if (m_pInputPin) m_pInputPin->Inactive();
    OnStopStreaming();
    return S_OK;
}

// From stopped, the pin and the streaming hook are started first and the end-of-stream and cue
// flags reset. From running, only the state changes, and a sample waiting for its time is held.
STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Paused) return S_OK;
    const bool fromStopped = m_State == State_Stopped;
    if (fromStopped) {
        // These calls come before the wait lock is taken, because the hook may take the renderer
        // lock, as ResetStatistics does. The order throughout is interface lock, renderer lock,
        // wait lock.
        if (m_pInputPin) m_pInputPin->Active();
        OnStartStreaming();
    }
    CMutexLock wl(m_WaitLock);
    if (fromStopped) {
        m_bEOS = false;
        m_bEOSDelivered = false;
        // An unconnected renderer has nothing to wait for.
        m_bCued = m_pInputPin == nullptr || !m_pInputPin->IsConnected();
    }
    m_State = State_Paused;
    m_WaitCv.notify_all();
    // The pause is complete once a frame is cued (or the stream has ended,
    // or there is no stream): until then S_FALSE, so that a graph manager
    // waits for the renderer before it starts the clock.
    return m_bCued || m_bEOS ? S_OK : S_FALSE;
}

// StartTime is the clock time at which stream time is zero; sample times are added to it. A
// stopped filter goes through Pause first, whose S_FALSE (not cued yet) counts as success here.
STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    bool sendEOS = false;
    {
        CAutoLock lock(&m_InterfaceLock);
        if (m_State == State_Stopped) {
            HRESULT hr = Pause();
            if (FAILED(hr)) return hr;
        }
        CMutexLock wl(m_WaitLock);
        m_tStart = StartTime;
        m_State = State_Running;
        // The stream ended while paused. If a sample is still inside Receive, FinishReceive sends
        // the event instead; setting the delivered flag under the wait lock keeps the two from
        // both sending it.
        if (m_bEOS && !m_bEOSDelivered && !m_bInReceive) {
            m_bEOSDelivered = true;
            sendEOS = true;
        }
        m_WaitCv.notify_all();
    }
    // Sent after both locks are released, since the receiver of the event may call back into the
    // filter.
    if (sendEOS) SendEndOfStream();
    return S_OK;
}

// Takes only the wait lock, and the wait gives that up while sleeping, so the streaming thread can
// cue a frame meanwhile. Leaving the paused state or a flush also ends the wait; if the filter is
// then still paused and not cued, the result is VFW_S_STATE_INTERMEDIATE.
STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    if (State == nullptr) return E_POINTER;
    CMutexUniqueLock wl(m_WaitLock);
    if (m_State == State_Paused && !m_bCued) {
        DWORD ms = std::min(dwMSecs, kMaxStateWaitMs);
        m_WaitCv.wait_for(wl.Native(), std::chrono::milliseconds(ms),
                          [this]() REQUIRES(m_WaitLock) {
                              return m_bCued || m_State != State_Paused || m_bFlushing;
                          });
    }
    *State = m_State;
    if (m_State == State_Paused && !m_bCued) return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

// The new clock is referenced before the old one is released, so setting the same clock again
// cannot destroy it. The swap is under the wait lock because the streaming thread copies m_pClock
// there; a sleeping sample notices the change at its next poll.
STDMETHODIMP CBaseRenderer::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(&m_InterfaceLock);
    if (pClock) pClock->AddRef();
    IReferenceClock* old;
    {
        CMutexLock wl(m_WaitLock);
        old = m_pClock;
        m_pClock = pClock;
    }
    if (old) old->Release();
    return S_OK;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType* /*pmt*/) { return S_OK; }

void CBaseRenderer::OnReceiveFirstSample(IMediaSample* /*pMediaSample*/) {}

void CBaseRenderer::OnRenderStart(IMediaSample* /*pMediaSample*/) {}

void CBaseRenderer::OnRenderEnd(IMediaSample* /*pMediaSample*/) {}

HRESULT CBaseRenderer::OnStartStreaming() { return S_OK; }

HRESULT CBaseRenderer::OnStopStreaming() { return S_OK; }

HRESULT CBaseRenderer::CheckConnect(IPin* /*pPin*/) { return S_OK; }

HRESULT CBaseRenderer::BreakConnect() { return S_OK; }

HRESULT CBaseRenderer::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }

// The result steers WaitForRenderTime: S_OK draws at once, S_FALSE waits for the start time, and a
// failure drops the sample.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample* /*pMediaSample*/,
                                           REFERENCE_TIME* /*ptrStart*/,
                                           REFERENCE_TIME* /*ptrEnd*/) {
    return S_FALSE;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
    HRESULT hr = pMediaSample->GetTime(pStartTime, pEndTime);
    if (FAILED(hr)) return S_OK;  // no time stamp: draw at once
    // A sample without a stop time gets the shortest possible one: a start of 400000 gives an end
    // of 400001.
    if (hr == VFW_S_NO_STOP_TIME) *pEndTime = *pStartTime + 1;
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

// Gives a ShouldDrawSampleNow override the clock that WaitForRenderTime is using. That clock is
// set just around the decision, so at other times the result is false. Both values are absolute
// clock times; the start must be added to a sample's stamp before comparing.
bool CBaseRenderer::GetStreamClockTime(REFERENCE_TIME* pNow, REFERENCE_TIME* ptStart) {
    if (m_pStreamClock == nullptr) return false;
    if (FAILED(m_pStreamClock->GetTime(pNow))) return false;
    *ptStart = m_tStreamStart;
    return true;
}

// The reference is added under the wait lock because FinishReceive clears the pointer under it
// before releasing. The caller must release the result, which is null when no sample is held.
IMediaSample* CBaseRenderer::GetCurrentSample() {
    CMutexLock wl(m_WaitLock);
    if (m_pCurrentSample) m_pCurrentSample->AddRef();
    return m_pCurrentSample;
}

BOOL CBaseRenderer::HaveCurrentSample() {
    CMutexLock wl(m_WaitLock);
    return m_pCurrentSample != nullptr;
}

// Must be called without the filter's locks. Run, FinishReceive and EndOfStream each set
// m_bEOSDelivered first, so one end of stream gives one event.
HRESULT CBaseRenderer::SendEndOfStream() { return NotifyEvent(EC_COMPLETE, S_OK, 0); }

void CBaseRenderer::AbortStream(HRESULT /*hr*/) {
    // Interface lock held by the caller; the event itself is posted later,
    // without locks.
    if (m_pInputPin) m_pInputPin->SetRunTimeError(true);
}

// Applies a format change attached to a sample. On failure phrAbort receives the code for the
// EC_ERRORABORT event, which can differ from the code returned upstream: a refused type reports
// VFW_E_TYPE_NOT_ACCEPTED in the event but returns VFW_E_INVALIDMEDIATYPE.
HRESULT CBaseRenderer::HandleNewMediaType(IMediaSample* pSample, HRESULT* phrAbort) {
    // Interface lock held.
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) != S_OK || pmt == nullptr) {
        if (pmt) DeleteMediaType(pmt);
        return S_OK;
    }
    HRESULT hr = S_OK;
    CMediaType mt(*pmt, &hr);
    // mt holds its own copy, so the block allocated by GetMediaType is freed here, before the
    // paths that return early.
    DeleteMediaType(pmt);
    if (FAILED(hr)) {
        AbortStream(hr);
        *phrAbort = hr;
        return hr;
    }
    // S_FALSE also means refused, so the test is against S_OK rather than FAILED.
    if (CheckMediaType(&mt) != S_OK) {
        AbortStream(VFW_E_TYPE_NOT_ACCEPTED);
        *phrAbort = VFW_E_TYPE_NOT_ACCEPTED;
        return VFW_E_INVALIDMEDIATYPE;
    }
    hr = m_pInputPin->SetMediaType(&mt);
    if (FAILED(hr)) {
        AbortStream(hr);
        *phrAbort = hr;
        return hr;
    }
    return S_OK;
}

// Blocks the streaming thread until the sample is due, is to be dropped, or is cancelled. Each
// pass takes a snapshot of state, clock and start time under the wait lock, then reads the clock
// and asks the hook without it, so outside code runs unlocked.
CBaseRenderer::WaitResult CBaseRenderer::WaitForRenderTime(IMediaSample* pSample,
                                                           uint64_t generation) {
    // No lock held on entry. ShouldDrawSampleNow is asked once each time the
    // filter (re)starts running while the sample waits.
    bool decided = false;
    REFERENCE_TIME due = 0;
    REFERENCE_TIME dueEnd = 0;
    for (;;) {
        CComPtr<IReferenceClock> clock;
        {
            CMutexUniqueLock wl(m_WaitLock);
            // Stop and BeginFlush both raise the generation. A sample accepted earlier is thus
            // cancelled even if the filter has been paused or run again before this thread woke
            // up.
            if (m_Generation != generation)
                return m_bLastCancelWasFlush ? WaitResult::Flushed : WaitResult::Stopped;
            if (m_bFlushing) return WaitResult::Flushed;
            if (m_State == State_Stopped) return WaitResult::Stopped;
            if (m_State == State_Paused) {
                // The next Run may bring a new start time, so the due time and the decision to
                // draw are worked out again.
                decided = false;
                m_WaitCv.wait_for(wl.Native(), kPausedPollInterval);
                continue;
            }
            clock = m_pClock;
            m_tStreamStart = m_tStart;
        }
        m_pStreamClock = clock;
        if (!decided) {
            REFERENCE_TIME tStart = 0, tEnd = 0;
            HRESULT hr = GetSampleTimes(pSample, &tStart, &tEnd);
            if (FAILED(hr)) {
                m_pStreamClock = nullptr;
                return WaitResult::Drop;
            }
            // Drawn without waiting: the hook or a missing time stamp asked for it, or there is no
            // clock to wait on. A stream time of 0 tells OnRenderStart that no clock time is
            // known.
            if (hr == S_OK || clock == nullptr) {
                m_pStreamClock = nullptr;
                m_tStreamNow = 0;
                if (clock != nullptr && FAILED(clock->GetTime(&m_tStreamNow))) m_tStreamNow = 0;
                NoteSampleEnd(clock != nullptr ? m_tStreamStart + tEnd : 0);
                return WaitResult::Render;
            }
            // With a start of 50000000 and a stamp of 400000 the sample is due at 50400000. If the
            // clock reads 50150000, 250000 units (25 ms) remain, slept in slices of at most 10 ms.
            due = m_tStreamStart + tStart;
            dueEnd = m_tStreamStart + tEnd;
            decided = true;
        }
        REFERENCE_TIME now = 0;
        bool haveTime = SUCCEEDED(clock->GetTime(&now));
        m_pStreamClock = nullptr;
        // A clock that cannot be read must not hold the stream up, so the sample is drawn now and
        // no end time is kept.
        if (!haveTime || now >= due) {
            m_tStreamNow = haveTime ? now : 0;
            NoteSampleEnd(haveTime ? dueEnd : 0);
            return WaitResult::Render;
        }

        CMutexUniqueLock wl(m_WaitLock);
        // The lock was open while the clock was read, so a notification may have come and gone.
        // Checking again before sleeping keeps a stop, pause or flush from being missed.
        if (m_Generation != generation || m_bFlushing || m_State != State_Running) continue;
        // The due time belongs to the old clock or start time; sleeping on it could draw the frame
        // at the wrong moment.
        if (m_pClock != clock || m_tStart != m_tStreamStart) {
            decided = false;
            continue;
        }
        m_WaitCv.wait_for(wl.Native(), UntilDue(due - now));
    }
}

// Returns once the sample is drawn, dropped or cancelled, which paces the upstream filter. The
// receive lock admits one sample at a time and is taken before the other locks. Once AcceptSample
// returns S_OK, FinishReceive must run, whatever RenderWhenDue returns.
HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    CMutexLock receiveLock(m_ReceiveLock);
    bool arrivedPaused = false;
    uint64_t generation = 0;
    const HRESULT hr = AcceptSample(pSample, &arrivedPaused, &generation);
    if (hr != S_OK) return hr;
    if (arrivedPaused) CueWhilePaused(pSample, generation);
    const HRESULT result = RenderWhenDue(pSample, generation);
    FinishReceive();
    return result;
}

// Checks the sample and makes it the current one. State and generation are read in the same locked
// step that stores it, so a later stop or flush shows up as a different generation.
HRESULT CBaseRenderer::AcceptSample(IMediaSample* pSample, bool* pArrivedPaused,
                                    uint64_t* pGeneration) {
    HRESULT hrAbort = S_OK;
    HRESULT hrFailed = S_OK;
    {
        CAutoLock lock(&m_InterfaceLock);
        if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
        HRESULT hr = m_pInputPin->CheckStreaming();
        if (hr != S_OK) return hr;
        {
            CMutexLock wl(m_WaitLock);
            // After the end of stream no sample is taken until a flush or a restart from stopped
            // clears the flag.
            if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
        }
        hrFailed = HandleNewMediaType(pSample, &hrAbort);
        if (SUCCEEDED(hrFailed)) {
            CMutexLock wl(m_WaitLock);
            *pArrivedPaused = m_State == State_Paused;
            *pGeneration = m_Generation;
            // This reference is the one FinishReceive releases. m_bInReceive makes an end of
            // stream that arrives meanwhile wait for this sample.
            pSample->AddRef();
            m_pCurrentSample = pSample;
            m_bInReceive = true;
            return S_OK;
        }
    }
    // Posted without locks: the graph's sink may take locks of its own.
    NotifyEvent(EC_ERRORABORT, hrAbort, 0);
    return hrFailed;
}

// Shows the first frame of a paused filter and completes the pause. State and generation change
// under the interface lock, so the answer in still holds after the wait lock is dropped; the hook
// can then call GetCurrentSample, which takes that lock.
void CBaseRenderer::CueWhilePaused(IMediaSample* pSample, uint64_t generation) {
    CAutoLock lock(&m_InterfaceLock);
    CAutoLock renderLock(&m_RendererLock);
    bool still;
    {
        CMutexLock wl(m_WaitLock);
        still = m_Generation == generation && m_State == State_Paused && !m_bFlushing;
    }
    if (still) OnReceiveFirstSample(pSample);
    CMutexLock wl(m_WaitLock);
    if (still) m_bCued = true;
    // Wakes a GetState call waiting for the cue.
    m_WaitCv.notify_all();
}

// Turns the outcome of the wait into Receive's result. A dropped sample is S_OK, because lateness
// must not stop the upstream filter; a flush gives S_FALSE.
HRESULT CBaseRenderer::RenderWhenDue(IMediaSample* pSample, uint64_t generation) {
    for (;;) {
        switch (WaitForRenderTime(pSample, generation)) {
            case WaitResult::Render: {
                // A pause between the end of the wait and the drawing is no
                // failure of the stream: the paused filter holds the sample,
                // which waits for its time again once the filter runs.
                bool paused = false;
                const HRESULT hr = RenderNow(pSample, generation, &paused);
                if (!paused) return hr;
                break;
            }
            case WaitResult::Drop:
                return S_OK;
            case WaitResult::Stopped:
                return VFW_E_WRONG_STATE;
            case WaitResult::Flushed:
                return S_FALSE;
        }
    }
}

// Holding the interface lock while drawing makes Stop, Pause and BeginFlush wait until the frame
// is finished. The state is checked again first because it may have changed since
// WaitForRenderTime let go of its lock.
HRESULT CBaseRenderer::RenderNow(IMediaSample* pSample, uint64_t generation, bool* pPaused) {
    CAutoLock lock(&m_InterfaceLock);
    CAutoLock renderLock(&m_RendererLock);
    {
        // Stopped or flushed since the wait ended: the sample is not drawn.
        CMutexLock wl(m_WaitLock);
        // The generation is unchanged, so the sample is still valid; pPaused sends the caller back
        // to waiting.
        if (m_Generation == generation && m_State == State_Paused && !m_bFlushing) {
            *pPaused = true;
            return S_OK;
        }
        if (m_Generation != generation || m_State != State_Running || m_bFlushing)
            return (m_bFlushing || (m_Generation != generation && m_bLastCancelWasFlush))
                       ? S_FALSE
                       : VFW_E_WRONG_STATE;
    }
    OnRenderStart(pSample);
    DoRenderSample(pSample);
    OnRenderEnd(pSample);
    return S_OK;
}

// Ends what AcceptSample began and passes on an end of stream that came while the sample was held.
// If the filter is paused, the event is left for Run.
void CBaseRenderer::FinishReceive() {
    bool sendEOS = false;
    IMediaSample* done = nullptr;
    {
        CMutexLock wl(m_WaitLock);
        done = m_pCurrentSample;
        m_pCurrentSample = nullptr;
        m_bInReceive = false;
        if (m_bEOS && !m_bEOSDelivered && m_State == State_Running) {
            m_bEOSDelivered = true;
            sendEOS = true;
        }
        m_WaitCv.notify_all();
    }
    // Released outside the wait lock, because giving back the last reference runs the allocator's
    // code.
    if (done) done->Release();
    if (sendEOS && WaitForEndOfLastSample()) SendEndOfStream();
}

// Absolute clock time, or 0 when there is no end to wait for.
void CBaseRenderer::NoteSampleEnd(REFERENCE_TIME tEnd) {
    CMutexLock wl(m_WaitLock);
    m_tLastSampleEnd = tEnd;
}

// Holds back the completion event so that the last frame keeps its full display time: with an end
// of 50800000 and a clock at 50400000 it waits 40 ms. False means a stop or flush cancelled the
// end of stream, and the event must not be sent.
bool CBaseRenderer::WaitForEndOfLastSample() {
    uint64_t generation = 0;
    {
        CMutexLock wl(m_WaitLock);
        generation = m_Generation;
    }
    for (;;) {
        CComPtr<IReferenceClock> clock;
        REFERENCE_TIME end = 0;
        {
            CMutexUniqueLock wl(m_WaitLock);
            if (m_Generation != generation || m_bFlushing || m_State == State_Stopped) return false;
            if (m_State == State_Paused) {
                // The clock stands while paused; the wait goes on after Run.
                m_WaitCv.wait_for(wl.Native(), kPausedPollInterval);
                continue;
            }
            clock = m_pClock;
            end = m_tLastSampleEnd;
        }
        REFERENCE_TIME now = 0;
        // With no end time or no readable clock there is nothing to wait for, so completion is
        // reported at once.
        if (end == 0 || clock == nullptr || FAILED(clock->GetTime(&now)) || now >= end) return true;
        CMutexUniqueLock wl(m_WaitLock);
        if (m_Generation != generation || m_bFlushing || m_State != State_Running) continue;
        m_WaitCv.wait_for(wl.Native(), UntilDue(end - now));
    }
}

// Records the end and sends the event here only if the filter runs and holds no sample. Otherwise
// Run or FinishReceive sends it. A stopped filter, or one whose pin has a run-time error, ignores
// the call.
HRESULT CBaseRenderer::EndOfStream() {
    bool sendEOS = false;
    {
        CAutoLock lock(&m_InterfaceLock);
        if (m_State == State_Stopped) return S_OK;
        if (m_pInputPin && m_pInputPin->IsFlushing()) return S_FALSE;
        if (m_pInputPin && m_pInputPin->HasRunTimeError()) return S_OK;
        CMutexLock wl(m_WaitLock);
        m_bEOS = true;
        // No further frame will come to complete a pause, so the end of stream counts as the cue.
        m_bCued = true;
        if (m_State == State_Running && !m_bInReceive && !m_bEOSDelivered) {
            m_bEOSDelivered = true;
            sendEOS = true;
        }
        m_WaitCv.notify_all();
    }
    if (sendEOS && WaitForEndOfLastSample()) SendEndOfStream();
    return S_OK;
}

// Cancels the waiting sample and forgets the end of stream, so that data sent after a seek is
// accepted again.
HRESULT CBaseRenderer::BeginFlush() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_pInputPin) m_pInputPin->CBaseInputPin::BeginFlush();
    CMutexLock wl(m_WaitLock);
    m_bFlushing = true;
    ++m_Generation;
    m_bLastCancelWasFlush = true;
    m_bEOS = false;
    m_bEOSDelivered = false;
    m_tLastSampleEnd = 0;
    // A paused filter has to show a frame from the new position, so its pause counts as incomplete
    // until one is cued.
    if (m_State == State_Paused) m_bCued = false;
    m_WaitCv.notify_all();
    return S_OK;
}

// The generation is not set back: a sample from before the flush that has not yet woken is still
// recognised as flushed.
HRESULT CBaseRenderer::EndFlush() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_pInputPin) m_pInputPin->CBaseInputPin::EndFlush();
    CMutexLock wl(m_WaitLock);
    m_bFlushing = false;
    m_WaitCv.notify_all();
    return S_OK;
}

// --- CBaseVideoRenderer -------------------------------------------------------------

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk,
                                       HRESULT* phr)
    : CBaseRenderer(RenderClass, pName, pUnk, phr) {}

CBaseVideoRenderer::~CBaseVideoRenderer() = default;

STDMETHODIMP CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseVideoRenderer::Run(REFERENCE_TIME StartTime) {
    // The first sample after a (re)start is drawn even when late.
    m_bDrawnSinceStart.store(false, std::memory_order_relaxed);
    return CBaseRenderer::Run(StartTime);
}

// Pause calls this only when coming from stopped, so the statistics carry on over a pause and run.
HRESULT CBaseVideoRenderer::OnStartStreaming() {
    ResetStatistics();
    return CBaseRenderer::OnStartStreaming();
}

// The first frame after a seek is drawn even if late, as after Run.
HRESULT CBaseVideoRenderer::EndFlush() {
    m_bDrawnSinceStart.store(false, std::memory_order_relaxed);
    return CBaseRenderer::EndFlush();
}

// The sums are plain fields guarded by the renderer lock, which is also held while a frame is
// drawn and while the averages are read.
void CBaseVideoRenderer::ResetStatistics() {
    CAutoLock renderLock(&m_RendererLock);
    m_cFramesDropped = 0;
    m_cFramesDrawn = 0;
    m_bDrawnSinceStart = false;
    m_trLastDraw = 0;
    m_trFirstDraw = 0;
    m_trLate = 0;
    m_dSyncSum = 0.0;
    m_dSyncSquares = 0.0;
    m_dJitterSum = 0.0;
    m_trPrevDraw = 0;
    m_trPrevInterval = 0;
}

// Measures lateness and decides on dropping. With a start of 50000000, a stamp of 400000 and a
// clock at 50700000 the sample is 300000 units (30 ms) late. An early sample counts as 0.
HRESULT CBaseVideoRenderer::ShouldDrawSampleNow(IMediaSample* /*pMediaSample*/,
                                                REFERENCE_TIME* ptrStart,
                                                REFERENCE_TIME* /*ptrEnd*/) {
    REFERENCE_TIME now = 0, tStart = 0;
    if (!GetStreamClockTime(&now, &tStart)) {
        m_trLate = 0;
        return S_FALSE;
    }
    const REFERENCE_TIME late = now - (tStart + *ptrStart);
    m_trLate = late > 0 ? late : 0;
    // Being late is not enough: a frame must have been drawn since the start, and recently. A
    // renderer that stays behind thus still shows a frame now and then instead of dropping them
    // all.
    if (late > kLateThreshold && m_bDrawnSinceStart.load(std::memory_order_relaxed) &&
        now - m_trLastDraw.load(std::memory_order_relaxed) < kMaxDropInterval) {
        m_cFramesDropped.fetch_add(1, std::memory_order_relaxed);
        if (IQualityControl* sink = m_pQSink.load(std::memory_order_acquire)) {
            Quality q{Famine, 1000, late, tStart + *ptrStart};
            sink->Notify(static_cast<IBaseFilter*>(this), q);
        }
        // The failure code makes WaitForRenderTime report a drop.
        return VFW_E_TIME_ALREADY_PASSED;
    }
    // Also right for a late sample that is kept: its due time has passed, so the wait ends at
    // once.
    return S_FALSE;
}

void CBaseVideoRenderer::OnRenderStart(IMediaSample* /*pMediaSample*/) {
    // Streaming thread, renderer lock held.
    m_bDrawnSinceStart.store(true, std::memory_order_relaxed);
    const REFERENCE_TIME now = StreamTimeAtRender();
    if (now == 0) return;  // no clock: only the count is kept
    // Uses the lateness ShouldDrawSampleNow left for this sample, in milliseconds. The sum and the
    // sum of squares are enough to get mean and deviation later without storing each value.
    const double syncMs = static_cast<double>(m_trLate.load()) / kUnitsPerMillisecond;
    m_dSyncSum += syncMs;
    m_dSyncSquares += syncMs * syncMs;
    // Jitter is the change between successive intervals: draws at 100, 140 and 190 ms give
    // intervals of 40 and 50 and add 10. It takes three draws to get the first value.
    if (m_trPrevDraw != 0) {
        REFERENCE_TIME interval = now - m_trPrevDraw;
        if (m_trPrevInterval != 0)
            m_dJitterSum +=
                std::fabs(static_cast<double>(interval - m_trPrevInterval)) / kUnitsPerMillisecond;
        m_trPrevInterval = interval;
    }
    m_trPrevDraw = now;
    // The count goes up in OnRenderEnd, so it is still 0 here for the first frame.
    if (m_cFramesDrawn.load() == 0) m_trFirstDraw = now;
    m_trLastDraw.store(now, std::memory_order_relaxed);
}

void CBaseVideoRenderer::OnRenderEnd(IMediaSample* /*pMediaSample*/) {
    m_cFramesDrawn.fetch_add(1, std::memory_order_relaxed);
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDroppedInRenderer(int* pcFrames) {
    if (pcFrames == nullptr) return E_POINTER;
    *pcFrames = m_cFramesDropped.load();
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDrawn(int* pcFramesDrawn) {
    if (pcFramesDrawn == nullptr) return E_POINTER;
    *pcFramesDrawn = m_cFramesDrawn.load();
    return S_OK;
}

// N frames span N - 1 intervals. 251 frames over 10 seconds (100000000 units) give 250 * 1e9 /
// 100000000 = 2500, that is 25.00 frames per second.
STDMETHODIMP CBaseVideoRenderer::get_AvgFrameRate(int* piAvgFrameRate) {
    if (piAvgFrameRate == nullptr) return E_POINTER;
    CAutoLock renderLock(&m_RendererLock);
    LONG drawn = m_cFramesDrawn.load();
    REFERENCE_TIME span = m_trLastDraw.load() - m_trFirstDraw.load();
    // Frames per 100 seconds over the drawn span.
    *piAvgFrameRate =
        (drawn > 1 && span > 0) ? static_cast<int>(static_cast<double>(drawn - 1) * 1e9 / span) : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_Jitter(int* piJitter) {
    if (piJitter == nullptr) return E_POINTER;
    CAutoLock renderLock(&m_RendererLock);
    // N draws give N - 2 interval changes, hence the divisor and the need for more than two
    // frames.
    LONG drawn = m_cFramesDrawn.load();
    *piJitter = drawn > 2 ? static_cast<int>(m_dJitterSum / (drawn - 2)) : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_AvgSyncOffset(int* piAvg) {
    if (piAvg == nullptr) return E_POINTER;
    CAutoLock renderLock(&m_RendererLock);
    LONG drawn = m_cFramesDrawn.load();
    *piAvg = drawn > 0 ? static_cast<int>(m_dSyncSum / drawn) : 0;
    return S_OK;
}

// Standard deviation from the running sums. Lateness of 10 and 30 ms gives a mean of 20 and a
// variance of 1000 / 2 - 400 = 100, so the result is 10.
STDMETHODIMP CBaseVideoRenderer::get_DevSyncOffset(int* piDev) {
    if (piDev == nullptr) return E_POINTER;
    CAutoLock renderLock(&m_RendererLock);
    LONG drawn = m_cFramesDrawn.load();
    if (drawn < 2) {
        *piDev = 0;
        return S_OK;
    }
    double mean = m_dSyncSum / drawn;
    // Rounding can push this slightly below zero when all values are nearly equal, so the square
    // root below is guarded.
    double var = m_dSyncSquares / drawn - mean * mean;
    *piDev = static_cast<int>(std::sqrt(var > 0 ? var : 0));
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Notify(IBaseFilter* /*pSelf*/, Quality /*q*/) { return E_NOTIMPL; }

// The pointer is stored without taking a reference, so keeping the sink alive is up to the caller;
// null turns the messages off. The release store pairs with the acquire load in
// ShouldDrawSampleNow on the streaming thread.
STDMETHODIMP CBaseVideoRenderer::SetSink(IQualityControl* piqc) {
    m_pQSink.store(piqc, std::memory_order_release);
    return S_OK;
}
