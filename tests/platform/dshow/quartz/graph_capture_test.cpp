// The system device enumerator, the capture graph builder and a live graph,
// on virtual cameras through GStreamer's device monitor (the real path; the
// machine's own cameras, if any, come first and are counted out).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "VirtualCameras.h"
#include "graph_fixture.h"

namespace {

// The size a connection to a virtual camera must report, and the base for the pixel positions
// sampled below, so a change here moves those positions too.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;

// One device as the enumerator gave it. When the name could not be read, named is false and name
// stays empty, so a nameless camera still takes a place in the list.
struct Listed {
    bool named;
    std::u16string name;
};

// Every moniker of the video-input category, with its friendly name.
std::vector<Listed> ListVideoInputs(HRESULT* result = nullptr) {
    std::vector<Listed> listed;
    CComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(S_OK, devEnum.CoCreateInstance(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, nullptr,
                                             CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER));
    // EXPECT only records a failure, so without this return the null pointer would be used next.
    // The caller's result is left as it was, which is why a caller that reads it gives it a
    // failing start value.
    if (!devEnum) return listed;
    CComPtr<IEnumMoniker> monikers;
    const HRESULT hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (result) *result = hr;
    // S_FALSE means an empty category and is a success code, so SUCCEEDED would let it through
    // with a null enumerator. Only S_OK goes on to the loop.
    if (hr != S_OK) {
        EXPECT_EQ(monikers.p, nullptr);
        return listed;
    }
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        Listed entry{false, {}};
        CComPtr<IPropertyBag> bag;
        EXPECT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                               reinterpret_cast<void**>(&bag)));
        VARIANT var;
        VariantInit(&var);
        // The type set before the read is the type asked for, so this requests text.
        // DeviceEnumeratorTest asks for VT_I4 instead and expects a refusal.
        var.vt = VT_BSTR;
        if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &var, nullptr))) {
            EXPECT_EQ(var.vt, VT_BSTR);
            entry.named = true;
            // The characters are copied into the entry before the string is freed; the caller of
            // Read owns the string it gets.
            entry.name = var.bstrVal;
            SysFreeString(var.bstrVal);
        }
        listed.push_back(entry);
        // Next hands over a reference with each moniker, and the raw pointer is reused on the next
        // turn, so it must be given up here or the live object count at teardown would be off.
        moniker->Release();
    }
    return listed;
}

// The moniker at index of the category, bound to its filter.
CComPtr<IBaseFilter> BindDevice(int index) {
    // Each early return below hands back this null filter, so callers test the pointer and get no
    // reason for the failure. The index counts the machine's own devices as well as the virtual
    // cameras.
    CComPtr<IBaseFilter> filter;
    CComPtr<ICreateDevEnum> devEnum;
    devEnum.CoCreateInstance(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, nullptr,
                             CLSCTX_INPROC_SERVER);
    CComPtr<IEnumMoniker> monikers;
    if (!devEnum ||
        devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK)
        return filter;
    // Skip gives S_OK only if it could pass over that many devices. With three devices, index 4
    // fails here, while index 3 gets past the skip and fails at Next.
    if (index > 0 && monikers->Skip(static_cast<ULONG>(index)) != S_OK) return filter;
    CComPtr<IMoniker> moniker;
    if (monikers->Next(1, &moniker, nullptr) != S_OK) return filter;
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

// The machine's own video sources, listed before the virtual cameras.
size_t RealDeviceCount() {
    // Cameras left over would be counted as real ones, so they go first. For the same reason a
    // test must take this count before it makes its own VirtualCameras; called later, it would
    // remove them.
    StandInRemoveAllVirtualCameras();
    return ListVideoInputs().size();
}

// Checks that enumerating and binding leave no object behind: the live count is taken before the
// test body and compared after it. The smart pointers local to a body have been released by then.
class DeviceEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        liveAtStart_ = StandInLiveObjectCount();
    }
    void TearDown() override { EXPECT_EQ(liveAtStart_, StandInLiveObjectCount()); }
    LONG liveAtStart_ = 0;
};

