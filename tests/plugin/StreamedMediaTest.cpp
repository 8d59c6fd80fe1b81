// Media served as a stream, whose length the graph cannot tell and in which
// it cannot seek: it plays, its range has no end, the end of the stream still
// ends it, and after device loss it simply plays on.
#include <gtest/gtest.h>

#include <string>

#include "MediaFixture.h"
#include "StreamServer.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
using MT = Bry_DX8_MediaTexture;

class StreamedMediaTest : public MediaChannelTest {};

TEST_F(StreamedMediaTest, AStreamWithoutALengthPlaysToItsEnd) {
    const std::string clip = RequireClip("white-second.mkv", 30);  // one second
    test_media::StreamServer server(clip);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string url = server.Url("white-second.mkv");

    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetLoopingEnabled(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    EXPECT_EQ(channel.GetDuration(), 0.0f);
    EXPECT_EQ(channel.GetEndPosition(), CMediaPlayer::kNoEndPosition);

    // Frames keep coming after the first; the player does not take the
    // unknown length for an end at 0.
    const UINT uploads = Stats().SurfaceUpdates;
    ASSERT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        return Stats().SurfaceUpdates >= uploads + 10;
    })) << "status "
        << channel.GetPlaybackStatus();
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    // The end of the stream stops it.
    EXPECT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        return channel.GetPlaybackStatus() == MT::eStopped;
    }));
    EXPECT_GE(channel.GetCurrentPosition(), 900.0f);
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(StreamedMediaTest, AStreamThatCannotSeekResumesAfterDeviceLoss) {
    const std::string clip = RequireClip("white-long.mkv", 300);  // ten seconds
    test_media::StreamServer server(clip);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string url = server.Url("white-long.mkv");
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    ASSERT_FALSE(channel.player()->CanSeek());

    ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
    channel.InvalidateDeviceObjects();
    device_->SetTexture(0, nullptr);
    D3DPRESENT_PARAMETERS pp = test_support::TestPresentParameters();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);

    // No position to go back to: it plays on.
    const UINT uploads = Stats().SurfaceUpdates;
    ASSERT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        return Stats().SurfaceUpdates >= uploads + 5;
    }));
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    EXPECT_TRUE(DebugTexts().empty());
}

}  // namespace
