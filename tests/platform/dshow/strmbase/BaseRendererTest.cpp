// The renderer base classes driven alone: a test output pin connects a probe
// renderer with a given type, a manual clock sets the time, samples are pushed
// with times and the graph's events are recorded.
// This program's identifiers are defined here.
#include <initguid.h>

#include <dshow_test_support.h>

#include <gtest/gtest.h>
#include <standin/com_standin.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Wait.h"

using namespace dshow_test;
using namespace std::chrono_literals;

namespace {

// {6E5B1A70-3C2D-4F7E-9A41-2B8D0C5E7F13}
DEFINE_GUID(CLSID_ProbeRenderer, 0x6e5b1a70, 0x3c2d, 0x4f7e, 0x9a, 0x41, 0x2b, 0x8d, 0x0c, 0x5e,
            0x7f, 0x13);

// The tests write times as multiples of this: 1500 * kMs is 15,000,000 units, or 1.5 s. A bare
// number, such as the 1 in TimedSample(0, 1), is in raw 100 ns units.
constexpr REFERENCE_TIME kMs = 10000;  // 100 ns units per millisecond

// Counts over the whole process, and the fixture's probes raise it too, so a test compares it with
// a value read earlier and not with zero.
std::atomic<int> g_probesDestroyed{0};

// Accepts RGB24 and RGB32 video; records every call the base makes.
class ProbeRenderer : public CBaseVideoRenderer {
public:
    // The tests start their HRESULT at E_FAIL and assert S_OK, so construction has to write the
    // result through phr.
    explicit ProbeRenderer(HRESULT* phr)
        : CBaseVideoRenderer(CLSID_ProbeRenderer, NAME("Probe renderer"), nullptr, phr) {}
    ~ProbeRenderer() override { ++g_probesDestroyed; }

    // Answers E_FAIL for a refusal, yet the tests see other codes: the base turns it into
    // VFW_E_TYPE_NOT_ACCEPTED when connecting and S_FALSE from QueryAccept. The method takes no
    // lock, as its one piece of shared state is an atomic counter.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        ++checkCalls;
        if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return E_FAIL;
        if (IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB24) ||
            IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB32))
            return S_OK;
        return E_FAIL;
    }
    // Records the call before returning setResult, so a call that is made to fail still shows in
    // the log and still replaces lastType. It runs on the connecting thread for a connection and
    // on the streaming thread for a type that arrives with a sample, hence the lock.
    HRESULT SetMediaType(const CMediaType* pmt) override {
        std::lock_guard<std::mutex> lock(m);
        setThreads.push_back(std::this_thread::get_id());
        log.push_back("SetMediaType");
        lastType = *pmt;
        return setResult.load();
    }
    HRESULT DoRenderSample(IMediaSample* s) override {
        std::lock_guard<std::mutex> lock(m);
        renderThreads.push_back(std::this_thread::get_id());
        rendered.push_back(s);
        log.push_back("DoRenderSample");
        return S_OK;
    }
    void OnReceiveFirstSample(IMediaSample* s) override {
        std::lock_guard<std::mutex> lock(m);
        firstSamples.push_back(s);
        log.push_back("OnReceiveFirstSample");
    }

    // Once, on the streaming thread, as the base decides whether a waiting
    // sample is drawn (with no lock of the filter's held).
    HRESULT ShouldDrawSampleNow(IMediaSample* s, REFERENCE_TIME* start,
                                REFERENCE_TIME* end) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m);
            // Taking the hook out with exchange makes it run once, even if the base asks again
            // about the same sample after a new run.
            hook = std::exchange(onDecide, nullptr);
        }
        // Called after m is released, because the hook may call back into the filter. The mutex is
        // not recursive, so a probe method reached from the hook on this thread would otherwise
        // deadlock.
        if (hook) hook();
        return CBaseVideoRenderer::ShouldDrawSampleNow(s, start, end);
    }

    // Takes the lock, so a test can poll it while the streaming thread is still adding entries.
    size_t Renders() {
        std::lock_guard<std::mutex> lock(m);
        return rendered.size();
    }
    size_t FirstSamples() {
        std::lock_guard<std::mutex> lock(m);
        return firstSamples.size();
    }

    std::atomic<int> checkCalls{0};
    std::atomic<HRESULT> setResult{S_OK};
    // Guards the vectors, the log, lastType and onDecide, which the test's thread and the
    // streaming thread both use.
    std::mutex m;
    std::vector<std::thread::id> setThreads, renderThreads;
    std::vector<IMediaSample*> rendered, firstSamples;  // identity only, no reference
    std::vector<std::string> log;
    CMediaType lastType;
    std::function<void()> onDecide;
};

