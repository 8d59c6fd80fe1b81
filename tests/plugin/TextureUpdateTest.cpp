// The per-frame texture update on real clips through the real graph and the
// software device: what SetTexture does in each state of the channel, that a
// frame is uploaded once and a failed upload is tried again, device loss and
// recovery, and the read-outs of pixels and child channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MediaFixture.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
using MT = Bry_DX8_MediaTexture;

class TextureUpdateTest : public MediaChannelTest {
protected:
    CTextureRenderer* RendererOf(ChannelProbe& channel) {
        return channel.player() ? channel.player()->GetTextureRenderer() : nullptr;
    }
    // Opens the clip paused: the first frame reaches the renderer and no
    // other follows, so every upload in the test is accounted for.
    void OpenPaused(ChannelProbe& channel, const std::string& clip) {
        channel.SetPlayLoad(false);
        ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
        channel.PausePlayback();
        CTextureRenderer* renderer = RendererOf(channel);
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(WaitFor([&] { return renderer->GetIsFrameReady(); }))
            << "no frame arrived while paused";
    }
    // Reads level 0 of the channel's texture as red, green, blue, alpha.
    std::vector<BYTE> Pixels(ChannelProbe& channel) {
        StandInTexturePixels pixels;
        EXPECT_TRUE(StandInReadTexturePixelsRGBA(channel.texture(), 0, &pixels));
        return pixels.Bytes;
    }
};

TEST_F(TextureUpdateTest, WithoutTextureAFailedOpeningIsTriedAgainOncePerSecond) {
    ChannelProbe channel;  // empty file name: every opening fails
    auto failures = [] {
        // The graph's own message on a failed source comes once per process
        // and is not counted here.
        const std::vector<std::string> texts = DebugTexts();
        return std::count(texts.begin(), texts.end(), mt_text::kErrorLoadingTexture);
    };
    // A host binds the texture every frame: one attempt, not one per frame.
    for (int i = 0; i < 20; ++i) channel.SetTexture(0);
    EXPECT_EQ(failures(), 1);
    // A second later it is tried (and reported) again.
    ASSERT_TRUE(WaitFor(
        [&] {
            channel.SetTexture(0);
            return failures() == 2;
        },
        std::chrono::milliseconds(3000)));
    EXPECT_EQ(channel.texture(), nullptr);
    EXPECT_EQ(Stats().SetTextureCalls, 0u);
}

TEST_F(TextureUpdateTest, TextureOfAFailedOpeningIsNeitherUpdatedNorBound) {
    ChannelProbe channel;
    channel.SetTexturePointer(MakeTexture(8, 8));
    ASSERT_FALSE(channel.mediaLoaded());
    const StandInD3D9DeviceStats before = Stats();
    channel.SetTexture(0);
    EXPECT_EQ(Stats().SetTextureCalls, before.SetTextureCalls);
    EXPECT_TRUE(DebugTexts().empty());  // and no reopening: there is a texture
}

TEST_F(TextureUpdateTest, TextureWithoutRendererIsBoundWithoutCopy) {
    ChannelProbe channel;
    channel.SetTexturePointer(MakeTexture(8, 8));
    channel.SetMediaLoaded(true);  // a player without a graph has no renderer
    const StandInD3D9DeviceStats before = Stats();
    channel.SetTexture(2);
    EXPECT_EQ(Stats().SetTextureCalls, before.SetTextureCalls + 1);
    EXPECT_EQ(Stats().SurfaceUpdates, before.SurfaceUpdates);
}

TEST_F(TextureUpdateTest, AFrameIsUploadedOnceThenOnlyBound) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    ASSERT_NO_FATAL_FAILURE(OpenPaused(channel, clip));
    CTextureRenderer* renderer = RendererOf(channel);

    const StandInD3D9DeviceStats before = Stats();
    channel.SetTexture(0);
    StandInD3D9DeviceStats after = Stats();
    EXPECT_EQ(after.SurfaceUpdates, before.SurfaceUpdates + 1);
    EXPECT_EQ(after.SetTextureCalls, before.SetTextureCalls + 1);
    EXPECT_FALSE(renderer->GetIsFrameReady());  // cleared after copy and bind
    const std::vector<BYTE> pixels = Pixels(channel);
    ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 255) << "byte " << i;

    // No new frame: bound again, not copied.
    channel.SetTexture(0);
    channel.SetTexture(1);
    const StandInD3D9DeviceStats later = Stats();
    EXPECT_EQ(later.SurfaceUpdates, after.SurfaceUpdates);
    EXPECT_EQ(later.SetTextureCalls, after.SetTextureCalls + 2);
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(TextureUpdateTest, AFailedUploadIsTriedAgainWithTheSameFrame) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    ASSERT_NO_FATAL_FAILURE(OpenPaused(channel, clip));
    CTextureRenderer* renderer = RendererOf(channel);

    // A texture of another format: the device refuses to copy into it.
    channel.SetTexturePointer(MakeTexture(64, 48, D3DFMT_X8R8G8B8));
    StandInD3D9DeviceStats before = Stats();
    channel.SetTexture(0);
    EXPECT_EQ(Stats().SetTextureCalls, before.SetTextureCalls);  // nothing bound
    EXPECT_TRUE(renderer->GetIsFrameReady());                    // the frame waits

    channel.SetTexturePointer(MakeTexture(64, 48));
    before = Stats();
    channel.SetTexture(0);
    EXPECT_EQ(Stats().SurfaceUpdates, before.SurfaceUpdates + 1);
    EXPECT_EQ(Stats().SetTextureCalls, before.SetTextureCalls + 1);
    EXPECT_FALSE(renderer->GetIsFrameReady());
    EXPECT_EQ(Pixels(channel)[0], 255);
}

