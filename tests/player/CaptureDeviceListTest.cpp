// CMediaPlayer's capture-device list and device binding, against an
// enumerator whose devices each test describes, and the capture graph's
// refusals before anything is built.
#include <gtest/gtest.h>

#include <standin/com_standin.h>
#include <standin/host_standin.h>

#include <string>
#include <vector>

#include "FakeCaptureDevices.h"
#include "player/CMediaPlayer.h"
#include "player/Messages.h"

namespace {

using fake_capture::Device;
using fake_capture::FakeCaptureDevices;

// Reaches what the channel would give the player: its host context.
class TestPlayer : public CMediaPlayer {
public:
    void UseCurrentHostContext() { pHostContext_ = Zel_HostContext::GetCurrent(); }
};

std::vector<std::string> NamesOf(CMediaPlayer& player) {
    std::vector<std::string> names;
    for (int i = 0; i < player.GetCaptureDevicesCount(); ++i)
        names.emplace_back(player.GetCaptureDeviceName(i));
    return names;
}

std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const HostDebugRecord& r : HostDebugMessages()) texts.push_back(r.text);
    return texts;
}

class CaptureDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        HostSetDebugLogToStderr(false);
        HostClearDebugMessages();
        liveAtStart_ = StandInLiveObjectCount();
    }
    void TearDown() override {
        // Every enumerator, moniker, bag and filter the player took was released.
        EXPECT_EQ(StandInLiveObjectCount(), liveAtStart_);
    }
    LONG liveAtStart_ = 0;
};

TEST_F(CaptureDeviceListTest, EmptyCategoryGivesEmptyListAndFailure) {
    FakeCaptureDevices devices({});
    ASSERT_TRUE(devices.registered());
    CMediaPlayer player;
    EXPECT_EQ(player.GetCaptureDevicesCount(), 0);
    EXPECT_EQ(player.CacheCaptureDeviceList(), E_FAIL);
    EXPECT_EQ(player.GetCaptureDevicesCount(), 0);
    EXPECT_EQ(player.GetCaptureDeviceName(0), nullptr);
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(player.FindCaptureDevice(&filter, 0), E_FAIL);
    EXPECT_EQ(filter, nullptr);
}

TEST_F(CaptureDeviceListTest, NamesInEnumerationOrderWithoutUnreadableOnes) {
    FakeCaptureDevices devices(
        {{OLESTR("Front camera")}, {OLESTR(""), false}, {OLESTR("Caméra USB")}});
    CMediaPlayer player;  // the constructor enumerates
    EXPECT_EQ(NamesOf(player), (std::vector<std::string>{"Front camera", "Caméra USB"}));
    // Outside the list: null, at the count and below 0.
    EXPECT_EQ(player.GetCaptureDeviceName(2), nullptr);
    EXPECT_EQ(player.GetCaptureDeviceName(-1), nullptr);
}

TEST_F(CaptureDeviceListTest, RefreshRebuildsTheListFromScratch) {
    FakeCaptureDevices devices({{OLESTR("A")}, {OLESTR("B")}});
    CMediaPlayer player;
    ASSERT_EQ(player.GetCaptureDevicesCount(), 2);
    devices.devices() = {{OLESTR("C")}};
    EXPECT_EQ(player.CacheCaptureDeviceList(), S_OK);
    EXPECT_EQ(NamesOf(player), std::vector<std::string>{"C"});
    devices.devices().clear();
    EXPECT_EQ(player.CacheCaptureDeviceList(), E_FAIL);
    EXPECT_EQ(player.GetCaptureDevicesCount(), 0);
    // No device with a readable name is still a success, with an empty list.
    devices.devices() = {{OLESTR("X"), false}};
    EXPECT_EQ(player.CacheCaptureDeviceList(), S_OK);
    EXPECT_EQ(player.GetCaptureDevicesCount(), 0);
}

