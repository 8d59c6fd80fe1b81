// CMediaPlayer's capture devices on the real system device enumerator, capture
// graph builder and graph manager, with virtual cameras as the devices: the
// name list, which device an index opens, the live graph the player gets,
// and a player deleted while its live graph runs, many times over.
#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include "VirtualCameras.h"
#include "filegraph_fixture.h"

namespace {

using filegraph_test::FileGraphTest;
using filegraph_test::Messages;
using filegraph_test::TestPlayer;
using filegraph_test::WaitFor;
using Names = std::vector<std::optional<std::string>>;

std::vector<std::string> NamesOf(CMediaPlayer& player) {
    std::vector<std::string> names;
    for (int i = 0; i < player.GetCaptureDevicesCount(); ++i)
        names.emplace_back(player.GetCaptureDeviceName(i));
    return names;
}

// The machine's own cameras, enumerated before the virtual ones. The tests
// need a machine without any (CI has none) and skip elsewhere.
bool MachineHasCameras() {
    StandInRemoveAllVirtualCameras();
    CMediaPlayer player;
    IBaseFilter* filter = nullptr;
    const bool any = SUCCEEDED(player.FindCaptureDevice(&filter, 0));
    if (filter) filter->Release();
    return any;
}

// The number a virtual camera draws in the bottom-right corner of its
// picture, read from the renderer's newest frame (3 x 5 cells of 6 pixels in
// a box 8 pixels from the edges); -1 when no digit is there.
int DrawnNumber(CTextureRenderer* renderer) {
    static constexpr unsigned short kDigits[10] = {
        0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
        0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
        0b111'101'111'101'111, 0b111'101'111'001'111,
    };
    const int x0 = 640 - 8 - (18 + 16) + 8;
    const int y0 = 480 - 8 - (30 + 16) + 8;
    unsigned cells = 0;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column) {
            const D3DXVECTOR3 p = renderer->GetPixelValue(x0 + column * 6 + 3, y0 + row * 6 + 3);
            cells = (cells << 1) | (p.x + p.y + p.z > 1.5f ? 1u : 0u);
        }
    for (int d = 0; d < 10; ++d)
        if (kDigits[d] == cells) return d;
    return -1;
}

// Runs the player until its renderer holds a frame (taken, as the channel's
// update does, so that the next one comes).
bool RunUntilFrame(TestPlayer& player) {
    CTextureRenderer* r = player.GetTextureRenderer();
    if (!r || FAILED(player.StartPlayback())) return false;
    // Generous: under ThreadSanitizer on a loaded machine a live graph's
    // first frame takes seconds.
    return WaitFor(
        [&] {
            player.UpdatePlayback();
            return r->GetIsFrameReady();
        },
        15000);
}

class CaptureGraphTest : public FileGraphTest {
protected:
    void SetUp() override {
        FileGraphTest::SetUp();
        if (MachineHasCameras()) GTEST_SKIP() << "this machine has cameras of its own";
    }
    void TearDown() override {
        FileGraphTest::TearDown();
        StandInRemoveAllVirtualCameras();
    }
};

TEST_F(CaptureGraphTest, WithoutDevicesTheListIsEmptyAndOpeningFailsSilently) {
    VirtualCameras cameras({});
    TestPlayer& player = NewPlayer();
    EXPECT_EQ(player.GetCaptureDevicesCount(), 0);
    EXPECT_EQ(player.CacheCaptureDeviceList(), E_FAIL);
    EXPECT_EQ(player.GetCaptureDeviceName(0), nullptr);
    player.SelectCaptureDeviceByIndex(0);
    EXPECT_EQ(player.OpenCaptureDevice(device_), E_FAIL);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

TEST_F(CaptureGraphTest, NamesComeInOrderAndARefreshRebuildsTheList) {
    VirtualCameras cameras({"Cam A", "Cam B", "Cam C"});
    TestPlayer& player = NewPlayer();  // the constructor enumerates
    EXPECT_EQ(NamesOf(player), (std::vector<std::string>{"Cam A", "Cam B", "Cam C"}));
    ASSERT_TRUE(cameras.Remove(1));
    StandInAddVirtualCamera("Cam D");
    EXPECT_EQ(player.CacheCaptureDeviceList(), S_OK);
    EXPECT_EQ(NamesOf(player), (std::vector<std::string>{"Cam A", "Cam C", "Cam D"}));
}

TEST_F(CaptureGraphTest, ANamelessDeviceIsNotListedButKeepsItsIndex) {
    VirtualCameras cameras({"First", std::nullopt, "Third"});
    TestPlayer& player = NewPlayer();
    const std::vector<std::string> names = NamesOf(player);
    ASSERT_EQ(names, (std::vector<std::string>{"First", "Third"}));
    // "Third" sits at 1 in the list but is device 2.
    player.SelectCaptureDeviceByIndex(2);
    ASSERT_EQ(S_OK, player.OpenCaptureDevice(device_));
    ASSERT_TRUE(RunUntilFrame(player));
    EXPECT_EQ(DrawnNumber(player.GetTextureRenderer()), cameras.Number(2));
}

TEST_F(CaptureGraphTest, IndexOneOpensTheSecondDeviceStoppedWithItsRenderer) {
    VirtualCameras cameras({"Zero", "One"});
    TestPlayer& player = NewPlayer();
    player.SelectCaptureDeviceByIndex(1);
    ASSERT_EQ(S_OK, player.OpenCaptureDevice(device_));
    EXPECT_TRUE(Messages().empty());
    CTextureRenderer* renderer = player.GetTextureRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetVideoWidth(), 640);
    EXPECT_EQ(renderer->GetVideoHeight(), 480);
    EXPECT_TRUE(player.IsStopped());
    // A live source has no length: its range has no end to reach.
    EXPECT_EQ(player.GetEndPosition(), CMediaPlayer::kNoEndPosition);
    // Stopped: nothing is captured for the texture until the player starts.
    EXPECT_FALSE(WaitFor([&] { return renderer->GetIsFrameReady(); }, 300));
    ASSERT_TRUE(RunUntilFrame(player));
    EXPECT_EQ(DrawnNumber(renderer), cameras.Number(1));
}