using test_support::WaitFor;

// With the default of 0 ms this is a plain poll: false means that Receive is still blocked. It
// does not consume the result, so get() can still be called afterwards.
bool IsReady(std::future<HRESULT>& f, std::chrono::milliseconds within = 0ms) {
    return f.wait_for(within) == std::future_status::ready;
}

// The picture is 4 by 2, like the type Connect proposes by default. The times are stream times:
// the base adds the start time given to Run to find when the sample is due on the clock.
CComPtr<MemorySample> TimedSample(REFERENCE_TIME start, REFERENCE_TIME stop) {
    auto s = MakeRgb24Sample(4, 2);
    s->SetTimes(start, stop);
    return s;
}

class BaseRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before anything is created, so that TearDown can demand exactly this count again.
        baseline_ = StandInLiveObjectCount();
        HRESULT hr = E_FAIL;
        probe_ = new ProbeRenderer(&hr);
        ASSERT_EQ(hr, S_OK);
        // A new probe starts without a reference, so this assignment takes the first one. From
        // here on filter_ keeps the object alive and probe_ is a plain view of it.
        filter_ = probe_;
        // Attach takes over the reference the new object already has. Plain assignment would add a
        // second one, and the count in TearDown would not return to the baseline.
        graph_.Attach(new TestGraph());
        ASSERT_EQ(graph_->AddFilter(filter_, OLESTR("probe")), S_OK);
        ASSERT_EQ(filter_->FindPin(OLESTR("In"), &pin_), S_OK);
        connector_.Attach(new ConnectorPin());
        clock_.Attach(new ManualClock(0));
    }
    // The order matters. Stop comes first because the pin refuses to disconnect in a filter that
    // is not stopped, then the connection and the graph's hold on the filter go, then the
    // remaining pointers. The count is compared last, once the fixture holds nothing.
    void TearDown() override {
        filter_->Stop();
        connector_->DisconnectBoth();
        pin_.Release();
        graph_->RemoveAll();
        probe_ = nullptr;
        filter_.Release();
        connector_.Release();
        clock_.Release();
        graph_.Release();
        EXPECT_EQ(StandInLiveObjectCount(), baseline_) << "an object was not released";
    }

    HRESULT Connect(const CMediaType& mt = MakeVideoInfoType(4, 2)) {
        return connector_->ConnectTo(pin_, mt);
    }
    // Plays the upstream streaming thread: Receive may block, so it runs apart from the test,
    // which goes on to move the clock or change the state. The id behind thread must outlive the
    // call and may be read once the future is ready.
    std::future<HRESULT> DeliverAsync(IMediaSample* s, std::thread::id* thread = nullptr) {
        // The lambda copies this pointer and so holds a reference of its own. That lets a caller
        // pass a temporary sample which is gone before the delivery ends.
        CComPtr<IMediaSample> keep(s);
        // The async policy forces a real thread. A deferred call would run inside get() on the
        // test's own thread, and IsReady would never see it as ready.
        return std::async(std::launch::async, [this, keep, thread]() {
            if (thread) *thread = std::this_thread::get_id();
            return connector_->Deliver(keep);
        });
    }

    LONG baseline_ = 0;
    ProbeRenderer* probe_ = nullptr;  // owned by filter_
    CComPtr<IBaseFilter> filter_;
    CComPtr<TestGraph> graph_;
    CComPtr<IPin> pin_;
    CComPtr<ConnectorPin> connector_;
    CComPtr<ManualClock> clock_;
};

