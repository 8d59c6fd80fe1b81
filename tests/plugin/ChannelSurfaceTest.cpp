// The media texture channel's property and playback surface: its virtual
// table, a new channel's answers, the two copies of the settings, the
// answers without a player, the reopening on a change of the sound setting,
// and the copy operations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../player/FakeCaptureDevices.h"
#include "ChannelProbe.h"
#include <standin/com_standin.h>
#include "tests/support/VtableSlot.h"

namespace {

using test_support::SlotOf;

using MT = Bry_DX8_MediaTexture;

TEST(MediaTextureVtable, OwnOperationsFollowTheInheritedOnes) {
    // Zel_Channel's 15 entries take 16 slots (the destructor takes two), the
    // device-use part 2, the base texture 42: the channel's own begin at 60.
    EXPECT_EQ(SlotOf(&MT::InvalidateDeviceObjects), 16);
    EXPECT_EQ(SlotOf(&MT::SetTexture), 19);
    EXPECT_EQ(SlotOf(&MT::LoadTextureFromFile), 20);
    EXPECT_EQ(SlotOf(&MT::LoadTextureFromMemory), 21);
    EXPECT_EQ(SlotOf(&MT::ReloadTexture), 59);

    const std::ptrdiff_t own[] = {
        SlotOf(&MT::SetTexturePointer),
        SlotOf(&MT::GetIsRenderReady),
        SlotOf(&MT::SetPlaybackRate),
        SlotOf(&MT::GetPlaybackRate),
        SlotOf(&MT::GetDuration),
        SlotOf(&MT::GetFileName),
        SlotOf(&MT::GetTruncatedFileName),
        SlotOf(&MT::GetMediaURL),
        SlotOf(&MT::SetStartPosition),
        SlotOf(&MT::SetEndPosition),
        SlotOf(&MT::GetStartPosition),
        SlotOf(&MT::GetEndPosition),
        SlotOf(&MT::SeekToPosition),
        SlotOf(&MT::StartPlayback),
        SlotOf(&MT::StopPlayback),
        SlotOf(&MT::PausePlayback),
        SlotOf(&MT::RewindPlayback),
        SlotOf(&MT::GetCurrentPosition),
        SlotOf(&MT::GetPlaybackStatus),
        SlotOf(&MT::SetMediaType),
        SlotOf(&MT::GetMediaType),
        SlotOf(&MT::SetLoopingEnabled),
        SlotOf(&MT::GetIsLoopingEnabled),
        SlotOf(&MT::SetPlayLoad),
        SlotOf(&MT::GetPlayLoad),
        SlotOf(&MT::GetCaptureDevicesCount),
        SlotOf(&MT::GetCaptureDeviceName),
        SlotOf(&MT::SelectCaptureDeviceByIndex),
        SlotOf(&MT::GetSelectedCaptureDeviceIndex),
        SlotOf(&MT::CacheCaptureDeviceList),
        SlotOf(&MT::SetIncludeMediaFile),
        SlotOf(&MT::GetIsIncludeMediaFile),
        SlotOf(&MT::SetNoSound),
        SlotOf(&MT::GetIsNoSound),
        SlotOf(&MT::ReCreateTexture),
        SlotOf(&MT::GetPixelValue),
    };
    ASSERT_EQ(std::size(own), 36u);
    for (size_t i = 0; i < std::size(own); ++i)
        EXPECT_EQ(own[i], static_cast<std::ptrdiff_t>(60 + i)) << "own operation " << i;
}

template <class T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

struct Answer {
    const char* what;
    std::function<std::string(ChannelProbe&)> get;
    std::string expected;
};

TEST_F(ChannelTest, NewChannelAnswersItsDefaults) {
    ChannelProbe channel;
    const Answer answers[] = {
        {"media type", [](ChannelProbe& c) { return Text(c.GetMediaType()); }, "0"},
        {"URL", [](ChannelProbe& c) { return Text(c.GetMediaURL()); }, "http://"},
        {"file name", [](ChannelProbe& c) { return Text(c.GetFileName()); }, ""},
        {"truncated name", [](ChannelProbe& c) { return Text(c.GetTruncatedFileName()); }, ""},
        {"include media file", [](ChannelProbe& c) { return Text(c.GetIsIncludeMediaFile()); },
         "1"},
        {"playback rate", [](ChannelProbe& c) { return Text(c.GetPlaybackRate()); }, "1"},
        {"duration", [](ChannelProbe& c) { return Text(c.GetDuration()); }, "0"},
        {"looping", [](ChannelProbe& c) { return Text(c.GetIsLoopingEnabled()); }, "1"},
        {"play on load", [](ChannelProbe& c) { return Text(c.GetPlayLoad()); }, "1"},
        {"no sound", [](ChannelProbe& c) { return Text(c.GetIsNoSound()); }, "0"},
        {"status", [](ChannelProbe& c) { return Text(c.GetPlaybackStatus()); }, "2"},
        {"capture index", [](ChannelProbe& c) { return Text(c.GetSelectedCaptureDeviceIndex()); },
         "4294967295"},
        {"start", [](ChannelProbe& c) { return Text(c.GetStartPosition()); }, "0"},
        {"end", [](ChannelProbe& c) { return Text(c.GetEndPosition()); }, "0"},
        {"current position", [](ChannelProbe& c) { return Text(c.GetCurrentPosition()); }, "0"},
        {"render ready", [](ChannelProbe& c) { return Text(c.GetIsRenderReady()); }, "0"},
        {"channel name", [](ChannelProbe& c) { return Text(c.GetChannelName()); }, "MediaTexture"},
        {"child creation count", [](ChannelProbe& c) { return Text(c.GetChildCreationCount()); },
         "0"},
        // The channel's own fields behind the player's answers.
        {"start field", [](ChannelProbe& c) { return Text(c.startField()); }, "-1"},
        {"end field", [](ChannelProbe& c) { return Text(c.endField()); }, "-1"},
        {"capture index field", [](ChannelProbe& c) { return Text(c.captureIndexField()); }, "-1"},
        {"media loaded", [](ChannelProbe& c) { return Text(c.mediaLoaded()); }, "0"},
        {"has a player", [](ChannelProbe& c) { return Text(c.player() != nullptr); }, "1"},
        {"texture", [](ChannelProbe& c) { return Text(c.texture() == nullptr); }, "1"},
    };
    for (const Answer& a : answers) EXPECT_EQ(a.get(channel), a.expected) << a.what;
    // The URL buffer holds the default and zeros behind it.
    EXPECT_EQ(std::memcmp(channel.GetMediaURL(), "http://\0\0", 9), 0);
}

TEST_F(ChannelTest, ReportsItsOwnTypeNotItsBase) {
    ChannelProbe channel;
    const ChannelType type = channel.GetChannelType();
    EXPECT_STREQ(type.szTypeName, "MediaTexture");
    EXPECT_TRUE(type.guidType == GUID_BryDX8MediaTextureType);
    EXPECT_TRUE(type.guidBaseType == GUID_BryDX8TextureType);
    EXPECT_EQ(type.iTypeFlags, 1);
}

TEST_F(ChannelTest, SettersWriteTheFieldAndThePlayerGettersReadThePlayer) {
    ChannelProbe channel;
    // Without a graph the player's end is 0 and its duration 0: both of its
    // positions are clamped, while the channel keeps what was asked.
    channel.SetStartPosition(500.0f);
    channel.SetEndPosition(300.0f);
    EXPECT_EQ(channel.startField(), 500.0f);
    EXPECT_EQ(channel.endField(), 300.0f);
    EXPECT_EQ(channel.GetStartPosition(), 0.0f);
    EXPECT_EQ(channel.GetEndPosition(), 0.0f);

    // The rate goes to the player; without a graph the player answers 1.0.
    channel.SetPlaybackRate(2.0f);
    EXPECT_EQ(channel.playbackRateField(), 2.0f);
    EXPECT_EQ(channel.GetPlaybackRate(), 1.0f);

    channel.SetLoopingEnabled(false);
    channel.SetPlayLoad(false);
    channel.SelectCaptureDeviceByIndex(3);
    EXPECT_FALSE(channel.loopingField());
    EXPECT_FALSE(channel.GetIsLoopingEnabled());
    EXPECT_FALSE(channel.playLoadField());
    EXPECT_FALSE(channel.GetPlayLoad());
    EXPECT_EQ(channel.captureIndexField(), 3);
    EXPECT_EQ(channel.GetSelectedCaptureDeviceIndex(), 3u);
    channel.SelectCaptureDeviceByIndex(0xFFFFFFFFu);
    EXPECT_EQ(channel.captureIndexField(), -1);

    // Kind and embedding are the channel's alone.
    channel.SetMediaType(MT::eMediaURL);
    channel.SetIncludeMediaFile(false);
    EXPECT_EQ(channel.GetMediaType(), MT::eMediaURL);
    EXPECT_FALSE(channel.GetIsIncludeMediaFile());
}

// Records what the channel's play-on-load field holds when the player is
// told the new value.
class PlayLoadWatcher : public CMediaPlayer {
public:
    explicit PlayLoadWatcher(ChannelProbe* channel) : channel_(channel) {}
    void SetPlayLoad(bool playLoad) override {
        fieldAtCall.push_back(channel_->playLoadField());
        CMediaPlayer::SetPlayLoad(playLoad);
    }
    std::vector<bool> fieldAtCall;

private:
    ChannelProbe* channel_;
};

TEST_F(ChannelTest, SetPlayLoadForwardsBeforeItStores) {
    ChannelProbe channel;
    auto* watcher = new PlayLoadWatcher(&channel);
    channel.ReplacePlayer(watcher);
    channel.SetPlayLoad(false);
    channel.SetPlayLoad(true);
    // The player heard each value while the field still held the old one.
    EXPECT_EQ(watcher->fieldAtCall, (std::vector<bool>{true, false}));
    EXPECT_TRUE(channel.playLoadField());
}

TEST_F(ChannelTest, WithoutPlayerGettersAnswerFixedValuesAndSettersStoreAtMostTheField) {
    ChannelProbe channel;
    channel.ReplacePlayer(nullptr);

    channel.SetPlaybackRate(3.0f);    // stores nothing
    channel.SetPlayLoad(false);       // stores nothing
    channel.SetStartPosition(10.0f);  // stores only
    channel.SetEndPosition(20.0f);
    channel.SetLoopingEnabled(false);
    channel.SelectCaptureDeviceByIndex(2);
    channel.SetNoSound(true);  // stores only, no reopening
    channel.SeekToPosition(5);
    channel.StartPlayback();
    channel.StopPlayback();
    channel.PausePlayback();
    channel.RewindPlayback();
    channel.CacheCaptureDeviceList();

    EXPECT_EQ(channel.playbackRateField(), 1.0f);
    EXPECT_TRUE(channel.playLoadField());
    EXPECT_EQ(channel.startField(), 10.0f);
    EXPECT_EQ(channel.endField(), 20.0f);
    EXPECT_FALSE(channel.loopingField());
    EXPECT_EQ(channel.captureIndexField(), 2);
    EXPECT_TRUE(channel.noSoundField());
    EXPECT_EQ(channel.player(), nullptr);  // nothing reopened

    const Answer answers[] = {
        {"playback rate", [](ChannelProbe& c) { return Text(c.GetPlaybackRate()); }, "1"},
        {"duration", [](ChannelProbe& c) { return Text(c.GetDuration()); }, "1"},
        {"start", [](ChannelProbe& c) { return Text(c.GetStartPosition()); }, "0"},
        {"end", [](ChannelProbe& c) { return Text(c.GetEndPosition()); }, "0"},
        {"current position", [](ChannelProbe& c) { return Text(c.GetCurrentPosition()); }, "0"},
        {"status", [](ChannelProbe& c) { return Text(c.GetPlaybackStatus()); }, "2"},
        {"looping", [](ChannelProbe& c) { return Text(c.GetIsLoopingEnabled()); }, "0"},
        {"play on load", [](ChannelProbe& c) { return Text(c.GetPlayLoad()); }, "0"},
        {"no sound", [](ChannelProbe& c) { return Text(c.GetIsNoSound()); }, "0"},
        {"device count", [](ChannelProbe& c) { return Text(c.GetCaptureDevicesCount()); }, "0"},
        {"device name", [](ChannelProbe& c) { return Text(c.GetCaptureDeviceName(0) == nullptr); },
         "1"},
        {"capture index", [](ChannelProbe& c) { return Text(c.GetSelectedCaptureDeviceIndex()); },
         "0"},
        {"pixel",
         [](ChannelProbe& c) {
             const D3DXVECTOR3 p = c.GetPixelValue(0, 0);
             return Text(p.x) + "," + Text(p.y) + "," + Text(p.z);
         },
         "0,0,0"},
    };
    for (const Answer& a : answers) EXPECT_EQ(a.get(channel), a.expected) << a.what;
}

// Records every opening instead of opening anything.
class OpeningRecorder : public ChannelProbe {
public:
    bool LoadTextureFromFile(char* fileName) override {
        openedWith.emplace_back(fileName);
        playerNoSoundAtOpening.push_back(player() && player()->GetIsNoSound());
        return true;
    }
    std::vector<std::string> openedWith;
    std::vector<bool> playerNoSoundAtOpening;
};

TEST_F(ChannelTest, SetNoSoundReopensTheCurrentMediaOfWhateverKind) {
    struct Case {
        const char* what;
        MT::eMediaType kind;
        const char* expectedName;
    };
    const Case cases[] = {
        {"file", MT::eMediaFile, "/media/clip.avi"},
        {"URL", MT::eMediaURL, "http://127.0.0.1/clip.avi"},
        {"capture", MT::eMediaCapture, "__cap__"},
        {"unknown kind", static_cast<MT::eMediaType>(7), "__cap__"},
    };
    for (const Case& c : cases) {
        OpeningRecorder channel;
        std::strcpy(channel.GetFileName(), "/media/clip.avi");
        std::strcpy(channel.GetMediaURL(), "http://127.0.0.1/clip.avi");
        channel.SetMediaType(c.kind);
        channel.SetNoSound(true);
        EXPECT_TRUE(channel.noSoundField()) << c.what;
        // The player had the new setting when the media was opened again.
        EXPECT_EQ(channel.openedWith, std::vector<std::string>{c.expectedName}) << c.what;
        EXPECT_EQ(channel.playerNoSoundAtOpening, std::vector<bool>{true}) << c.what;
        EXPECT_TRUE(channel.GetIsNoSound()) << c.what;
    }
}

TEST_F(ChannelTest, CaptureDeviceNamesComeFromThePlayersList) {
    fake_capture::FakeCaptureDevices devices({{OLESTR("Cam A")}, {OLESTR("Cam B")}});
    ASSERT_TRUE(devices.registered());
    ChannelProbe channel;  // its player enumerates when it is made
    ASSERT_EQ(channel.GetCaptureDevicesCount(), 2);
    EXPECT_STREQ(channel.GetCaptureDeviceName(1), "Cam B");
    EXPECT_EQ(channel.GetCaptureDeviceName(2), nullptr);            // at the count
    EXPECT_EQ(channel.GetCaptureDeviceName(0xFFFFFFFFu), nullptr);  // -1 as unsigned
    devices.devices().pop_back();
    channel.CacheCaptureDeviceList();
    EXPECT_EQ(channel.GetCaptureDevicesCount(), 1);
}

// Gives every setting a value other than its default, and the buffers bytes
// behind their terminators, so that a copy that stops at the terminator or
// skips a field shows.
void GiveEverySettingAValue(ChannelProbe& c) {
    std::memset(c.GetFileName(), 'f', MT::kFileNameSize);
    std::strcpy(c.GetFileName(), "/media/a.avi");
    std::memset(c.GetMediaURL(), 'u', MT::kMediaURLSize);
    std::strcpy(c.GetMediaURL(), "http://127.0.0.1/a");
    std::memset(c.GetTruncatedFileName(), 't', MT::kFileNameSize);
    std::strcpy(c.GetTruncatedFileName(), "a.avi");
    c.SetIncludeMediaFile(false);
    c.SetMediaType(MT::eMediaURL);
    c.SetPlaybackRate(1.5f);
    c.SetNoSound(true);  // reopens the URL, which fails without a device
    c.SetPlayLoad(false);
    c.SetLoopingEnabled(false);
    c.SetStartPosition(250.0f);
    c.SetEndPosition(750.0f);
    c.SelectCaptureDeviceByIndex(4);
    c.SetMediaLoaded(true);
}

void ExpectSameSettings(ChannelProbe& copy, ChannelProbe& original) {
    EXPECT_EQ(std::memcmp(copy.fileNameField(), original.fileNameField(), MT::kFileNameSize), 0);
    EXPECT_EQ(std::memcmp(copy.mediaURLField(), original.mediaURLField(), MT::kMediaURLSize), 0);
    EXPECT_EQ(
        std::memcmp(copy.truncatedNameField(), original.truncatedNameField(), MT::kFileNameSize),
        0);
    EXPECT_EQ(copy.includeMediaFileField(), original.includeMediaFileField());
    EXPECT_EQ(copy.mediaTypeField(), original.mediaTypeField());
    EXPECT_EQ(copy.playbackRateField(), original.playbackRateField());
    EXPECT_EQ(copy.noSoundField(), original.noSoundField());
    EXPECT_EQ(copy.playLoadField(), original.playLoadField());
    EXPECT_EQ(copy.loopingField(), original.loopingField());
    EXPECT_EQ(copy.startField(), original.startField());
    EXPECT_EQ(copy.endField(), original.endField());
    EXPECT_EQ(copy.captureIndexField(), original.captureIndexField());
    // Not "loaded": the copy's player has no graph, so its first SetTexture
    // must open its media.
    EXPECT_FALSE(copy.mediaLoaded());
    // The copy's own player was handed the settings.
    EXPECT_EQ(copy.GetPlayLoad(), original.playLoadField());
    EXPECT_EQ(copy.GetIsLoopingEnabled(), original.loopingField());
    EXPECT_EQ(copy.GetIsNoSound(), original.noSoundField());
    EXPECT_EQ(copy.GetSelectedCaptureDeviceIndex(),
              static_cast<ULONG>(original.captureIndexField()));
    EXPECT_EQ(copy.GetStartPosition(), original.startField());
    EXPECT_EQ(copy.GetEndPosition(), original.endField());
}

TEST_F(ChannelTest, CopyConstructionCopiesSettingsAndMakesItsOwnPlayer) {
    auto* original = new ChannelProbe;
    GiveEverySettingAValue(*original);
    auto* copy = new ChannelProbe(*original);
    ExpectSameSettings(*copy, *original);
    ASSERT_NE(copy->player(), nullptr);
    EXPECT_NE(copy->player(), original->player());
    EXPECT_EQ(copy->player()->GetTextureRenderer(), nullptr);  // no graph of its own yet
    // Each channel deletes its own player: both go without a double delete.
    delete original;
    EXPECT_EQ(copy->GetMediaType(), MT::eMediaURL);
    delete copy;
}

TEST_F(ChannelTest, AssignmentCopiesSettingsAndReplacesItsOwnPlayer) {
    ChannelProbe original;
    GiveEverySettingAValue(original);
    ChannelProbe target;
    target = original;
    ExpectSameSettings(target, original);
    ASSERT_NE(target.player(), nullptr);
    EXPECT_NE(target.player(), original.player());

    // Assigning a channel to itself changes nothing and keeps its player.
    CMediaPlayer* before = target.player();
    ChannelProbe& self = target;
    target = self;
    EXPECT_EQ(target.player(), before);
    ExpectSameSettings(target, original);
}

// The channel's players hold its thread's COM between them: an opening that
// replaces the player, and the channel's end, leave a thread that had no COM
// without it again.
TEST_F(ChannelTest, AChannelLeavesItsThreadsComAsItFoundIt) {
    std::thread([] {
        ASSERT_FALSE(StandInIsComInitialised());
        {
            ChannelProbe channel;
            EXPECT_TRUE(StandInIsComInitialised());
            char name[] = "/nonexistent/clip.mkv";
            EXPECT_FALSE(channel.LoadTextureFromFile(name));  // no device: fails, new player
            EXPECT_TRUE(StandInIsComInitialised());
            ChannelProbe copy(channel);
            copy = channel;
        }
        EXPECT_FALSE(StandInIsComInitialised());
    }).join();
}

// The channel's operations belong to the host's thread, the one that made it.
TEST_F(ChannelTest, OperationsFromAnotherThreadStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChannelProbe channel;
    const auto fromAnotherThread = [&](const std::function<void()>& call) {
        std::thread(call).join();
    };
    const char* const kStop = "called from a thread it does not belong to";
    EXPECT_DEATH(fromAnotherThread([&] { channel.SetTexture(0); }), kStop);
    EXPECT_DEATH(fromAnotherThread([&] { channel.SetPlaybackRate(2.0f); }), kStop);
    EXPECT_DEATH(fromAnotherThread([&] { channel.ReCreateTexture(); }), kStop);
    channel.SetPlaybackRate(2.0f);  // from its own thread
    EXPECT_EQ(channel.playbackRateField(), 2.0f);
}

}  // namespace