TEST_F(TextureUpdateTest, InvalidateDropsTextureAndGraphAndTheNextBindReopens) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    channel.SetLoopingEnabled(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    CMediaPlayer* player = channel.player();

    channel.InvalidateDeviceObjects();
    EXPECT_FALSE(channel.GetIsRenderReady());
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 0u);
    EXPECT_EQ(channel.player(), player);  // the player object stays, without a graph
    EXPECT_EQ(player->GetTextureRenderer(), nullptr);
    EXPECT_TRUE(channel.mediaLoaded());
    EXPECT_FALSE(channel.loopingField());

    channel.SetTexture(0);  // opens again, where it was, on a new player
    EXPECT_TRUE(channel.GetIsRenderReady());
    EXPECT_NE(RendererOf(channel), nullptr);
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    EXPECT_FALSE(channel.GetIsLoopingEnabled());
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(TextureUpdateTest, InvalidateWithoutTextureLeavesTheGraph) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    channel.SetTexturePointer(nullptr);  // reported, and the texture is gone
    EXPECT_EQ(MessagesOf("DebugMessage2").size(), 1u);
    EXPECT_EQ(MessagesOf("DebugMessage2")[0].text, mt_text::kInvalidTextureSet);
    channel.InvalidateDeviceObjects();
    EXPECT_NE(RendererOf(channel), nullptr);
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
}

TEST_F(TextureUpdateTest, DeviceLostAndRestoredManyTimesWhileTheVideoPlays) {
    const std::string clip = RequireClip("white-long.mkv", 300);  // ten seconds
    ChannelProbe channel;
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));

    for (int round = 0; round < 5; ++round) {
        // Frames reach the texture.
        const UINT uploads = Stats().SurfaceUpdates;
        ASSERT_TRUE(WaitFor([&] {
            channel.SetTexture(0);
            return Stats().SurfaceUpdates >= uploads + 2;
        })) << "round "
            << round;

        // The host loses the device: the channel gives up its device objects,
        // the host unbinds its stages and resets.
        ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
        channel.InvalidateDeviceObjects();
        EXPECT_FALSE(channel.GetIsRenderReady());
        device_->SetTexture(0, nullptr);
        D3DPRESENT_PARAMETERS pp = test_support::TestPresentParameters();
        ASSERT_EQ(device_->Reset(&pp), D3D_OK) << "a default-pool object was left, round " << round;
        // The next bind opens the media again and the video goes on.
        channel.SetTexture(0);
        ASSERT_TRUE(channel.GetIsRenderReady()) << "round " << round;
        EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    }
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(TextureUpdateTest, ACopiedChannelOpensAndPlaysItsOwnMedia) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe original;
    ASSERT_TRUE(original.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    for (bool assign : {false, true}) {
        ChannelProbe target;
        ChannelProbe copy(original);
        if (assign) {
            target = original;
        }
        ChannelProbe& c = assign ? target : copy;
        // Nothing of the original's graph: no texture, not loaded.
        EXPECT_EQ(c.texture(), nullptr) << assign;
        EXPECT_FALSE(c.mediaLoaded()) << assign;
        // Its first bind opens the media, and frames reach its own texture.
        const UINT uploads = Stats().SurfaceUpdates;
        ASSERT_TRUE(WaitFor([&] {
            c.SetTexture(0);
            return Stats().SurfaceUpdates > uploads;
        })) << "the copy shows no picture, assign "
            << assign;
        EXPECT_NE(c.texture(), nullptr);
        EXPECT_NE(c.texture(), original.texture());
        EXPECT_NE(RendererOf(c), RendererOf(original));
        EXPECT_EQ(c.GetPlaybackStatus(), MT::ePlaying);
        EXPECT_EQ(Pixels(c)[0], 255);
    }
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(TextureUpdateTest, PixelValueComesFromTheRenderersFrame) {
    const std::string clip = RequireClip("white.mkv");
    ChannelProbe channel;
    const D3DXVECTOR3 none = channel.GetPixelValue(0, 0);  // no renderer yet
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    ASSERT_NO_FATAL_FAILURE(OpenPaused(channel, clip));
    const D3DXVECTOR3 white = channel.GetPixelValue(3, 5);
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.y, 1.0f);
    EXPECT_EQ(white.z, 1.0f);
    const D3DXVECTOR3 outside = channel.GetPixelValue(0, 48);
    EXPECT_EQ(outside.x, 0.0f);
}

