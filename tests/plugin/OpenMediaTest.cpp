// Opening media on a channel: what each outcome leaves (message, texture,
// player, names), the rules of the stored names, and the settings that a
// new player is handed. Real clips through the real graph where it can show
// the case; D3DX's failure hook for a texture that cannot be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaFixture.h"

namespace {

using media_fixture::MediaChannelTest;
using MT = Bry_DX8_MediaTexture;
namespace fs = std::filesystem;

class OpenMediaTest : public MediaChannelTest {};

TEST_F(OpenMediaTest, CaptureWithoutChosenDeviceFailsAndKeepsTheTexture) {
    ChannelProbe channel;
    IDirect3DTexture9* texture = MakeTexture(16, 16);
    channel.SetTexturePointer(texture);  // the channel owns that reference now
    std::strcpy(channel.GetFileName(), "/media/keep.avi");
    channel.SetMediaType(MT::eMediaCapture);
    // Marks the old player: a new one has looping on again, since a failed
    // opening hands it no playback settings.
    channel.player()->SetLoopingEnabled(false);

    EXPECT_FALSE(channel.LoadTextureFromFile(const_cast<char*>("ignored")));
    const auto messages = MessagesOf("DebugMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, mt_text::kNoCaptureDeviceSelected);
    EXPECT_TRUE(messages[0].has_number);
    EXPECT_EQ(messages[0].number, -1);
    EXPECT_EQ(channel.texture(), texture);
    ASSERT_NE(channel.player(), nullptr);
    EXPECT_TRUE(channel.player()->GetIsLoopingEnabled());  // a new player, without a graph
    EXPECT_EQ(channel.player()->GetTextureRenderer(), nullptr);
    EXPECT_STREQ(channel.GetFileName(), "/media/keep.avi");
    EXPECT_FALSE(channel.mediaLoaded());
}

TEST_F(OpenMediaTest, NoDeviceReleasesTheTextureAndKeepsTheNames) {
    ChannelProbe channel;
    channel.SetTexturePointer(MakeTexture(16, 16));
    std::strcpy(channel.GetFileName(), "/media/keep.avi");
    std::strcpy(channel.GetTruncatedFileName(), "keep.avi");
    HostSetDirect3dDevice(nullptr);

    EXPECT_FALSE(channel.LoadTextureFromFile(const_cast<char*>("/media/other.avi")));
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{mt_text::kNoDirect3dDevice});
    EXPECT_EQ(channel.texture(), nullptr);
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 0u);
    EXPECT_STREQ(channel.GetFileName(), "/media/keep.avi");
    EXPECT_STREQ(channel.GetTruncatedFileName(), "keep.avi");
    EXPECT_NE(channel.player(), nullptr);
    EXPECT_FALSE(channel.mediaLoaded());
}

TEST_F(OpenMediaTest, FailedBuildKeepsTheNameItTriedAndTheOtherKindsName) {
    const std::string missingFile = (media_fixture::WorkDir() / "no-such.mkv").string();
    const std::string missingURL = "file:///nonexistent/dir/clip.mkv";
    struct Case {
        const char* what;
        MT::eMediaType kind;
        std::string name;
        // What the names are afterwards.
        std::string file, truncated, url;
    };
    const Case cases[] = {
        {"missing file", MT::eMediaFile, missingFile, missingFile, "no-such.mkv",
         "http://127.0.0.1/old"},
        {"missing URL", MT::eMediaURL, missingURL, "/media/old.avi", "old.avi", missingURL},
        {"kind outside the three", static_cast<MT::eMediaType>(7), media_fixture::Clip("white.mkv"),
         "/media/old.avi", "old.avi", "http://127.0.0.1/old"},
    };
    for (const Case& c : cases) {
        HostClearDebugMessages();
        ChannelProbe channel;
        std::strcpy(channel.GetFileName(), "/media/old.avi");
        std::strcpy(channel.GetTruncatedFileName(), "old.avi");
        std::strcpy(channel.GetMediaURL(), "http://127.0.0.1/old");
        channel.SetMediaType(c.kind);
        channel.SetLoopingEnabled(false);

        EXPECT_FALSE(channel.LoadTextureFromFile(const_cast<char*>(c.name.c_str()))) << c.what;
        const std::vector<std::string> texts = DebugTexts();
        ASSERT_FALSE(texts.empty()) << c.what;
        EXPECT_EQ(texts.back(), mt_text::kErrorLoadingTexture) << c.what;
        EXPECT_EQ(channel.GetFileName(), c.file) << c.what;
        EXPECT_EQ(channel.GetMediaURL(), c.url) << c.what;
        EXPECT_EQ(channel.GetTruncatedFileName(), c.truncated) << c.what;
        EXPECT_EQ(channel.GetMediaType(), c.kind) << c.what;
        EXPECT_FALSE(channel.loopingField()) << c.what;
        EXPECT_EQ(channel.texture(), nullptr) << c.what;
        EXPECT_FALSE(channel.mediaLoaded()) << c.what;
    }
}