// hr starts as E_FAIL so that S_FALSE can only have come from the enumerator. A real camera would
// make the category non-empty whatever the test does, hence the skip.
TEST_F(DeviceEnumeratorTest, NoDeviceIsSFalseAndNoEnumerator) {
    if (RealDeviceCount() != 0) GTEST_SKIP() << "this machine has a camera of its own";
    VirtualCameras cameras({});
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(ListVideoInputs(&hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

// Works with positions relative to the real devices. With two real devices, Desk is at index 2,
// the nameless camera at 3 and Caméra 2 at 4; once Desk is removed, the last two move down to 2
// and 3.
TEST_F(DeviceEnumeratorTest, CamerasComeAfterRealDevicesInAStableOrderWithTheirNames) {
    const size_t real = RealDeviceCount();
    VirtualCameras cameras({"Desk", std::nullopt, "Caméra 2"});
    const std::vector<Listed> first = ListVideoInputs();
    ASSERT_EQ(first.size(), real + 3);
    EXPECT_TRUE(first[real].named);
    EXPECT_EQ(first[real].name, u"Desk");
    EXPECT_FALSE(first[real + 1].named) << "a nameless camera's name must not read";
    EXPECT_TRUE(first[real + 2].named);
    EXPECT_EQ(first[real + 2].name, u"Caméra 2");
    // The same order on every enumeration while the devices stay.
    const std::vector<Listed> second = ListVideoInputs();
    // The size must be asserted, not just expected, because the loop below indexes both lists by
    // the first one's length.
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].name, first[i].name) << i;
    // A removed camera leaves the list; the others keep their order.
    ASSERT_TRUE(cameras.Remove(0));
    const std::vector<Listed> third = ListVideoInputs();
    ASSERT_EQ(third.size(), real + 2);
    EXPECT_FALSE(third[real].named);
    EXPECT_EQ(third[real + 1].name, u"Caméra 2");
}

// Also covers the edges of the enumerator's interface: an empty category, an unknown property, a
// wrong value type and a read past the last device.
TEST_F(DeviceEnumeratorTest, OtherCategoriesAreEmptyAndOtherPropertiesRefused) {
    const size_t real = RealDeviceCount();
    VirtualCameras cameras({"Only"});
    CComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, devEnum.CoCreateInstance(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, nullptr,
                                             CLSCTX_INPROC_SERVER));
    CComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(S_FALSE,
              devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers, 0));
    EXPECT_EQ(monikers.p, nullptr);
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0));
    // Passes over the machine's own devices, so the next moniker is the test's one camera and the
    // one after that is the end.
    ASSERT_EQ(S_OK, monikers->Skip(static_cast<ULONG>(real)));
    CComPtr<IMoniker> moniker;
    ASSERT_EQ(S_OK, monikers->Next(1, &moniker, nullptr));
    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)));
    VARIANT var;
    VariantInit(&var);
    EXPECT_TRUE(FAILED(bag->Read(u"NoSuchProperty", &var, nullptr)));
    var.vt = VT_I4;
    EXPECT_TRUE(FAILED(bag->Read(u"FriendlyName", &var, nullptr))) << "only text is given";
    // The end of the enumeration: S_FALSE and nothing fetched.
    IMoniker* none = nullptr;
    // Starts at a value other than zero, so the check below fails if Next leaves the count
    // unwritten at the end of the list.
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, monikers->Next(1, &none, &fetched));
    EXPECT_EQ(fetched, 0u);
}

TEST_F(DeviceEnumeratorTest, ADeviceBindsToAFilterWithOneCapturePin) {
    const size_t real = RealDeviceCount();
    VirtualCameras cameras({"Bound"});
    CComPtr<IBaseFilter> filter = BindDevice(static_cast<int>(real));
    ASSERT_TRUE(filter);
    CComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(&pins));
    std::vector<CComPtr<IPin>> all;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        // The smart pointer takes a reference of its own, so the one that Next handed over is
        // released straight after; the pin stays alive through the vector.
        all.emplace_back(pin);
        pin->Release();
    }
    ASSERT_EQ(all.size(), 1u);
    // Starts as the wrong direction, so a call that succeeds without writing its result cannot
    // pass.
    PIN_DIRECTION dir = PINDIR_INPUT;
    ASSERT_EQ(S_OK, all[0]->QueryDirection(&dir));
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    CComPtr<IPin> capture;
    EXPECT_EQ(S_OK, filter->FindPin(u"Capture", &capture));
}