TEST_F(CaptureDeviceListTest, LongNamesAreCutToFitTerminatedAndWhole) {
    // 300 ASCII characters, and 200 two-byte characters (400 bytes in UTF-8):
    // both need more than the 259 bytes a name may hold.
    const std::u16string ascii(300, u'n');
    const std::u16string accented(200, u'é');
    FakeCaptureDevices devices({{ascii}, {accented}});
    CMediaPlayer player;
    ASSERT_EQ(player.GetCaptureDevicesCount(), 2);
    EXPECT_EQ(std::string(player.GetCaptureDeviceName(0)), std::string(259, 'n'));
    // Cut between characters: 129 whole two-byte characters, 258 bytes.
    std::string expected;
    for (int i = 0; i < 129; ++i) expected += "é";
    EXPECT_EQ(std::string(player.GetCaptureDeviceName(1)), expected);
}

// Under a single-byte ANSI page (Windows-1252, as a Western Windows has it)
// every byte is a character, also the bytes that UTF-8 would take for the
// middle of one: the cut follows the page, not UTF-8.
TEST_F(CaptureDeviceListTest, LongNamesAreCutByTheAnsiPagesOwnRules) {
    struct PageGuard {
        UINT previous = StandInSetAnsiCodePage(1252);
        ~PageGuard() { StandInSetAnsiCodePage(previous); }
    } page;
    ASSERT_NE(page.previous, 0u);
    const std::u16string degrees(300, u'\u00B0');   // 0xB0 in 1252
    const std::u16string accented(200, u'\u00E9');  // 0xE9, 200 bytes: fits whole
    FakeCaptureDevices devices({{degrees}, {accented}});
    CMediaPlayer player;
    ASSERT_EQ(player.GetCaptureDevicesCount(), 2);
    EXPECT_EQ(std::string(player.GetCaptureDeviceName(0)), std::string(259, '\xB0'));
    EXPECT_EQ(std::string(player.GetCaptureDeviceName(1)), std::string(200, '\xE9'));
}

TEST_F(CaptureDeviceListTest, FindCaptureDeviceCountsEveryDevice) {
    // The device without a readable name is missing from the list but keeps
    // its position in the enumeration.
    FakeCaptureDevices devices(
        {{OLESTR("A")}, {OLESTR(""), false}, {OLESTR("C")}, {OLESTR("D"), true, false}});
    CMediaPlayer player;
    ASSERT_EQ(NamesOf(player), (std::vector<std::string>{"A", "C", "D"}));

    struct Case {
        int index;
        HRESULT result;
        int boundIndex;  // which device the filter stands for
    };
    const Case cases[] = {
        {1, S_OK, 1},     // the nameless device
        {2, S_OK, 2},     // "C", second in the list
        {3, E_FAIL, -1},  // binding fails
        {4, E_FAIL, -1},  // beyond the last device
        {-1, E_FAIL, -1},
    };
    for (const Case& c : cases) {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(player.FindCaptureDevice(&filter, c.index), c.result) << c.index;
        if (c.boundIndex >= 0) {
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(static_cast<fake_capture::FakeDeviceFilter*>(filter)->index(), c.boundIndex);
            filter->Release();
        } else {
            EXPECT_EQ(filter, nullptr);
        }
    }
}

TEST_F(CaptureDeviceListTest, OpenCaptureDeviceWithoutSelectionShowsWhyAndBuildsNothing) {
    FakeCaptureDevices devices({{OLESTR("A")}});
    TestPlayer player;
    player.UseCurrentHostContext();
    EXPECT_EQ(player.OpenCaptureDevice(nullptr), E_FAIL);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{mt_text::kCaptureDeviceUnset});
    EXPECT_EQ(devices.record().bindCount, 0);
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
    EXPECT_TRUE(player.IsStopped());
}

TEST_F(CaptureDeviceListTest, NoEnumeratorAtAllIsLikeNoDevice) {
    // Without the fake, whatever the platform has; with none registered the
    // list is empty and binding fails. Either way the player must not crash,
    // and an index past the devices fails.
    CMediaPlayer player;
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(player.FindCaptureDevice(&filter, 1000), E_FAIL);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(player.GetCaptureDeviceName(player.GetCaptureDevicesCount()), nullptr);
}

}  // namespace
