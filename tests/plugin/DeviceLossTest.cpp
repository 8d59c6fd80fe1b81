// Device loss and the reopening that follows it, through the real graph and
// the software device's loss hook: the video comes back where it was, playing
// or paused, with the picture of that moment; media missing during the
// reopening keeps its name and comes back within about a second of its
// return, without a graph build on every frame meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "TestMedia.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
using MT = Bry_DX8_MediaTexture;
namespace fs = std::filesystem;

class DeviceLossTest : public MediaChannelTest {
protected:
    // The host loses its device: the channel gives up its device objects, the
    // host unbinds its stages and resets.
    void LoseAndResetDevice(ChannelProbe& channel) {
        ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
        channel.InvalidateDeviceObjects();
        device_->SetTexture(0, nullptr);
        D3DPRESENT_PARAMETERS pp = test_support::TestPresentParameters();
        ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    }
    // Binds until a frame is uploaded after `uploads` ones; false on time-out.
    bool UploadAFrame(ChannelProbe& channel, UINT uploads) {
        return WaitFor([&] {
            channel.SetTexture(0);
            return Stats().SurfaceUpdates > uploads;
        });
    }
    bool UploadAFrame(ChannelProbe& channel) {
        return UploadAFrame(channel, Stats().SurfaceUpdates);
    }
    // The colour in the middle of the picture's top half.
    test_media::Rgb TopColour(ChannelProbe& channel) {
        StandInTexturePixels pixels;
        EXPECT_TRUE(StandInReadTexturePixelsRGBA(channel.texture(), 0, &pixels));
        if (pixels.Width == 0) return {-1, -1, -1};
        const size_t at =
            (static_cast<size_t>(pixels.Height / 4) * pixels.Width + pixels.Width / 2) * 4;
        return {pixels.Bytes[at], pixels.Bytes[at + 1], pixels.Bytes[at + 2]};
    }
};

// The clip's top half is red in its first second, green in its second.
constexpr double kFrameMs = 40.0;  // 25 frames per second

TEST_F(DeviceLossTest, TheVideoComesBackWhereItWasPlayingOrPaused) {
    const std::string clip = test_media::PathOf(test_media::Clip::Mp4H264Aac);
    ASSERT_FALSE(clip.empty());
    for (MT::ePlayBackStatus status : {MT::ePlaying, MT::ePaused}) {
        SCOPED_TRACE(status == MT::ePlaying ? "playing" : "paused");
        ChannelProbe channel;
        channel.SetLoopingEnabled(false);
        ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
        // Into the green second.
        ASSERT_TRUE(WaitFor([&] {
            channel.SetTexture(0);
            return channel.GetCurrentPosition() >= 1300.0f;
        }));
        if (status == MT::ePaused) {
            channel.PausePlayback();
            channel.SetTexture(0);  // the frame of the pause, if one is still to come
        }
        const float before = channel.GetCurrentPosition();

        ASSERT_NO_FATAL_FAILURE(LoseAndResetDevice(channel));
        const UINT uploads = Stats().SurfaceUpdates;
        const auto reopenStart = std::chrono::steady_clock::now();
        channel.SetTexture(0);  // reopens
        ASSERT_TRUE(channel.GetIsRenderReady());
        const float after = channel.GetCurrentPosition();
        const double reopenMs = std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - reopenStart)
                                    .count();

        EXPECT_EQ(channel.GetPlaybackStatus(), status);
        // Within two frames of where it was (a playing video also moves on
        // by the time the reopening took).
        const double slack = 2 * kFrameMs + (status == MT::ePlaying ? reopenMs : 0.0);
        EXPECT_NEAR(after, before, slack) << "before " << before << " after " << after;
        // The first picture after the reopening is of that moment, not of the
        // clip's start (a paused graph delivers one, maybe within the
        // reopening's own bind).
        ASSERT_TRUE(UploadAFrame(channel, uploads));
        EXPECT_TRUE(test_media::Near(TopColour(channel), test_media::kTopColours[1]))
            << test_media::ToString(TopColour(channel));
        if (status == MT::ePaused) {
            EXPECT_NEAR(channel.GetCurrentPosition(), before, 2 * kFrameMs);
        }
    }
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(DeviceLossTest, MediaMissingDuringTheReopeningKeepsItsNameAndComesBack) {
    const std::string source = RequireClip("white.mkv");
    const fs::path clip = media_fixture::WorkDir() / "moved-away.mkv";
    const fs::path aside = media_fixture::WorkDir() / "moved-away.mkv.aside";
    fs::copy_file(source, clip, fs::copy_options::overwrite_existing);
    ChannelProbe channel;
    std::strcpy(channel.GetMediaURL(), "http://127.0.0.1/kept");
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    ASSERT_TRUE(UploadAFrame(channel));

    ASSERT_NO_FATAL_FAILURE(LoseAndResetDevice(channel));
    fs::rename(clip, aside);
    // A host binds every frame: the reopening fails, once, not 30 times.
    for (int i = 0; i < 30; ++i) channel.SetTexture(0);
    EXPECT_FALSE(channel.GetIsRenderReady());
    const std::vector<std::string> texts = DebugTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), mt_text::kErrorLoadingTexture), 1);
    // Neither the failed name nor the other kind's is lost.
    EXPECT_EQ(channel.GetFileName(), clip.string());
    EXPECT_STREQ(channel.GetTruncatedFileName(), "moved-away.mkv");
    EXPECT_STREQ(channel.GetMediaURL(), "http://127.0.0.1/kept");

    fs::rename(aside, clip);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            channel.SetTexture(0);
            return channel.GetIsRenderReady();
        },
        std::chrono::milliseconds(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::milliseconds(1500));
    EXPECT_TRUE(UploadAFrame(channel));
    EXPECT_EQ(channel.GetFileName(), clip.string());
}

}  // namespace