TEST_F(TextureUpdateTest, ChannelValueReadsFloatValueChildrenOnly) {
    ChannelProbe channel;
    Zel_FloatValueChannel value(0.75f);
    Zel_Channel plain;
    channel.AddChild(&value);
    channel.AddChild(&plain);
    EXPECT_EQ(channel.ChannelValue(0), 0.75f);
    EXPECT_EQ(channel.ChannelValue(1), 0.0f);  // another type
    EXPECT_EQ(channel.ChannelValue(2), 0.0f);  // no child there
    EXPECT_EQ(channel.ChannelValue(-1), 0.0f);
    channel.RemoveChild(&value);
    channel.RemoveChild(&plain);
}

}  // namespace

namespace {

// A picture file made once per name with `pipeline` (a gst-launch
// description that ends in an encoder; the file sink is added), or with
// ffmpeg arguments when `ffmpeg` is set. Empty when it could not be made.
std::string Picture(const std::string& name, const std::string& recipe, bool ffmpeg = false) {
    const auto path = media_fixture::WorkDir() / name;
    if (!std::filesystem::exists(path)) {
        const std::string command = ffmpeg
                                        ? "ffmpeg -hide_banner -loglevel error -y " + recipe +
                                              " '" + path.string() + "' > /dev/null 2>&1"
                                        : "gst-launch-1.0 -q " + recipe + " ! filesink location='" +
                                              path.string() + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path)) return {};
    }
    return path.string();
}

struct StillCase {
    const char* what;
    const char* file;
    const char* encoder;
    bool paused;
    bool looping;
};
void PrintTo(const StillCase& c, std::ostream* os) { *os << c.what; }

class StillPictureTest : public TextureUpdateTest,
                         public ::testing::WithParamInterface<StillCase> {};

// A still picture shows its frame at once, and keeps showing it after its
// one-second clip is over, playing once, looping or paused.
TEST_P(StillPictureTest, ShowsItsPictureAndKeepsIt) {
    const StillCase& c = GetParam();
    const std::string picture =
        Picture(c.file, std::string("videotestsrc num-buffers=1 pattern=white ! "
                                    "video/x-raw,width=64,height=48 ! ") +
                            c.encoder);
    ASSERT_FALSE(picture.empty());
    ChannelProbe channel;
    channel.SetLoopingEnabled(c.looping);
    channel.SetPlayLoad(!c.paused);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(picture.c_str())));
    if (c.paused) channel.PausePlayback();
    const UINT before = Stats().SurfaceUpdates;
    ASSERT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        return Stats().SurfaceUpdates > before;
    })) << "the picture never reached the texture";
    // Past the clip's end (one second) and the player's wait there for the
    // stream's end (up to CMediaPlayer::kEndOfMediaGraceMs), binding once a
    // host frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
    while (std::chrono::steady_clock::now() < until) {
        channel.SetTexture(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const std::vector<BYTE> pixels = Pixels(channel);
    ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
    // White (JPEG's white from a limited-range source is 235).
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_GE(pixels[i], 230) << "byte " << i;
    EXPECT_GT(channel.GetPixelValue(10, 10).x, 0.9f);
    EXPECT_EQ(channel.GetPlaybackStatus(), c.paused    ? MT::ePaused
                                           : c.looping ? MT::ePlaying
                                                       : MT::eStopped);
    EXPECT_TRUE(DebugTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StillPictureTest,
    ::testing::Values(StillCase{"png_playing_once", "white.png", "pngenc", false, false},
                      StillCase{"png_looping", "white.png", "pngenc", false, true},
                      StillCase{"png_paused", "white.png", "pngenc", true, false},
                      StillCase{"jpeg_playing_once", "white.jpg", "jpegenc quality=100", false,
                                false},
                      StillCase{"jpeg_looping", "white.jpg", "jpegenc quality=100", false, true},
                      StillCase{"jpeg_paused", "white.jpg", "jpegenc quality=100", true, false}),
    [](const auto& info) { return std::string(info.param.what); });

// An animated GIF plays as video: its ten frames (a tenth of a second each)
// reach the texture one after another, not all at its start.
TEST_F(TextureUpdateTest, AnAnimatedGifPlaysAsVideo) {
    const std::string gif =
        Picture("counting.gif", "-f lavfi -i testsrc=s=64x48:r=10:d=1", /*ffmpeg=*/true);
    ASSERT_FALSE(gif.empty());
    ChannelProbe channel;
    channel.SetLoopingEnabled(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(gif.c_str())));
    EXPECT_NEAR(channel.GetDuration(), 1000.0f, 50.0f);
    const UINT before = Stats().SurfaceUpdates;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return channel.GetPlaybackStatus() == MT::eStopped;
    })) << "the animation did not end";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(Stats().SurfaceUpdates - before, 5u) << "frames shown";
    EXPECT_GE(seconds, 0.7) << "the frames came at their times, not at once";
}

}  // namespace