// A graph whose source is the first virtual camera, rendered into the
// recording renderer by the capture graph builder.
class LiveGraphTest : public GraphTest {
protected:
    // The order matters: the real devices are counted before the cameras exist, and the graph is
    // given to the builder before a stream can be rendered. An ASSERT that fails here ends the
    // setup and skips the test body, but TearDown still runs.
    void SetUp() override {
        GraphTest::SetUp();
        const size_t real = RealDeviceCount();
        cameras_ = std::make_unique<VirtualCameras>(
            std::vector<std::optional<std::string>>{"Live 0", "Live 1"});
        // The offset of one past the real devices picks "Live 1". The tests depend on this choice:
        // they remove or end camera 1, and look for the digit 1 in the picture.
        device_ = BindDevice(static_cast<int>(real) + 1);
        ASSERT_TRUE(device_);
        ASSERT_EQ(S_OK,
                  builder_.CoCreateInstance(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2,
                                            nullptr, CLSCTX_INPROC_SERVER));
        ASSERT_EQ(S_OK, builder_->SetFiltergraph(graph_));
        ASSERT_EQ(S_OK, graph_->AddFilter(device_, u"Video Capture"));
    }
    // The test's own references go before the base class takes the graph down, and the cameras go
    // last, so the device is still present while the graph that uses it is torn down.
    void TearDown() override {
        device_.Release();
        builder_.Release();
        GraphTest::TearDown();
        cameras_.reset();
    }
    // The null argument means no filter between the camera and the renderer. The renderer is named
    // outright, so the builder has no choice of where the stream ends.
    HRESULT Render() {
        return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device_, nullptr,
                                      renderer_->Filter());
    }
    // Every event code queued until `code` comes (included), at most ms,
    // then for another 200 ms.
    std::vector<LONG> EventsUntil(LONG code, int ms, LONG_PTR* param1 = nullptr) {
        std::vector<LONG> codes;
        // The deadline moves once, when the code is first seen. If it comes after 1 s of a 5 s
        // wait, the call returns at about 1.2 s; if it never comes, the full 5 s pass. The extra
        // time lets a test prove that no EC_COMPLETE follows.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        bool seen = false;
        while (std::chrono::steady_clock::now() < deadline) {
            LONG c = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // A timeout of zero makes GetEvent fail at once on an empty queue, so this drains what
            // is waiting and the sleep below paces the polling.
            while (SUCCEEDED(event_->GetEvent(&c, &p1, &p2, 0))) {
                event_->FreeEventParams(c, p1, p2);
                codes.push_back(c);
                if (c == code && !seen) {
                    seen = true;
                    // Only the first match is kept, and its parameters have been freed by now.
                    // That suits a plain number such as the result code of EC_ERRORABORT, but not
                    // an event whose parameter points to memory.
                    if (param1) *param1 = p1;
                    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return codes;
    }

    // Declared as a pointer so that SetUp can count the real devices before the cameras are made,
    // and TearDown can remove them after the graph.
    std::unique_ptr<VirtualCameras> cameras_;
    CComPtr<ICaptureGraphBuilder2> builder_;
    CComPtr<IBaseFilter> device_;
};

TEST_F(LiveGraphTest, RenderStreamGivesTheRendererItsTypeAndNoFrameBeforeRun) {
    ASSERT_EQ(S_OK, Render());
    const RecordingRenderer::Format f = renderer_->ConnectedFormat();
    EXPECT_EQ(f.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(f.width, kCameraWidth);
    EXPECT_EQ(f.height, kCameraHeight) << "bottom-up, as for a file";
    // The camera's I420 goes to RGB24 in one libyuv pass, without videoconvert.
    EXPECT_EQ(StandInGraphElementCount(graph_, "videoconvert"), 0);
    // Stopped, and paused (which a live graph cannot complete): no frame.
    EXPECT_EQ(S_FALSE, control_->Pause());
    // Starts as stopped, so finding State_Paused below shows that GetState wrote it even though
    // its result is VFW_S_CANT_CUE.
    OAFilterState state = State_Stopped;
    EXPECT_EQ(VFW_S_CANT_CUE, control_->GetState(0, &state));
    EXPECT_EQ(state, State_Paused);
    EXPECT_FALSE(renderer_->WaitForFrames(1, 300));
    EXPECT_EQ(renderer_->FirstSamples(), 0);
    // A second RenderStream finds the renderer's pin taken.
    EXPECT_TRUE(FAILED(Render()));
}

TEST_F(LiveGraphTest, RunShowsTheBarsTheRightWayUpWithTheRunningTimeAsPosition) {
    ASSERT_EQ(S_OK, Render());
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(10, 5000));
    // The top-left bar is white; the bottom-left block is the dark
    // blue of the bars' last row. Upside down they would swap.
    const test_media::Rgb top = renderer_->Pixel(20, 20);
    // Pixel counts rows from the top of the picture, so this is row 460 of 480, close to the
    // bottom edge.
    const test_media::Rgb bottom = renderer_->Pixel(20, kCameraHeight - 20);
    EXPECT_TRUE(test_media::Near(top, {255, 255, 255})) << top.r << "," << top.g << "," << top.b;
    EXPECT_LT(bottom.r, 60);
    EXPECT_GT(bottom.b, bottom.r + 40) << bottom.r << "," << bottom.g << "," << bottom.b;
    // The camera's number (1) in the bottom-right corner: a white stroke on
    // black.
    bool white = false;
    bool black = false;
    // Scans row 450 from x = 580 to 631. One row is enough, because the digit's stroke and its
    // background both cross it; requiring both colours rules out an area that is all white or all
    // black.
    for (int x = kCameraWidth - 60; x < kCameraWidth - 8; ++x) {
        const test_media::Rgb p = renderer_->Pixel(x, kCameraHeight - 30);
        white = white || (p.r > 220 && p.g > 220 && p.b > 220);
        black = black || (p.r < 30 && p.g < 30 && p.b < 30);
    }
    EXPECT_TRUE(white && black);

    const LONGLONG first = Position();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const LONGLONG later = Position();
    // Asks for only a tenth of a second of progress over a sleep of 200 ms, which leaves room for
    // scheduling delays.
    EXPECT_GT(later, first + kUnitsPerSecond / 10) << "the running time goes on";
    // Paused or stopped, the running time holds, and no frame comes.
    EXPECT_EQ(S_FALSE, control_->Pause());
    const LONGLONG paused = Position();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Position(), paused);
    ASSERT_EQ(S_OK, control_->Stop());
    EXPECT_EQ(Position(), paused);
    // Frames from the first run would satisfy the wait below at once. From here on only new frames
    // count, for this check and for the three expected after the restart.
    renderer_->ResetCounts();
    EXPECT_FALSE(renderer_->WaitForFrames(1, 200));
    // It runs on after a stop, and the running time with it.
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(renderer_->WaitForFrames(3, 5000));
    // Greater than the held value, not just above zero: a clock that began again from the start
    // would most likely still be below it.
    EXPECT_GT(Position(), paused);
}

TEST_F(LiveGraphTest, SeekingAndRatesAreRefusedAndTheDurationIsUnknown) {
    ASSERT_EQ(S_OK, Render());
    ASSERT_EQ(S_OK, control_->Run());
    LONGLONG duration = -1;
    EXPECT_EQ(E_NOTIMPL, seeking_->GetDuration(&duration));
    DWORD caps = 0;
    ASSERT_EQ(S_OK, seeking_->GetCapabilities(&caps));
    // Compared for equality, so an extra capability bit fails the test as surely as a missing one.
    EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanGetCurrentPos));
    EXPECT_EQ(E_NOTIMPL, SeekTo(0));
    EXPECT_EQ(E_NOTIMPL, position_->put_CurrentPosition(1.0));
    EXPECT_EQ(E_NOTIMPL, position_->put_Rate(2.0));
    // The normal rate changes nothing, so it is accepted where 2.0 is refused.
    EXPECT_EQ(S_OK, position_->put_Rate(1.0));
    double rate = 0;
    ASSERT_EQ(S_OK, position_->get_Rate(&rate));
    EXPECT_EQ(rate, 1.0);
    EXPECT_TRUE(renderer_->WaitForFrames(3, 5000)) << "a refused seek leaves the graph running";
}