TEST_F(CaptureGraphTest, AnIndexEqualToTheCountFailsWithoutAMessage) {
    VirtualCameras cameras({"Zero", "One"});
    TestPlayer& player = NewPlayer();
    player.SelectCaptureDeviceByIndex(player.GetCaptureDevicesCount());
    EXPECT_EQ(player.OpenCaptureDevice(device_), E_FAIL);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

TEST_F(CaptureGraphTest, NoSelectionAndASecondOpeningEachSayWhy) {
    VirtualCameras cameras({"Zero"});
    TestPlayer& unselected = NewPlayer();
    EXPECT_EQ(unselected.OpenCaptureDevice(device_), E_FAIL);
    EXPECT_EQ(Messages(), std::vector<std::string>{mt_text::kCaptureDeviceUnset});
    EXPECT_EQ(unselected.Graph(), nullptr);

    HostClearDebugMessages();
    TestPlayer& player = NewPlayer();
    player.SelectCaptureDeviceByIndex(0);
    ASSERT_EQ(S_OK, player.OpenCaptureDevice(device_));
    CTextureRenderer* renderer = player.GetTextureRenderer();
    EXPECT_EQ(player.OpenCaptureDevice(device_), E_FAIL);
    EXPECT_EQ(Messages(), std::vector<std::string>{mt_text::kCaptureGraphExists});
    EXPECT_EQ(player.GetTextureRenderer(), renderer) << "the first graph stays";
}

TEST_F(CaptureGraphTest, TheLiveGraphKeepsPlayingFrameAfterFrame) {
    VirtualCameras cameras({"Zero"});
    TestPlayer& player = NewPlayer();
    player.SelectCaptureDeviceByIndex(0);
    ASSERT_EQ(S_OK, player.OpenCaptureDevice(device_));
    CTextureRenderer* r = player.GetTextureRenderer();
    // Looping or not, the end of the range never comes for a live source.
    player.SetLoopingEnabled(false);
    ASSERT_EQ(S_OK, player.StartPlayback());
    // A second of the host's frames: each is updated and taken, and the
    // capture neither stops nor waits.
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        player.UpdatePlayback();
        if (r->GetIsFrameReady()) {
            ++frames;
            r->SetFrameReady(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_GE(frames, 15) << "about 30 frames a second";
    EXPECT_GT(player.GetCurrentPosition(), 500.0f) << "the running time";
    EXPECT_EQ(player.GetDuration(), 0.0f);
}

TEST_F(CaptureGraphTest, ReleaseGraphLeavesNothingOfTheCaptureGraphAlive) {
    VirtualCameras cameras({"Zero"});
    const LONG before = StandInLiveObjectCount();
    TestPlayer& player = NewPlayer();
    player.SelectCaptureDeviceByIndex(0);
    ASSERT_EQ(S_OK, player.OpenCaptureDevice(device_));
    ASSERT_TRUE(RunUntilFrame(player));
    player.ReleaseGraph();
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
    // The player itself holds no COM object any more: graph, builder,
    // renderer and device filter are gone while it lives on.
    EXPECT_EQ(StandInLiveObjectCount(), before);
}

// Entries of a /proc/self directory: threads, open file descriptors.
int EntriesOf(const char* path) {
    int count = 0;
    if (DIR* dir = opendir(path)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}
int ThreadCount() { return EntriesOf("/proc/self/task"); }
int DescriptorCount() { return EntriesOf("/proc/self/fd"); }

TEST_F(CaptureGraphTest, DeletingAPlayerWhileItsLiveGraphRunsEndsEverything) {
    // 200 players, each deleted while its live graph runs: no deadlock, and
    // COM objects, threads and file descriptors come back to where they were.
    VirtualCameras cameras({"Zero"});
    const LONG live = StandInLiveObjectCount();
    // One round first: GStreamer's own threads that outlive a pipeline (its
    // thread pools) exist from then on.
    int threads = -1;
    int descriptors = -1;
    for (int round = 0; round < 201; ++round) {
        auto* player = new TestPlayer();
        player->SelectCaptureDeviceByIndex(0);
        ASSERT_EQ(S_OK, player->OpenCaptureDevice(device_)) << "round " << round;
        // Every third round the host takes frames; the others leave one
        // waiting in the renderer.
        if (round % 3 == 0)
            RunUntilFrame(*player);
        else
            player->StartPlayback();
        delete player;
        ASSERT_EQ(live, StandInLiveObjectCount()) << "round " << round;
        if (round == 0) {
            threads = ThreadCount();
            descriptors = DescriptorCount();
        }
    }
    // Threads that end on their own (pool workers), and what they hold, get
    // a moment to go.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; }, 5000))
        << ThreadCount() << " threads, " << threads << " after the first round";
    EXPECT_TRUE(WaitFor([&] { return DescriptorCount() <= descriptors; }, 5000))
        << DescriptorCount() << " file descriptors, " << descriptors << " after the first round";
}

}  // namespace
