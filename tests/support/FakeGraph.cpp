/*
 * Puts a scripted filter graph behind CLSID_FilterGraph, so that code which creates a graph
 * through COM gets one whose results a test chooses and whose calls it can read back. The
 * registration object, the class factory, the graphs and their sources share one State through
 * shared pointers: settings flow in, while the call log, events and counts flow out. Connecting a
 * video pin attaches a real connector pin to the renderer's input, and PushFrame and
 * PushEndOfStream then deliver through that connector. The State mutex is held only for short
 * accesses and not across calls into filters or pins, because those can call back into Notify.
 */
#include "FakeGraph.h"

#include <atlbase.h>
#include <standin/com_standin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "dshow_test_support.h"

namespace fake_graph {

// One mutex guards every other field. Each graph and source holds the State by shared pointer, so
// a graph that outlives the registration can still record calls and lower the alive count.
struct FakeGraphRegistration::State {
    mutable std::mutex mutex;
    FakeGraphConfig config;
    std::vector<std::string> calls;
    std::deque<dshow_test::RecordedEvent> events;
    int created = 0;
    int alive = 0;
    // The connector of the last graph that connected its renderer.
    CComPtr<dshow_test::ConnectorPin> connector;

    // Takes the mutex itself, so a caller must not already hold it: std::mutex is not recursive.
    // Code that is already under the lock, such as GetEvent, appends to calls directly.
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy, so a caller can act on one consistent set of settings after the lock is
    // gone. Like Record, it must not be called with the mutex held.
    FakeGraphConfig Settings() const {
        std::lock_guard<std::mutex> lock(mutex);
        return config;
    }
};

namespace {

using State = FakeGraphRegistration::State;

// Converts UTF-16 to UTF-8 for the call log; null gives an empty string.
std::string Narrow(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes the count include the terminating zero, so 1 means empty text and 0
    // means failure. For "In" n is 3: the buffer grows to 3, the call writes the zero too, and the
    // last resize cuts the string back to 2.
    if (n <= 1) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Decides which output pins lead to the renderer. The match is exact, so any other name, including
// the "?" that PinName gives on failure, connects nothing in Connect and gets the sound result in
// Render.
bool IsVideoPinName(const std::u16string& name) {
    return name == OLESTR("Output") || name == OLESTR("Raw Video 1") || name == OLESTR("Stream 2");
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Declared early because the pin points to its source. The pin's QueryPinInfo calls AddRef on that
// source, so its body has to wait until FakeSource is complete.
class FakeSource;

// A pin of the fake source: a name and nothing behind it.
class FakeSourcePin final : public IPin, public dshow_test::RefCounted {
public:
    FakeSourcePin(FakeSource* owner, std::u16string name) : owner_(owner), name_(std::move(name)) {}
    const std::u16string& Name() const { return name_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP Disconnect() override { return S_FALSE; }
    STDMETHODIMP ConnectedTo(IPin** pPin) override {
        if (pPin) *pPin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override {
        if (!pPinDir) return E_POINTER;
        *pPinDir = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* Id) override {
        if (!Id) return E_POINTER;
        *Id = static_cast<LPWSTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
        std::copy(name_.begin(), name_.end(), *Id);
        (*Id)[name_.size()] = 0;
        return S_OK;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    // Private, so outside code can't delete a pin or put one on the stack; its life ends through
    // the reference count.
    ~FakeSourcePin() override = default;
    FakeSource* owner_;  // not owning: the source holds its pins
    std::u16string name_;
};

// The fake source filter: the pins the test chose.
class FakeSource final : public IBaseFilter, public dshow_test::RefCounted {
public:
    FakeSource(std::shared_ptr<State> state, const std::vector<std::u16string>& names)
        : state_(std::move(state)) {
        for (const std::u16string& name : names) pins_.emplace_back(new FakeSourcePin(this, name));
        // A new object starts with one reference and the CComPtr adds a second. Dropping the first
        // leaves the vector as sole owner, so the pins go away with the source unless someone else
        // holds them.
        for (auto& pin : pins_) pin->Release();  // the holders keep the one reference
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // These four interfaces form a single inheritance chain, so one IBaseFilter pointer is
        // right for all of them.
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter ||
            riid == IID_IBaseFilter) {
            *ppv = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP GetClassID(CLSID* p) override {
        if (!p) return E_POINTER;
        *p = GUID_NULL;
        return S_OK;
    }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
        if (!s) return E_POINTER;
        *s = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
        if (c) *c = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override {
        if (!ppPin) return E_POINTER;
        *ppPin = nullptr;
        // Logged before the search, so a lookup that fails shows up in Calls too. A null Id is
        // logged with an empty name.
        state_->Record("FindPin " + Narrow(Id));
        for (auto& pin : pins_) {
            // Names are compared whole and with case; with duplicate names the first in the
            // configured order wins. The null test must come first, because comparing a string
            // with a null pointer is undefined.
            if (Id && pin->Name() == Id) {
                *ppPin = pin;
                // The assignment above copies a bare pointer out of the holder, so the caller's
                // reference has to be added by hand.
                pin->AddRef();
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override {
        if (!pInfo) return E_POINTER;
        pInfo->achName[0] = 0;
        // No graph is reported even after the source was added to one, so a caller has no graph
        // reference to release here.
        pInfo->pGraph = nullptr;
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHODIMP QueryVendorInfo(LPWSTR* p) override {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }

private:
    ~FakeSource() override = default;
    std::shared_ptr<State> state_;
    std::vector<CComPtr<FakeSourcePin>> pins_;
};

STDMETHODIMP FakeSourcePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = owner_;
    // By COM rules the caller owns the filter pointer in PIN_INFO and must release it, as PinName
    // does.
    owner_->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    // achName is a fixed array of MAX_PIN_NAME characters, 128 in DirectShow, and one is kept for
    // the terminator. A name of 200 characters is cut to 127 and the zero goes to index 127;
    // "Output" is copied whole with the zero at index 6.
    const size_t n = std::min(name_.size(), static_cast<size_t>(MAX_PIN_NAME - 1));
    std::copy(name_.begin(), name_.begin() + static_cast<std::ptrdiff_t>(n), pInfo->achName);
    pInfo->achName[n] = 0;
    return S_OK;
}

// Reads a pin's name for the log and for IsVideoPinName. A null pin or a failed query gives "?",
// so Connect can log its arguments without checking them first.
std::u16string PinName(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return OLESTR("?");
    // QueryPinInfo added a reference to the filter; without this release every logged connection
    // would leak one.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

// Every behaviour that a test can vary is read from State at the time of the call, so a new
// configuration also affects graphs that already exist. The playback rate, the filters and the
// connector belong to the single graph.
class FakeGraph final : public IGraphBuilder,
                        public IMediaControl,
                        public IMediaSeeking,
                        public IMediaPosition,
                        public IMediaEventEx,
                        public IMediaEventSink,
                        public dshow_test::RefCounted {
public:
    explicit FakeGraph(std::shared_ptr<State> state) : state_(std::move(state)) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // created only ever grows, while alive is lowered again by the destructor; the difference
        // is the number of graphs already destroyed.
        ++state_->created;
        ++state_->alive;
    }

    // --- IUnknown ---
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The class inherits IUnknown along several paths. Answering IID_IUnknown through
        // IGraphBuilder each time gives one stable address, which COM needs to tell whether two
        // interfaces belong to the same object.
        if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
            *ppv = static_cast<IGraphBuilder*>(this);
        } else if (riid == IID_IMediaControl) {
            state_->Record("QueryInterface IMediaControl");
            *ppv = static_cast<IMediaControl*>(this);
        } else if (riid == IID_IMediaSeeking) {
            state_->Record("QueryInterface IMediaSeeking");
            // The refusal comes after the log entry, so a test can see that seeking was asked for.
            // *ppv is already null and no reference has been added.
            if (!state_->Settings().offerSeeking) return E_NOINTERFACE;
            *ppv = static_cast<IMediaSeeking*>(this);
        } else if (riid == IID_IMediaPosition) {
            state_->Record("QueryInterface IMediaPosition");
            *ppv = static_cast<IMediaPosition*>(this);
        } else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx) {
            state_->Record("QueryInterface IMediaEvent");
            *ppv = static_cast<IMediaEventEx*>(this);
        } else if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // --- IDispatch ---
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }

    // --- IFilterGraph ---
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
        state_->Record("AddFilter " + Narrow(pName));
        const HRESULT hr = state_->Settings().addFilterResult;
        // A configured failure ends the call before the filter is touched: it is neither joined
        // nor kept.
        if (FAILED(hr)) return hr;
        if (!pFilter) return E_POINTER;
        // The filter joins before it is stored, so one that refuses is not in filters_ and will
        // not be stopped or detached by the destructor.
        const HRESULT join = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), pName);
        if (FAILED(join)) return join;
        filters_.emplace_back(pFilter);
        // Returns the configured code rather than S_OK, so a test can also script a success code
        // other than S_OK.
        return hr;
    }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return S_OK; }

    // --- IGraphBuilder ---
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override {
        // Only the output pin's name decides whether this is a video connection; the input pin is
        // used as given.
        const std::u16string out = PinName(ppinOut);
        state_->Record("Connect " + Narrow(out.c_str()) + " " + Narrow(PinName(ppinIn).c_str()));
        const HRESULT hr = state_->Settings().connectResult;
        if (FAILED(hr)) return hr;
        if (IsVideoPinName(out)) {
            const HRESULT connected = ConnectRenderer(ppinIn);
            // A real failure from the renderer, such as a rejected media type, takes the place of
            // the configured success.
            if (FAILED(connected)) return connected;
        }
        return hr;
    }
    STDMETHODIMP Render(IPin* ppinOut) override {
        const std::u16string out = PinName(ppinOut);
        state_->Record("Render " + Narrow(out.c_str()));
        const FakeGraphConfig config = state_->Settings();
        // Sound pins are answered from the settings alone and no filter is touched, so video and
        // sound can be made to fail independently.
        if (!IsVideoPinName(out)) return config.renderSoundResult;
        if (FAILED(config.renderResult)) return config.renderResult;
        CComPtr<IPin> in;
        // Render gets no input pin, so it asks the first filter added for its "In" pin. If there
        // is no such pin, nothing is connected and the configured result is still returned.
        if (!filters_.empty()) filters_.front()->FindPin(OLESTR("In"), &in);
        if (in) {
            const HRESULT connected = ConnectRenderer(in);
            if (FAILED(connected)) return connected;
        }
        return config.renderResult;
    }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override {
        state_->Record("AddSourceFilter " + Narrow(lpcwstrFileName) + " " +
                       Narrow(lpcwstrFilterName));
        if (!ppFilter) return E_POINTER;
        *ppFilter = nullptr;
        const FakeGraphConfig config = state_->Settings();
        if (FAILED(config.addSourceFilterResult)) return config.addSourceFilterResult;
        // The pin names are copied from the settings at this moment; a later Configure changes
        // only sources created after it.
        auto* source = new FakeSource(state_, config.sourcePins);
        // The holder adds its own reference, so the graph and the caller each own one and can let
        // go in either order.
        filters_.emplace_back(source);
        *ppFilter = source;  // the creation reference passes to the caller
        return config.addSourceFilterResult;
    }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return S_OK; }
    STDMETHODIMP Abort() override { return S_OK; }
    STDMETHODIMP ShouldOperationContinue() override { return S_OK; }

    // --- IMediaControl ---
    STDMETHODIMP Run() override {
        state_->Record("Run");
        const HRESULT hr = state_->Settings().runResult;
        // Filters are started only when the scripted result is a success, and their own return
        // values are ignored. A scripted failure leaves them in the state they were in.
        if (SUCCEEDED(hr))
            for (auto& f : filters_) f->Run(0);
        return hr;
    }
    STDMETHODIMP Pause() override {
        state_->Record("Pause");
        const HRESULT hr = state_->Settings().pauseResult;
        if (SUCCEEDED(hr))
            for (auto& f : filters_) f->Pause();
        return hr;
    }
    STDMETHODIMP Stop() override {
        state_->Record("Stop");
        // Unlike Run and Pause, this has no scripted result: the filters are stopped on every
        // call.
        for (auto& f : filters_) f->Stop();
        return S_OK;
    }
    STDMETHODIMP GetState(LONG, OAFilterState* p) override {
        if (p) *p = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override {
        state_->Record("StopWhenReady");
        const FakeGraphConfig settings = state_->Settings();
        const HRESULT hr = settings.stopWhenReadyResult;
        if (SUCCEEDED(hr))
            for (auto& f : filters_) f->Stop();
        // The filters have already stopped; the hold only delays the end of the graph object. With
        // 50 ms, a caller that releases its last reference at once still sees the graph counted in
        // GraphsAlive until the thread lets go.
        if (SUCCEEDED(hr) && settings.stopWhenReadyHoldMs > 0) {
            // Taken before the thread starts, so the graph can't be destroyed while the thread
            // sleeps. If the thread's Release is the last one, the destructor runs on that thread.
            AddRef();
            std::thread([this, ms = settings.stopWhenReadyHoldMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                Release();
            }).detach();
        }
        return hr;
    }

    // --- IMediaSeeking ---
    STDMETHODIMP GetCapabilities(DWORD* p) override {
        // What a graph over a seekable file answers.
        if (p)
            *p = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                 AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                 AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override {
        state_->Record("SetTimeFormat");
        // Only media time, in units of 100 ns, is accepted; null or any other format gives
        // E_INVALIDARG.
        return pFormat && *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* p) override {
        if (!p) return E_POINTER;
        *p = state_->Settings().duration;
        return S_OK;
    }
    // The stop position is taken to be the end of the file, so it equals the configured duration.
    STDMETHODIMP GetStopPosition(LONGLONG* p) override { return GetDuration(p); }
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override {
        if (!p) return E_POINTER;
        *p = state_->Settings().current;
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD, LONGLONG*, DWORD) override {
        // A null position is logged as -1. Record locks the mutex itself, so it has to finish
        // before the lock below is taken.
        state_->Record("SetPositions " + std::to_string(pCurrent ? *pCurrent : -1));
        if (pCurrent) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // The flags are ignored and the value is stored as an absolute position. After a seek
            // to 5000000, GetCurrentPosition returns 5000000 until another seek,
            // SetCurrentPosition or Configure replaces it.
            state_->config.current = *pCurrent;
        }
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override {
        if (pCurrent) GetCurrentPosition(pCurrent);
        if (pStop) GetDuration(pStop);
        return S_OK;
    }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    // --- IMediaPosition ---
    STDMETHODIMP get_Duration(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CurrentPosition(REFTIME) override { return E_NOTIMPL; }
    STDMETHODIMP get_CurrentPosition(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StopTime(REFTIME) override { return E_NOTIMPL; }
    STDMETHODIMP get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    STDMETHODIMP put_Rate(double dRate) override {
        char text[64];
        // %g drops trailing zeros and keeps six significant digits: 1.0 is logged as "put_Rate 1"
        // and 0.5 as "put_Rate 0.5". Expected strings in tests must use that form.
        std::snprintf(text, sizeof text, "put_Rate %g", dRate);
        state_->Record(text);
        rate_ = dRate;
        return S_OK;
    }
    STDMETHODIMP get_Rate(double* p) override {
        if (!p) return E_POINTER;
        *p = rate_;
        return S_OK;
    }
    STDMETHODIMP CanSeekForward(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CanSeekBackward(LONG*) override { return E_NOTIMPL; }

    // --- IMediaEvent(Ex) ---
    STDMETHODIMP GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG) override {
        if (!code || !p1 || !p2) return E_POINTER;
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The timeout is ignored: an empty queue answers E_ABORT at once, so a polling loop ends
        // without waiting. Such an empty poll is not logged.
        if (state_->events.empty()) return E_ABORT;
        const dshow_test::RecordedEvent e = state_->events.front();
        // Events leave in the order they came, whether from Notify or QueueEvent. The queue
        // belongs to State, so events left by one graph are handed out by the next.
        state_->events.pop_front();
        *code = e.code;
        *p1 = e.param1;
        *p2 = e.param2;
        // Written straight to the log because the mutex is already held here; Record would lock it
        // a second time.
        state_->calls.push_back("GetEvent " + std::to_string(e.code));
        return S_OK;
    }
    STDMETHODIMP WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CancelDefaultHandling(LONG) override { return S_OK; }
    STDMETHODIMP RestoreDefaultHandling(LONG) override { return S_OK; }
    STDMETHODIMP FreeEventParams(LONG code, LONG_PTR, LONG_PTR) override {
        state_->Record("FreeEventParams " + std::to_string(code));
        return S_OK;
    }
    STDMETHODIMP SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return S_OK; }
    STDMETHODIMP SetNotifyFlags(LONG) override { return S_OK; }
    STDMETHODIMP GetNotifyFlags(LONG* p) override {
        if (p) *p = 0;
        return S_OK;
    }

    // --- IMediaEventSink: the renderer's notices join the queue ---
    STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->events.push_back({code, p1, p2});
        return S_OK;
    }

private:
    ~FakeGraph() override {
        // The filters stop first, then the pins are disconnected, and only then do the filters
        // leave the graph. The mutex is taken after all of that, because a filter may call Notify
        // on the way and Notify needs it.
        for (auto& f : filters_) f->Stop();
        if (connector_) connector_->DisconnectBoth();
        // A filter can outlive the graph if someone else holds it. Joining it to null takes away
        // its pointer to a graph that is about to vanish.
        for (auto& f : filters_) f->JoinFilterGraph(nullptr, nullptr);
        filters_.clear();
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A newer graph may have put its own connector here, and that one must stay. If this graph
        // never connected and the field is null as well, the release does nothing.
        if (state_->connector == connector_) state_->connector.Release();
        --state_->alive;
    }

    // The renderer's input pin receives the configured video type.
    HRESULT ConnectRenderer(IPin* in) {
        const FakeGraphConfig config = state_->Settings();
        // A width of 0 turns the real connection off: Connect and Render still report their
        // configured success, but RendererConnected stays false and PushFrame has nothing to
        // deliver to.
        if (config.videoWidth == 0 || !in) return S_OK;
        // A graph connects its renderer once; a second video connection fails instead of replacing
        // the connector in use.
        if (connector_) return VFW_E_ALREADY_CONNECTED;
        CComPtr<dshow_test::ConnectorPin> connector;
        connector.Attach(new dshow_test::ConnectorPin());
        const CMediaType mt = dshow_test::MakeVideoInfoType(config.videoWidth, config.videoHeight,
                                                            config.videoSubtype);
        const HRESULT hr = connector->ConnectTo(in, mt);
        if (FAILED(hr)) return hr;
        // The connector is stored only after ConnectTo succeeded, so a failed attempt leaves no
        // trace and a later one can be made. It is kept in the graph for the teardown and in State
        // for PushFrame.
        connector_ = connector;
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->connector = connector;
        return S_OK;
    }

    std::shared_ptr<State> state_;
    std::vector<CComPtr<IBaseFilter>> filters_;  // renderer first, as the player adds them
    CComPtr<dshow_test::ConnectorPin> connector_;
    // Not part of State, so each new graph starts again at normal speed.
    double rate_ = 1.0;
};

class FakeGraphFactory final : public IClassFactory, public dshow_test::RefCounted {
public:
    explicit FakeGraphFactory(std::shared_ptr<State> state) : state_(std::move(state)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Aggregation is refused, since these objects don't delegate their IUnknown to an outer
        // one.
        if (outer) return CLASS_E_NOAGGREGATION;
        const HRESULT created = state_->Settings().createResult;
        // Checked before a graph is built, so a scripted creation failure does not count in
        // GraphsCreated.
        if (FAILED(created)) return created;
        auto* graph = new FakeGraph(state_);
        const HRESULT hr = graph->QueryInterface(riid, ppv);
        // The graph starts with one reference and QueryInterface adds the caller's. Dropping the
        // first leaves the caller as sole owner, or destroys the graph right here if the interface
        // was refused.
        graph->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    ~FakeGraphFactory() override = default;
    std::shared_ptr<State> state_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

FakeGraphRegistration::FakeGraphRegistration(FakeGraphConfig config)
    : state_(std::make_shared<State>()) {
    state_->config = std::move(config);
    CComPtr<FakeGraphFactory> factory;
    factory.Attach(new FakeGraphFactory(state_));
    // REGCLS_MULTIPLEUSE lets one registration serve any number of creations. A failure is only
    // remembered in registered_, so a test should check ok() before relying on the fake.
    registered_ = SUCCEEDED(CoRegisterClassObject(CLSID_FilterGraph, factory, CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE, &cookie_));
}

FakeGraphRegistration::~FakeGraphRegistration() {
    // The cookie is valid only if registration succeeded. Revoking stops new creations, while
    // graphs already handed out live on with their shared State.
    if (registered_) CoRevokeClassObject(cookie_);
}

bool FakeGraphRegistration::ok() const { return registered_; }

// Replaces all settings at once, including a current position that SetPositions has moved. The
// call log, queued events and counts stay as they are.
void FakeGraphRegistration::Configure(const FakeGraphConfig& config) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->config = config;
}

FakeGraphConfig FakeGraphRegistration::Config() const { return state_->Settings(); }

std::vector<std::string> FakeGraphRegistration::Calls() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
}

void FakeGraphRegistration::ClearCalls() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->calls.clear();
}

int FakeGraphRegistration::GraphsCreated() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->created;
}

int FakeGraphRegistration::GraphsAlive() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->alive;
}

bool FakeGraphRegistration::RendererConnected() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Tells whether a connector is stored, not whether the graph is running: it stays true after
    // Stop and turns false when the graph that stored it is destroyed.
    return state_->connector != nullptr;
}

HRESULT FakeGraphRegistration::PushFrame(const BYTE* data, LONG size) {
    CComPtr<dshow_test::ConnectorPin> connector;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The copied pointer keeps the connector alive even if its graph is destroyed meanwhile.
        // Delivery happens after the lock is released, because the renderer may call Notify, which
        // would otherwise block on the same mutex.
        connector = state_->connector;
    }
    if (!connector) return VFW_E_NOT_CONNECTED;
    CComPtr<dshow_test::MemorySample> sample;
    sample.Attach(new dshow_test::MemorySample(size));
    // With null data the sample still has the given size and is delivered with the contents it was
    // created with.
    if (data && size > 0) std::copy(data, data + size, sample->Data());
    return connector->Deliver(sample);
}

HRESULT FakeGraphRegistration::PushEndOfStream() {
    CComPtr<dshow_test::ConnectorPin> connector;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Copied out under the lock for the same reason as in PushFrame; here a callback is to be
        // expected, since a renderer normally reports completion to the graph's event sink.
        connector = state_->connector;
    }
    if (!connector) return VFW_E_NOT_CONNECTED;
    return connector->DeliverEndOfStream();
}

// Needs no graph to exist: the event waits in State until some graph's GetEvent takes it.
void FakeGraphRegistration::QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->events.push_back({code, param1, param2});
}

// Changes this one setting under the lock; reading Config, editing it and calling Configure could
// overwrite a seek made in between.
void FakeGraphRegistration::SetCurrentPosition(LONGLONG current) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->config.current = current;
}

}  // namespace fake_graph