TEST_F(LiveGraphTest, ADeviceThatGoesAwayAbortsAndThePictureStays) {
    ASSERT_EQ(S_OK, Render());
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(3, 5000));
    ASSERT_TRUE(cameras_->Remove(1));
    // Starts as zero, which is S_OK, so the FAILED check below also fails if the event never
    // arrives.
    LONG_PTR code = 0;
    const std::vector<LONG> codes = EventsUntil(EC_ERRORABORT, 5000, &code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EC_ERRORABORT), codes.end());
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(code)));
    EXPECT_EQ(std::find(codes.begin(), codes.end(), EC_COMPLETE), codes.end())
        << "a live stream never completes";
    const test_media::Rgb top = renderer_->Pixel(20, 20);
    EXPECT_TRUE(test_media::Near(top, {255, 255, 255})) << "the last picture stays";
}

// Here the camera stays listed and only its stream ends, unlike the removal above, so the expected
// event is EC_DEVICE_LOST instead of EC_ERRORABORT.
TEST_F(LiveGraphTest, AnEndOfTheLiveStreamIsALostDeviceNotTheEnd) {
    ASSERT_EQ(S_OK, Render());
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(3, 5000));
    ASSERT_TRUE(cameras_->EndStream(1));
    const std::vector<LONG> codes = EventsUntil(EC_DEVICE_LOST, 5000);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EC_DEVICE_LOST), codes.end());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), EC_COMPLETE), codes.end())
        << "a live stream never completes";
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(20, 20), {255, 255, 255}))
        << "the last picture stays";
}

}  // namespace