TEST_F(OpenMediaTest, TextureCreationFailureClosesTheMedia) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    std::strcpy(channel.GetTruncatedFileName(), "old.avi");
    std::strcpy(channel.GetMediaURL(), "http://127.0.0.1/old");
    // Only the drawable texture fails; the renderer's system-memory one is made.
    StandInD3DXFailCreateTexture(1, E_OUTOFMEMORY, STANDIN_D3DPOOL_BIT(D3DPOOL_DEFAULT));

    EXPECT_FALSE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{mt_text::kErrorLoadingTexture});
    EXPECT_EQ(channel.texture(), nullptr);
    ASSERT_NE(channel.player(), nullptr);
    EXPECT_EQ(channel.player()->GetTextureRenderer(), nullptr);  // graph released
    // The name is kept for the next opening; the URL is not this opening's.
    EXPECT_EQ(channel.GetFileName(), clip);
    EXPECT_STREQ(channel.GetTruncatedFileName(), "white.mkv");
    EXPECT_STREQ(channel.GetMediaURL(), "http://127.0.0.1/old");
    EXPECT_FALSE(channel.mediaLoaded());
    // The player forgot its owner: what it is handed no longer reaches the channel.
    HostClearDebugMessages();
    channel.player()->SetTexturePointer(nullptr);
    EXPECT_TRUE(MessagesOf("DebugMessage2").empty());
}

TEST_F(OpenMediaTest, SuccessMakesTheTextureAtTheVideoSizeAndStoresTheName) {
    const std::string clip = media_fixture::Clip("white-80x32.mkv", 30, 80, 32);
    ASSERT_FALSE(clip.empty());
    ChannelProbe channel;
    EXPECT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    EXPECT_TRUE(DebugTexts().empty());
    ASSERT_NE(channel.texture(), nullptr);
    const D3DSURFACE_DESC desc = Describe(channel.texture());
    EXPECT_EQ(desc.Width, 80u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(channel.GetTexture(), channel.texture());
    EXPECT_TRUE(channel.GetIsRenderReady());
    EXPECT_TRUE(channel.mediaLoaded());
    EXPECT_EQ(channel.reloadPending(), 0);
    EXPECT_STREQ(channel.GetFileName(), clip.c_str());
    EXPECT_STREQ(channel.GetTruncatedFileName(), "white-80x32.mkv");
    EXPECT_STREQ(channel.GetMediaURL(), "http://");
    // Defaults: playing at once, from 0, to the end of the media.
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    EXPECT_EQ(channel.GetStartPosition(), 0.0f);
    EXPECT_NEAR(channel.GetEndPosition(), 1000.0f, 50.0f);
    EXPECT_NEAR(channel.GetDuration(), 1000.0f, 50.0f);
}

TEST_F(OpenMediaTest, StoredSettingsReachTheNewPlayerUnclamped) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    channel.SetPlayLoad(false);
    channel.SetLoopingEnabled(false);
    channel.SetNoSound(true);  // reopens; fails on the empty name
    channel.SetStartPosition(900.0f);
    channel.SetEndPosition(700.0f);  // below the start: the opening does not clamp
    channel.SetPlaybackRate(2.0f);
    HostClearDebugMessages();

    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::eStopped);
    EXPECT_EQ(channel.GetStartPosition(), 900.0f);
    EXPECT_EQ(channel.GetEndPosition(), 700.0f);
    EXPECT_EQ(channel.GetPlaybackRate(), 2.0f);
    EXPECT_FALSE(channel.GetIsLoopingEnabled());
    EXPECT_FALSE(channel.GetPlayLoad());
    EXPECT_TRUE(channel.GetIsNoSound());
}

TEST_F(OpenMediaTest, URLKindStoresTheURLOnly) {
    const std::string clip = RequireClip("white.mkv");
    const std::string url = "file://" + clip;
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    std::strcpy(channel.GetTruncatedFileName(), "keep.avi");
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    EXPECT_STREQ(channel.GetMediaURL(), url.c_str());
    EXPECT_STREQ(channel.GetFileName(), "");
    EXPECT_STREQ(channel.GetTruncatedFileName(), "keep.avi");
}

TEST_F(OpenMediaTest, ANameWithoutSeparatorIsStoredUnchanged) {
    const std::string clip = RequireClip("white.mkv");
    const fs::path saved = fs::current_path();
    fs::current_path(fs::path(clip).parent_path());
    ChannelProbe channel;
    const bool opened = channel.LoadTextureFromFile(const_cast<char*>("white.mkv"));
    fs::current_path(saved);
    ASSERT_TRUE(opened);
    EXPECT_STREQ(channel.GetFileName(), "white.mkv");
    EXPECT_STREQ(channel.GetTruncatedFileName(), "white.mkv");
}

