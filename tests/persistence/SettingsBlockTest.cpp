// Persistence's own functions on a settings value, below the channel: what
// SaveSettings takes from the player rather than the settings, a round trip
// of every setting, and LoadSettings handing each played value to a player
// as it reads it.
#include "ProjectFixture.h"

#include "persistence/SaveBlock.h"
#include "player/CMediaPlayer.h"

namespace persistence_test {
namespace {

using mediatexture_save::LoadSettings;
using mediatexture_save::PlayerSaveValues;
using mediatexture_save::SaveSettings;

class SettingsBlockTest : public ProjectTest {
protected:
    // The channel's own tags alone, as the only record of a file.
    void Save(ChannelSettings& settings, PlayerSaveValues fromPlayer) {
        ZelFileSaver saver;
        ASSERT_TRUE(saver.OpenSaveFile(File().c_str(), true));
        ASSERT_TRUE(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
        EXPECT_TRUE(
            SaveSettings(saver, settings, fromPlayer, nullptr, Zel_HostContext::GetCurrent()));
        saver.EndChannelRecord();
        ASSERT_TRUE(saver.CloseSaveFile()) << saver.GetLastError();
    }
    ChannelSettings Load(CMediaPlayer* player, std::string* openName) {
        ChannelSettings loaded;
        ZelFileLoader loader;
        EXPECT_TRUE(loader.OpenLoadFile(File().c_str())) << loader.GetLastError();
        EXPECT_TRUE(loader.SelectChannel(0));
        char name[kChannelFileNameSize];
        LoadSettings(loader, loaded, player, Zel_HostContext::GetCurrent(), name);
        *openName = name;
        return loaded;
    }
    // In the test's scratch tree, which the fixture removes.
    fs::path File() const { return project_ / "settings.vntp"; }
};

TEST_F(SettingsBlockTest, EverySettingTravelsAndThePlayerIsHandedWhatItPlays) {
    ChannelSettings settings;
    std::snprintf(settings.szFileName, sizeof settings.szFileName, "/media/clip.mkv");
    std::snprintf(settings.szTruncatedFileName, sizeof settings.szTruncatedFileName, "clip.mkv");
    std::snprintf(settings.szMediaURL, sizeof settings.szMediaURL, "rtsp://camera/1");
    settings.bIncludeMediaFile = false;
    settings.eMediaType = ChannelSettings::kMediaCapture;
    settings.fPlaybackRate = 1.5f;
    settings.bNoSound = false;  // the saved flags are the player's, below
    settings.bPlayLoad = true;
    settings.bLoopingEnabled = false;
    settings.fStartPosition = 250.0f;
    settings.fEndPosition = 4000.0f;
    settings.iSelectedCaptureDeviceIndex = 2;
    Save(settings, PlayerSaveValues{true, false});

    CMediaPlayer player;
    std::string openName;
    const ChannelSettings loaded = Load(&player, &openName);
    EXPECT_EQ(openName, "clip.mkv");
    EXPECT_STREQ(loaded.szMediaURL, "rtsp://camera/1");
    EXPECT_FALSE(loaded.bIncludeMediaFile);
    EXPECT_EQ(loaded.eMediaType, ChannelSettings::kMediaCapture);
    EXPECT_EQ(loaded.fPlaybackRate, 1.5f);
    EXPECT_TRUE(loaded.bNoSound);
    EXPECT_FALSE(loaded.bPlayLoad);
    EXPECT_FALSE(loaded.bLoopingEnabled);
    EXPECT_EQ(loaded.fStartPosition, 250.0f);
    EXPECT_EQ(loaded.fEndPosition, 4000.0f);
    EXPECT_EQ(loaded.iSelectedCaptureDeviceIndex, 2);
    // The player got every value it plays, unclamped (it has no graph).
    EXPECT_TRUE(player.GetIsNoSound());
    EXPECT_FALSE(player.GetPlayLoad());
    EXPECT_FALSE(player.GetIsLoopingEnabled());
    EXPECT_EQ(player.GetStartPosition(), 250.0f);
    EXPECT_EQ(player.GetEndPosition(), 4000.0f);
    EXPECT_EQ(player.GetSelectedCaptureDeviceIndex(), 2);
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(SettingsBlockTest, SavingAnUrlClearsTheIncludeFlagAndEmbedsNothing) {
    ChannelSettings settings;
    settings.eMediaType = ChannelSettings::kMediaURL;
    settings.bIncludeMediaFile = true;
    Save(settings, PlayerSaveValues{false, true});
    EXPECT_FALSE(settings.bIncludeMediaFile);
    const SavedRecord record = ReadRecord(File());
    EXPECT_EQ(FindTag(record, "MTMF"), nullptr);
    ASSERT_NE(FindTag(record, "MTEX"), nullptr);
    EXPECT_EQ(FindTag(record, "MTEX")->blocks[0], Bytes{0});
}

}  // namespace
}  // namespace persistence_test