TEST_F(BaseRendererTest, OneInputPinNamedInAndTheClassIdentity) {
    CComPtr<IPin> other;
    EXPECT_EQ(filter_->FindPin(OLESTR("Out"), &other), VFW_E_NOT_FOUND);
    EXPECT_EQ(other, nullptr);

    PIN_DIRECTION dir = PINDIR_OUTPUT;
    EXPECT_EQ(pin_->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_INPUT);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin_->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), OLESTR("In"));
    // The caller owns the string from QueryId and frees it with the COM task allocator.
    CoTaskMemFree(id);

    CLSID clsid{};
    EXPECT_EQ(filter_->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_ProbeRenderer));

    CComPtr<IQualProp> qual;
    EXPECT_EQ(filter_->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&qual)), S_OK);
    CComPtr<IMemInputPin> mem;
    EXPECT_EQ(pin_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)), S_OK);

    CComPtr<IEnumPins> pins;
    ASSERT_EQ(filter_->EnumPins(&pins), S_OK);
    IPin* fetched[2] = {};
    ULONG n = 0;
    // Two pins are asked for, so S_FALSE with a count of 1 also proves that there is no second
    // pin.
    EXPECT_EQ(pins->Next(2, fetched, &n), S_FALSE);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(fetched[0], pin_.p);
    fetched[0]->Release();
}

// The base classes know nothing of the stand-ins; their objects still count
// in the COM runtime's live-object count through CBaseObject::ObjectsActive,
// which this program adds while it runs, so a renderer that is never
// released shows up.
TEST(BaseClassObjects, CountInTheLiveObjectCount) {
    const LONG before = StandInLiveObjectCount();
    const LONG objects = CBaseObject::ObjectsActive();
    HRESULT hr = E_FAIL;
    CComPtr<IBaseFilter> filter(new ProbeRenderer(&hr));
    ASSERT_EQ(hr, S_OK);
    CComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    // Differences are compared because both counters cover the whole program and may not start at
    // zero.
    const LONG made = CBaseObject::ObjectsActive() - objects;
    EXPECT_GE(made, 2) << "the renderer and the enumerator";
    // Both counters must rise by the same amount; if the base objects were left out of the COM
    // count, this difference would be too small.
    EXPECT_EQ(StandInLiveObjectCount() - before, made);
    pins.Release();
    filter.Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects);
    EXPECT_EQ(StandInLiveObjectCount(), before);
}