TEST_F(OpenMediaTest, NamesResolveAgainstTheProjectDirectoryAtEitherSeparator) {
    const std::string clip = RequireClip("white.mkv");
    const fs::path project = media_fixture::WorkDir() / "project";
    fs::create_directories(project / "media");
    fs::copy_file(clip, project / "media" / "white.mkv", fs::copy_options::overwrite_existing);
    fs::copy_file(clip, project / "white.mkv", fs::copy_options::overwrite_existing);
    const fs::path inMedia = project / "media" / "white.mkv";

    struct Case {
        const char* what;
        const char* stored;
        fs::path resolved;
    };
    const Case cases[] = {
        {"relative, backslashes", "media\\white.mkv", inMedia},
        {"relative, slashes", "media/white.mkv", inMedia},
        // A name from another machine: its file name alone, in the project.
        {"elsewhere, found by its name", "D:\\elsewhere\\white.mkv", project / "white.mkv"},
    };
    for (const Case& c : cases) {
        Zel_ChannelGroup group;
        group.SetProjectPath(project.string().c_str());
        auto* channel = new ChannelProbe;
        group.AddChannel(channel);  // the group owns and deletes it
        const fs::path before = fs::current_path();
        ASSERT_TRUE(channel->LoadTextureFromFile(const_cast<char*>(c.stored))) << c.what;
        EXPECT_EQ(fs::current_path(), before) << c.what;  // restored after resolution
        EXPECT_EQ(fs::path(channel->GetFileName()), c.resolved) << c.what;
        EXPECT_STREQ(channel->GetTruncatedFileName(), "white.mkv") << c.what;
    }
}

TEST_F(OpenMediaTest, NamesOf260CharactersOrMoreAreCutTo259) {
    const std::string clip = RequireClip("white.mkv");
    // A real file whose path is exactly 259 characters long.
    fs::path dir = media_fixture::WorkDir() / "long";
    fs::create_directories(dir);
    const size_t nameLength = 259 - dir.string().size() - 1;
    ASSERT_LT(nameLength, 250u);
    const fs::path longPath = dir / std::string(nameLength, 'n');
    fs::copy_file(clip, longPath, fs::copy_options::overwrite_existing);
    ASSERT_EQ(longPath.string().size(), 259u);

    ChannelProbe channel;
    // What lies past the 259th character never reaches the graph.
    const std::string given =
        longPath.string() + "-and-more-beyond-the-buffer" + std::string(300, 'x');
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(given.c_str())));
    EXPECT_EQ(std::string(channel.GetFileName()), longPath.string());
    EXPECT_EQ(std::string(channel.GetTruncatedFileName()), std::string(nameLength, 'n'));
}

TEST_F(OpenMediaTest, LoadTextureFromMemoryChangesNothing) {
    ChannelProbe channel;
    CMediaPlayer* before = channel.player();
    char bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(channel.LoadTextureFromMemory(bytes, 4));
    EXPECT_EQ(channel.player(), before);
    EXPECT_EQ(channel.texture(), nullptr);
    EXPECT_STREQ(channel.GetFileName(), "");
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(OpenMediaTest, ACopysPlayerBelongsToTheCopy) {
    ChannelProbe original;
    ChannelProbe copy(original);
    IDirect3DTexture9* texture = MakeTexture(8, 8);
    // The player hands a texture to its owner: the copy, not the original.
    copy.player()->SetTexturePointer(texture);
    EXPECT_EQ(copy.texture(), texture);
    EXPECT_EQ(original.texture(), nullptr);
}

}  // namespace

#include "plugin/MediaTextureVideoInfo.h"

namespace {

// 16 x 16000 is beyond the software device's largest texture (8192): the
// picture is shrunk to 8 x 8192, keeping its aspect ratio, one message says
// so, and the texture's description keeps the video's own size and rate.
TEST_F(OpenMediaTest, AVideoLargerThanTheLargestTextureIsShrunkWithOneMessage) {
    const std::string clip = media_fixture::Clip("tall-16x16000.mkv", 3, 16, 16000);
    ASSERT_FALSE(clip.empty());
    ChannelProbe channel;
    channel.SetPlayLoad(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    const D3DSURFACE_DESC desc = Describe(channel.texture());
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 8192u);
    char expected[160];
    std::snprintf(expected, sizeof expected, mt_text::kScaledDownFormat, 16L, 16000L, 8L, 8192L);
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{expected});

    MediaTextureVideoInfo info{};
    DWORD size = sizeof info;
    ASSERT_EQ(channel.texture()->GetPrivateData(GUID_MediaTextureVideoInfo, &info, &size), D3D_OK);
    EXPECT_EQ(size, sizeof info);
    EXPECT_EQ(info.cbSize, sizeof info);
    EXPECT_EQ(info.lVideoWidth, 16);
    EXPECT_EQ(info.lVideoHeight, 16000);
    EXPECT_EQ(info.lFrameWidth, 8);
    EXPECT_EQ(info.lFrameHeight, 8192);
    EXPECT_EQ(info.llAvgTimePerFrame, 10000000 / 30);

    // The shrunk frame reaches the texture, white as the clip.
    channel.PausePlayback();
    CTextureRenderer* renderer = channel.player()->GetTextureRenderer();
    ASSERT_TRUE(media_fixture::WaitFor([&] { return renderer->GetIsFrameReady(); }));
    channel.SetTexture(0);
    const D3DXVECTOR3 pixel = channel.GetPixelValue(7, 8191);
    EXPECT_EQ(pixel.x, 1.0f);
    EXPECT_EQ(DebugTexts().size(), 1u) << "the message comes once";
}

}  // namespace
