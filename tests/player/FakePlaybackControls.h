// The graph manager's control, seeking, position and event interfaces as one
// scripted object, for the player's playback logic: it records every call in
// order, answers with the position, duration and results a test sets, and
// hands out queued events. It stands where a real graph cannot be made to
// show the case on demand (a refused Run, an event at an exact moment, what
// was freed).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace fake_playback {

// Keeps one set of fields behind six DirectShow interfaces, so what arrives through one shows
// through the others: a seek by SetPositions is the position GetCurrentPosition then gives. A test
// fills in the results and the event queue, lets the player make its calls, then reads calls,
// seekStates and freed. Run, Pause and StopWhenReady are recorded even when refused, and move
// state only if their result field holds a success code. Time does not pass by itself: the
// position and clockNow stay until written. The fields are not guarded, so test and player have to
// share a thread.
struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class FakePlaybackControls : public IMediaControl,
                             public IMediaSeeking,
                             public IMediaPosition,
                             public IMediaEvent,
                             public IMediaFilter,
                             public IReferenceClock {
public:
    // A graph with a clock (off: no IMediaFilter, Run is IMediaControl's):
    // its time is clockNow, and Run(tStart) is recorded as "Run at T" (ms).
    bool withClock = false;
    REFERENCE_TIME clockNow = 0;
    // --- What the test sets ---
    LONGLONG duration = 0;          // 100 ns units
    HRESULT durationResult = S_OK;  // E_FAIL: a graph that cannot tell its duration
    LONGLONG current = 0;
    // Shared by both forms of Run. S_FALSE is a success code, so it moves the state to running as
    // S_OK does.
    HRESULT runResult = S_OK;
    HRESULT pauseResult = S_OK;
    HRESULT stopWhenReadyResult = S_OK;
    // VFW_S_STATE_INTERMEDIATE is a success code too: state already holds the target of the last
    // command while the graph still claims to be on its way there.
    HRESULT stateResult = S_OK;              // what GetState answers (the state below with it)
    HRESULT capabilitiesResult = E_NOTIMPL;  // and capabilities, when it answers
    DWORD capabilities = 0;
    std::deque<Event> events;

    // --- What the player did ---
    // The graph's state, moved by every command that succeeds.
    OAFilterState state = State_Stopped;
    // The state the graph was in at each SetPositions, in order.
    std::vector<OAFilterState> seekStates;
    // Queries and SetTimeFormat leave no entry, so a test can compare the whole list without
    // knowing how often the player looked.
    std::vector<std::string> calls;  // "Run", "SetPositions 5000000", "put_Rate 2", ...
    std::vector<Event> freed;
    double rate = 1.0;
    DWORD lastStopFlags = 0xFFFFFFFF;

    LONG refs() const { return refs_; }

    // IUnknown, shared by the four interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The casts choose one base's pointer, and IUnknown is answered with the IMediaControl one
        // each time, since COM compares objects by that pointer. IReferenceClock is not offered
        // here; the clock is reached through IMediaFilter and GetSyncSource, so without withClock
        // a player that asks this way finds none.
        if (riid == IID_IUnknown || riid == IID_IMediaControl)
            *ppv = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking*>(this);
        else if (riid == IID_IMediaPosition)
            *ppv = static_cast<IMediaPosition*>(this);
        else if (riid == IID_IMediaEvent)
            *ppv = static_cast<IMediaEvent*>(this);
        else if (withClock && riid == IID_IMediaFilter)
            *ppv = static_cast<IMediaFilter*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The test owns the object on the stack; the count only shows balance.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    // Never deletes, so the player may let go and be attached again. One Release too many shows in
    // refs() as -1, though the returned ULONG wraps to 4294967295.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }

    // IDispatch (unused).
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IMediaFilter (Stop and Pause are IMediaControl's).
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override {
        // From 100 ns units to milliseconds, dropping any remainder: a tStart of 74000000 is
        // recorded as 7400.
        calls.push_back("Run at " + std::to_string(tStart / 10000));
        if (SUCCEEDED(runResult)) state = State_Running;
        return runResult;
    }
    // The parameter hides the member, hence this->state. The state is filled in even when
    // stateResult is a failure, and the timeout is ignored.
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
        *state = static_cast<FILTER_STATE>(this->state);
        return stateResult;
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
        *clock = static_cast<IReferenceClock*>(this);
        // The caller gets a counted reference and has to release it, or refs() does not return to
        // 0.
        AddRef();
        return S_OK;
    }
    // IReferenceClock.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
        *time = clockNow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT,
                                         DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                             DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    // IMediaControl.
    HRESULT STDMETHODCALLTYPE Run() override {
        calls.push_back("Run");
        if (SUCCEEDED(runResult)) state = State_Running;
        return runResult;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        calls.push_back("Pause");
        if (SUCCEEDED(pauseResult)) state = State_Paused;
        return pauseResult;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        calls.push_back("Stop");
        state = State_Stopped;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* pfs) override {
        *pfs = state;
        return stateResult;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override {
        calls.push_back("StopWhenReady");
        if (SUCCEEDED(stopWhenReadyResult)) state = State_Stopped;
        return stopWhenReadyResult;
    }

    // IMediaSeeking.
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* caps) override {
        if (SUCCEEDED(capabilitiesResult)) *caps = capabilities;
        return capabilitiesResult;
    }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* d) override {
        *d = SUCCEEDED(durationResult) ? duration : 0;
        return durationResult;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* c) override {
        *c = current;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG,
                                                const GUID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD currentFlags, LONGLONG*,
                                           DWORD stopFlags) override {
        // The flags are compared as a whole, so only a plain absolute seek moves current; with a
        // further flag the call is recorded and succeeds, but the position stays. The value is
        // taken without a clamp, so a position held at the duration shows the player's own
        // clamping.
        if (currentFlags == AM_SEEKING_AbsolutePositioning && pCurrent) current = *pCurrent;
        lastStopFlags = stopFlags;
        // Taken at the moment of the seek, so a test can check that the graph was stopped then,
        // even if it runs again by the time the player returns.
        seekStates.push_back(state);
        // A null position is written as -1; a seek to 500 ms is written as 5000000.
        calls.push_back("SetPositions " + std::to_string(pCurrent ? *pCurrent : -1));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* c, LONGLONG* s) override {
        if (c) *c = current;
        if (s) *s = duration;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    // IMediaPosition.
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    // The rate goes through this interface alone, as SetRate and GetRate of IMediaSeeking answer
    // E_NOTIMPL. It survives Stop and Run here.
    HRESULT STDMETHODCALLTYPE put_Rate(double r) override {
        rate = r;
        calls.push_back("put_Rate " + Number(r));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Rate(double* r) override {
        *r = rate;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG*) override { return E_NOTIMPL; }

    // IMediaEvent.
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2,
                                       LONG timeout) override {
        // Records the wait without waiting: a player that blocks for events shows up when calls is
        // compared, while one that polls with 0 leaves no entry.
        if (timeout != 0) calls.push_back("GetEvent waits " + std::to_string(timeout));
        // Tells the reader that the queue is empty and leaves the outputs untouched. Three queued
        // events give three S_OK answers, then E_ABORT.
        if (events.empty()) return E_ABORT;
        *code = events.front().code;
        *p1 = events.front().param1;
        *p2 = events.front().param2;
        events.pop_front();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG code, LONG_PTR p1, LONG_PTR p2) override {
        // Only notes the values, which need not be real pointers or BSTRs; comparing freed with
        // what was queued shows whether each event was given back.
        freed.push_back({code, p1, p2});
        return S_OK;
    }

private:
    static std::string Number(double v) {
        // std::to_string writes six decimals. 2.0 gives 2.000000, which the loop cuts back to the
        // dot and the next step to 2; 1.5 gives 1.500000 and ends as 1.5.
        std::string s = std::to_string(v);
        while (!s.empty() && s.back() == '0') s.pop_back();
        // The dot also shields the digits before it: for 10.000000 the loop stops there, so the
        // zero of 10 is kept.
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
    // Starts at 0, because the test owns the object without holding a reference; what refs() shows
    // is what others hold.
    std::atomic<LONG> refs_{0};
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace fake_playback