// Seeking is the upstream pin's: unconnected there is nobody to ask, and an
// upstream pin that does not seek gives E_NOTIMPL (the seeking path itself
// is in the graph's tests, where the graph's pin seeks).
TEST_F(BaseRendererTest, SeekingIsPassedToTheConnectedPin) {
    CComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(filter_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    CComPtr<IMediaPosition> position;
    ASSERT_EQ(filter_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)),
              S_OK);
    // Both belong to the filter.
    CComPtr<IBaseFilter> back;
    // Asking the seeking interface for the filter must lead back to the same object, as COM
    // identity requires.
    ASSERT_EQ(seeking->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.p, filter_.p);

    LONGLONG units = 0;
    REFTIME seconds = 0;
    // The same question is asked before and after connecting, so the change from
    // VFW_E_NOT_CONNECTED to E_NOTIMPL shows that the answer now comes from the upstream pin.
    EXPECT_EQ(seeking->GetDuration(&units), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(position->get_Duration(&seconds), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(seeking->GetDuration(&units), E_NOTIMPL);
    EXPECT_EQ(position->put_CurrentPosition(1.0), E_NOTIMPL);
}

TEST_F(BaseRendererTest, RefusedTypesAreNotAcceptedThenAnAcceptedTypeConnects) {
    // Video of the same size as the accepted type, so the refusal comes from the subtype check and
    // not from the major type.
    CMediaType yuy2 = MakeVideoInfoType(4, 2, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 16);
    EXPECT_EQ(Connect(yuy2), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(pin_->QueryAccept(&yuy2), S_FALSE);
    CMediaType rgb = MakeVideoInfoType(4, 2);
    EXPECT_EQ(pin_->QueryAccept(&rgb), S_OK);
    // Neither the refused connection nor the two QueryAccept calls may set a type: asking must
    // leave the renderer unchanged.
    EXPECT_TRUE(probe_->setThreads.empty());
    CComPtr<IPin> peer;
    EXPECT_EQ(pin_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(Connect(rgb), S_OK);
    ASSERT_EQ(probe_->setThreads.size(), 1u);
    // For a connection the type is set on the thread that connects; the in-stream type test shows
    // the other case.
    EXPECT_EQ(probe_->setThreads[0], std::this_thread::get_id());
    EXPECT_TRUE(probe_->lastType == rgb);

    ASSERT_EQ(pin_->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.p, static_cast<IPin*>(connector_.p));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(pin_->ConnectionMediaType(&mt), S_OK);
    // The CMediaType is a temporary copy with its own format block, so mt still owns its block and
    // is freed separately.
    EXPECT_TRUE(CMediaType(mt) == rgb);
    FreeMediaType(mt);

    CComPtr<ConnectorPin> second;
    second.Attach(new ConnectorPin());
    EXPECT_EQ(second->ConnectTo(pin_, rgb), VFW_E_ALREADY_CONNECTED);
    // The count stays at 1, so the second connector was turned away before its type reached
    // SetMediaType.
    EXPECT_EQ(probe_->setThreads.size(), 1u);
}

TEST_F(BaseRendererTest, SetMediaTypeFailureUndoesTheConnection) {
    probe_->setResult = E_OUTOFMEMORY;
    EXPECT_EQ(Connect(), E_OUTOFMEMORY);
    CComPtr<IPin> peer;
    EXPECT_EQ(pin_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // The upstream side has to be undone as well, or the connector would go on pointing at a pin
    // that does not know it.
    EXPECT_EQ(connector_->Peer(), nullptr);

    probe_->setResult = S_OK;
    // Connecting again with the same pins proves that the failed attempt left nothing behind.
    EXPECT_EQ(Connect(), S_OK);
}

TEST_F(BaseRendererTest, ConnectionAndStreamingNeedTheRightState) {
    CComPtr<IMemInputPin> mem;
    ASSERT_EQ(pin_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)), S_OK);
    // The filter is stopped as well as unconnected here, so this also fixes the order of the
    // checks: the missing connection is reported before the wrong state.
    EXPECT_EQ(mem->Receive(TimedSample(0, 1)), VFW_E_NOT_CONNECTED);

    // Without a connection no frame can be awaited, so the pause completes at once with S_OK;
    // connected filters in the later tests answer S_FALSE.
    ASSERT_EQ(filter_->Pause(), S_OK);
    EXPECT_EQ(Connect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(mem->Receive(TimedSample(0, 1)), VFW_E_WRONG_STATE);  // stopped

    ASSERT_EQ(filter_->Run(0), S_OK);
    EXPECT_EQ(pin_->Disconnect(), VFW_E_NOT_STOPPED);
}

TEST_F(BaseRendererTest, RendersOnTheStreamingThreadAtStartPlusSampleTime) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    clock_->SetTime(1000 * kMs);
    ASSERT_EQ(filter_->Run(1000 * kMs), S_OK);

    std::thread::id streaming;
    auto sample = TimedSample(500 * kMs, 540 * kMs);  // due at clock 1500 ms
    auto done = DeliverAsync(sample, &streaming);
    // The sleeps give a wrong early draw time to happen. A slow machine cannot make the test fail
    // here, it can only hide such a draw.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe_->Renders(), 0u);
    // One unit of 100 ns before the due time: 1000 ms from Run plus 500 ms from the sample gives
    // 15,000,000 units, and the clock shows 14,999,999.
    clock_->SetTime(1500 * kMs - 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe_->Renders(), 0u) << "rendered before its time";
    EXPECT_FALSE(IsReady(done));

    clock_->SetTime(1500 * kMs);
    ASSERT_TRUE(IsReady(done, 2000ms));
    EXPECT_EQ(done.get(), S_OK);
    ASSERT_EQ(probe_->Renders(), 1u);
    EXPECT_EQ(probe_->rendered[0], static_cast<IMediaSample*>(sample.p));
    // The drawing must happen on the thread that called Receive, not on a thread of the renderer's
    // own.
    EXPECT_EQ(probe_->renderThreads[0], streaming);
    EXPECT_NE(streaming, std::this_thread::get_id());
}

TEST_F(BaseRendererTest, WithoutClockOrTimeTheSampleIsRenderedAtOnce) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    // The sample is due an hour after the start. With no clock set there is nothing to wait for,
    // so Deliver returns at once and can be called on the test's own thread.
    EXPECT_EQ(connector_->Deliver(TimedSample(3600 * 1000 * kMs, 3600 * 1000 * kMs + 1)), S_OK);
    EXPECT_EQ(probe_->Renders(), 1u);

    // Now a clock is there but the sample has no times, which is the other reason not to wait.
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    auto untimed = MakeRgb24Sample(4, 2);
    EXPECT_EQ(connector_->Deliver(untimed), S_OK);
    EXPECT_EQ(probe_->Renders(), 2u);
}

// One sample's lateness set against the time since the last draw. Both matter: a late sample is
// dropped when a picture was drawn recently, and drawn when none was for long enough.
struct LateCase {
    const char* what;
    bool drawFirst;            // a sample was drawn (at clock 10 s) before
    REFERENCE_TIME sinceDraw;  // clock advance after that draw
    REFERENCE_TIME lateness;   // how far the sample's due time is behind the clock
    bool rendered;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.what; }

class LateSampleTest : public BaseRendererTest, public ::testing::WithParamInterface<LateCase> {};

// Run(0) makes stream time equal to clock time. For "31 ms late" one sample is drawn at 10.000 s,
// the clock moves to 10.040 s and the next sample starts at 10.040 - 0.031 = 10.009 s. That is 1
// ms over the threshold, so it is dropped.
TEST_P(LateSampleTest, QualityControlDropsSamplesLaterThanTheThreshold) {
    const LateCase& c = GetParam();
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    const REFERENCE_TIME t0 = 10000 * kMs;
    clock_->SetTime(t0);
    ASSERT_EQ(filter_->Run(0), S_OK);
    size_t before = 0;
    if (c.drawFirst) {
        // Due exactly at the clock's time, so it is drawn without waiting and Deliver returns
        // before the clock moves.
        ASSERT_EQ(connector_->Deliver(TimedSample(t0, t0 + 40 * kMs)), S_OK);
        before = 1;
        ASSERT_EQ(probe_->Renders(), before);
    }
    clock_->SetTime(t0 + c.sinceDraw);
    const REFERENCE_TIME start = t0 + c.sinceDraw - c.lateness;
    // S_OK is expected for a dropped sample too: a drop is the renderer's own decision and must
    // not look like a failure to the upstream side.
    EXPECT_EQ(connector_->Deliver(TimedSample(start, start + 40 * kMs)), S_OK);
    EXPECT_EQ(probe_->Renders(), before + (c.rendered ? 1 : 0)) << c.what;

    CComPtr<IQualProp> qual;
    ASSERT_EQ(filter_->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&qual)), S_OK);
    // Starts at -1 so that a call which never writes the count cannot pass for zero drops.
    int dropped = -1;
    ASSERT_EQ(qual->get_FramesDroppedInRenderer(&dropped), S_OK);
    EXPECT_EQ(dropped, c.rendered ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LateSampleTest,
                         ::testing::Values(
                             // The first sample after Run is shown however late it is.
                             LateCase{"first after run", false, 0, 1000 * kMs, true},
                             // Within the 30 ms threshold.
                             LateCase{"20 ms late", true, 40 * kMs, 20 * kMs, true},
                             LateCase{"30 ms late", true, 40 * kMs, 30 * kMs, true},
                             // Beyond it, with a picture drawn 40 ms ago: dropped.
                             LateCase{"31 ms late", true, 40 * kMs, 31 * kMs, false},
                             LateCase{"1 s late", true, 40 * kMs, 1000 * kMs, false},
                             // Late, but nothing was drawn for 250 ms: drawn so the picture moves.
                             LateCase{"late after 250 ms without a draw", true, 250 * kMs,
                                      1000 * kMs, true}),
                         [](const auto& info) {
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so "31 ms late" becomes "31_ms_late". Two descriptions must
                             // not become equal this way, as names have to be unique.
                             std::string s = info.param.what;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

TEST_F(BaseRendererTest, ASampleArrivingWhilePausedIsShownAtOnceAndRenderedAgainAtItsTime) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    // S_FALSE means that the change has begun but waits for a frame; GetState reports the same as
    // VFW_S_STATE_INTERMEDIATE while already naming State_Paused.
    EXPECT_EQ(filter_->Pause(), S_FALSE) << "no frame cued yet: the pause is not complete";
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(filter_->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    auto sample = TimedSample(100 * kMs, 140 * kMs);
    auto done = DeliverAsync(sample);
    ASSERT_TRUE(WaitFor([&] { return probe_->FirstSamples() == 1; }, 2000ms));
    EXPECT_EQ(probe_->firstSamples[0], static_cast<IMediaSample*>(sample.p));
    // Given up to a second, since the first-sample call is seen from another thread and may come
    // before the pause is marked complete.
    EXPECT_EQ(filter_->GetState(1000, &state), S_OK);
    EXPECT_EQ(filter_->Pause(), S_OK) << "cued: paused again, the pause is complete";
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(IsReady(done)) << "Receive must wait while paused";
    EXPECT_EQ(probe_->Renders(), 0u);

    clock_->SetTime(0);
    ASSERT_EQ(filter_->Run(0), S_OK);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe_->Renders(), 0u) << "due at 100 ms only";
    clock_->SetTime(100 * kMs);
    ASSERT_TRUE(IsReady(done, 2000ms));
    EXPECT_EQ(done.get(), S_OK);
    std::lock_guard<std::mutex> lock(probe_->m);
    // The log has one entry for showing the sample while paused and one for drawing it in the run:
    // the same sample passes through both calls in a single Receive.
    EXPECT_EQ(probe_->log,
              (std::vector<std::string>{"SetMediaType", "OnReceiveFirstSample", "DoRenderSample"}));
}

TEST_F(BaseRendererTest, EndOfStreamWhileRunningPostsOneCompleteWithTheFilter) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    ASSERT_EQ(connector_->Deliver(TimedSample(0, 1)), S_OK);
    EXPECT_EQ(connector_->DeliverEndOfStream(), S_OK);
    RecordedEvent e{};
    ASSERT_TRUE(graph_->WaitForEvent(EC_COMPLETE, 1000, &e));
    EXPECT_EQ(e.param1, S_OK);
    EXPECT_EQ(e.param2, reinterpret_cast<LONG_PTR>(filter_.p));
    // After the end of stream a sample gets its own refusal code, different from the one for a
    // stopped filter.
    EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), VFW_E_SAMPLE_REJECTED_EOS);
    // A repeated end of stream is accepted without an error, but the count below must stay at 1.
    EXPECT_EQ(connector_->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(graph_->CountOf(EC_COMPLETE), 1);
}

TEST_F(BaseRendererTest, EndOfStreamWhilePausedCompletesAtRunAndStopForgetsIt) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->Pause(), S_FALSE);
    EXPECT_EQ(connector_->DeliverEndOfStream(), S_OK);
    FILTER_STATE state;
    EXPECT_EQ(filter_->GetState(0, &state), S_OK) << "end of stream cues a paused renderer";
    // Leaves time for an event posted too early to arrive before the count is read.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(graph_->CountOf(EC_COMPLETE), 0);
    ASSERT_EQ(filter_->Run(0), S_OK);
    EXPECT_TRUE(graph_->WaitForEvent(EC_COMPLETE, 1000));

    // Removes the first run's event, so that the count of 0 at the end speaks for the second half
    // alone.
    graph_->ClearEvents();
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->Pause(), S_FALSE);
    EXPECT_EQ(connector_->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(filter_->Pause(), S_OK) << "the ended stream completes the pause";
    // Stopping discards the end of stream that was waiting for a run; if it were kept, the next
    // Run would post EC_COMPLETE for a stream that never ended in it.
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(graph_->CountOf(EC_COMPLETE), 0);
    EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), S_OK) << "a new run takes samples";
}

TEST_F(BaseRendererTest, AnAcceptedInStreamTypeIsSetOnTheStreamingThreadBeforeRendering) {
    ASSERT_EQ(Connect(MakeVideoInfoType(4, 2)), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    auto sample = TimedSample(0, 1);
    // The size and the subtype both change. The sample's buffer was made for 4 by 2 RGB24, which
    // does not matter here because the probe never reads the pixels.
    CMediaType bigger = MakeVideoInfoType(8, 4, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 32);
    sample->SetNewMediaType(bigger);
    std::thread::id streaming;
    // Delivered from another thread, so that the thread id can tell the streaming thread from the
    // one that connected.
    auto done = DeliverAsync(sample, &streaming);
    ASSERT_EQ(done.get(), S_OK);

    {
        std::lock_guard<std::mutex> lock(probe_->m);
        ASSERT_EQ(probe_->setThreads.size(), 2u);
        EXPECT_EQ(probe_->setThreads[1], streaming);
        // The first entry is the connection's. The second must come before the drawing, since a
        // renderer has to know the new format before it reads the sample.
        EXPECT_EQ(probe_->log,
                  (std::vector<std::string>{"SetMediaType", "SetMediaType", "DoRenderSample"}));
    }
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(pin_->ConnectionMediaType(&mt), S_OK);
    // The pin must report the new type as its connection type too, not the one agreed when
    // connecting.
    EXPECT_TRUE(CMediaType(mt) == bigger);
    FreeMediaType(mt);
}

// The upstream side and the application learn of the failure by different routes, and the codes
// can differ: for a refused type Receive answers VFW_E_INVALIDMEDIATYPE while the event carries
// VFW_E_TYPE_NOT_ACCEPTED.
struct AbortCase {
    const char* what;
    GUID subtype;
    HRESULT setResult;
    HRESULT received;  // what Receive answers for the sample
    HRESULT eventHr;   // EC_ERRORABORT's first parameter
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.what; }

class StreamAbortTest : public BaseRendererTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(StreamAbortTest, AFailedInStreamTypeAbortsTheStream) {
    const AbortCase& c = GetParam();
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    // Set after Connect, which calls SetMediaType as well and would otherwise fail before the
    // stream starts.
    probe_->setResult = c.setResult;
    auto sample = TimedSample(0, 1);
    sample->SetNewMediaType(MakeVideoInfoType(8, 4, c.subtype));
    EXPECT_EQ(connector_->Deliver(sample), c.received);
    RecordedEvent e{};
    ASSERT_TRUE(graph_->WaitForEvent(EC_ERRORABORT, 1000, &e));
    EXPECT_EQ(e.param1, c.eventHr);
    EXPECT_EQ(probe_->Renders(), 0u);

    // This sample carries no new type and would normally be drawn; it is refused because the abort
    // lasts beyond the sample that caused it.
    EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(connector_->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(graph_->CountOf(EC_COMPLETE), 0) << "an aborted stream does not complete";

    probe_->setResult = S_OK;
    // Stop followed by Run clears the abort without a new connection, so the next plain sample is
    // drawn again.
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), S_OK);
    EXPECT_EQ(probe_->Renders(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Types, StreamAbortTest,
                         ::testing::Values(
                             // CheckMediaType refuses the new type.
                             AbortCase{"refused", MEDIASUBTYPE_YUY2, S_OK, VFW_E_INVALIDMEDIATYPE,
                                       VFW_E_TYPE_NOT_ACCEPTED},
                             // CheckMediaType accepts, SetMediaType fails.
                             AbortCase{"set_fails", MEDIASUBTYPE_RGB24, E_OUTOFMEMORY,
                                       E_OUTOFMEMORY, E_OUTOFMEMORY}),
                         [](const auto& info) { return std::string(info.param.what); });

// The four cases combine two ways of waiting with two ways of being released. The expected result
// depends on the release alone: VFW_E_WRONG_STATE after Stop, S_FALSE after BeginFlush.
struct ReleaseCase {
    const char* what;
    bool paused;  // the sample waits paused (else running, due in the future)
    bool flush;   // released by BeginFlush (else by Stop)
    HRESULT result;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.what; }

class ReleaseTest : public BaseRendererTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, StopAndBeginFlushReleaseAWaitingReceiveAtOnce) {
    const ReleaseCase& c = GetParam();
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    if (c.paused)
        ASSERT_EQ(filter_->Pause(), S_FALSE);
    else
        ASSERT_EQ(filter_->Run(0), S_OK);
    // Due an hour from now while the manual clock stays at 0, so the wait cannot end by itself and
    // a return must come from Stop or BeginFlush.
    auto done = DeliverAsync(TimedSample(3600 * 1000 * kMs, 3600 * 1000 * kMs + 1));
    std::this_thread::sleep_for(30ms);
    ASSERT_FALSE(IsReady(done));

    if (c.flush)
        ASSERT_EQ(connector_->DeliverBeginFlush(), S_OK);
    else
        ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_TRUE(IsReady(done, 1000ms)) << "Receive still blocked";
    EXPECT_EQ(done.get(), c.result);
    // The released sample must be given up, not drawn on the way out.
    EXPECT_EQ(probe_->Renders(), 0u);

    if (c.flush) {
        EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), S_FALSE) << "flushing";
        ASSERT_EQ(connector_->DeliverEndFlush(), S_OK);
        // The filter is paused in one flush case and already running in the other; Run has to
        // succeed from both. The sample after it is due at 0, the clock's time, and is drawn at
        // once.
        ASSERT_EQ(filter_->Run(0), S_OK);
        EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), S_OK);
        EXPECT_EQ(probe_->Renders(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReleaseTest,
    ::testing::Values(ReleaseCase{"stop_running", false, false, VFW_E_WRONG_STATE},
                      ReleaseCase{"stop_paused", true, false, VFW_E_WRONG_STATE},
                      ReleaseCase{"flush_running", false, true, S_FALSE},
                      ReleaseCase{"flush_paused", true, true, S_FALSE}),
    [](const auto& info) { return std::string(info.param.what); });

// A pause that comes just as a running sample's wait ends holds the sample
// as a paused filter holds one: refused, it would end the upstream stream
// (a source stops pushing after a failed Receive). It is drawn at the run.
TEST_F(BaseRendererTest, APauseAsTheWaitEndsHoldsTheSampleUntilTheNextRun) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock_), S_OK);
    clock_->SetTime(1000 * kMs);
    ASSERT_EQ(filter_->Run(0), S_OK);
    {
        std::lock_guard<std::mutex> lock(probe_->m);
        // The hook pauses the filter from the streaming thread at the moment the base decides
        // about the sample, a point that a pause from the test's thread could hit only by luck.
        probe_->onDecide = [this] { EXPECT_TRUE(SUCCEEDED(filter_->Pause())); };
    }
    // One second late, but the first sample after Run is drawn however late it is, so the pause
    // and not the quality control is what holds it back.
    auto done = DeliverAsync(TimedSample(0, 40 * kMs));  // due already
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(IsReady(done)) << "the paused filter let the sample go";
    EXPECT_EQ(probe_->Renders(), 0u);

    // The hook was used up by the first decision, so this run is not paused again and the held
    // sample can be drawn.
    ASSERT_EQ(filter_->Run(0), S_OK);
    ASSERT_TRUE(IsReady(done, 2000ms)) << "Receive still blocked";
    EXPECT_EQ(done.get(), S_OK);
    EXPECT_EQ(probe_->Renders(), 1u);
}

TEST_F(BaseRendererTest, StoppingEndsAFlushAsThePinDoes) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    ASSERT_EQ(connector_->DeliverBeginFlush(), S_OK);
    // EndFlush is deliberately not sent: Stop alone has to end the flush, or the sample after the
    // next Run would be answered with S_FALSE.
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    EXPECT_EQ(connector_->Deliver(TimedSample(0, 1)), S_OK);
    EXPECT_EQ(probe_->Renders(), 1u);
}

TEST(BaseRendererLifetime, TheFilterEndsWithItsLastReference) {
    const LONG baseline = StandInLiveObjectCount();
    // A starting value for the comparisons below, as probes of other tests may already have been
    // destroyed.
    const int destroyed = g_probesDestroyed;
    HRESULT hr = E_FAIL;
    CComPtr<IBaseFilter> filter(new ProbeRenderer(&hr));
    CComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(OLESTR("In"), &pin), S_OK);
    EXPECT_GT(StandInLiveObjectCount(), baseline);
    // Drops the last direct reference to the filter. The pin is part of the filter, so the
    // reference held through it must keep the whole object alive, or pin would point at freed
    // memory.
    filter.Release();
    EXPECT_EQ(g_probesDestroyed, destroyed) << "the pin's reference keeps the filter";
    pin.Release();
    EXPECT_EQ(g_probesDestroyed, destroyed + 1);
    EXPECT_EQ(StandInLiveObjectCount(), baseline);
}

}  // namespace
