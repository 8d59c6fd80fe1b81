// A network source that goes away and comes back, through the channel, the
// real graph and servers on 127.0.0.1: the loss is noticed and named once,
// the last picture stays, the channel opens the source again by itself while
// the host keeps binding the texture, and the picture returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "FixtureProcess.h"
#include "MediaFixture.h"
#include "StreamServer.h"
#include "TestMedia.h"
#include "plugin/MediaTextureVideoInfo.h"

namespace {

using media_fixture::MediaChannelTest;
using test_media::FixtureProcess;
using MT = Bry_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

class ReconnectTest : public MediaChannelTest {
protected:
    void StartRtsp(int port = 0) {
        server_ = std::make_unique<FixtureProcess>();
        std::vector<std::string> argv = {test_media::RtspServerProgram(), "--lifetime", "60"};
        if (port) argv.insert(argv.end(), {"--port", std::to_string(port)});
        std::string error;
        ASSERT_TRUE(server_->Start(argv, &error)) << error;
    }
    // Binds the texture at about 100 host frames a second until done holds
    // or the time is up; false on time-out.
    template <class F>
    bool HostFramesUntil(ChannelProbe& channel, F done, Ms limit) {
        return test_support::HostFramesUntil(channel, done, limit, &longestCall_);
    }
    static int LossMessages(const std::string& url) {
        const std::vector<std::string> texts = DebugTexts();
        return static_cast<int>(
            std::count(texts.begin(), texts.end(), mt_text::kSourceLostPrefix + url));
    }
    std::unique_ptr<FixtureProcess> server_;
    Ms longestCall_{0};
};

TEST_F(ReconnectTest, AnRtspServerThatGoesAwayIsReportedOnceAndItsPictureComesBack) {
    StartRtsp();
    const int port = server_->Port();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetLoopingEnabled(false);  // coming back is not looping
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    const UINT start = Stats().SurfaceUpdates;
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return Stats().SurfaceUpdates >= start + 10; }, Ms(5000)));
    IDirect3DTexture9* const texture = channel.texture();

    server_->Kill();
    const auto killed = Clock::now();
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return LossMessages(url) > 0; }, Ms(4000)));
    EXPECT_LE(Clock::now() - killed, Ms(2500)) << "the loss was noticed late";
    EXPECT_EQ(MT::eStopped, channel.GetPlaybackStatus());
    EXPECT_TRUE(channel.GetIsReconnecting());
    // Away for 3 s: no new picture, the old one stays, one message.
    const UINT whileAway = Stats().SurfaceUpdates;
    HostFramesUntil(
        channel, [] { return false; }, Ms(3000));
    EXPECT_EQ(whileAway, Stats().SurfaceUpdates);
    EXPECT_EQ(texture, channel.texture()) << "the last picture's texture was given up";
    EXPECT_TRUE(channel.GetIsRenderReady());
    EXPECT_EQ(1, LossMessages(url));
    EXPECT_STREQ(url.c_str(), channel.GetMediaURL());

    StartRtsp(port);
    const auto back = Clock::now();
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return Stats().SurfaceUpdates >= whileAway + 5; }, Ms(8000)))
        << "the picture did not come back";
    EXPECT_LE(Clock::now() - back, Ms(5000));
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_FALSE(channel.GetIsReconnecting());
    EXPECT_EQ(1, LossMessages(url));
    // Attempts against a refused port end at once; only the opening that
    // succeeds waits for the first frame.
    EXPECT_LT(longestCall_, Ms(1500));
}

// A live HTTP stream (no length, its end the close of the connection) does
// not end by itself: the end of its body is its loss, named once, and the
// channel opens it again whether it loops or not.
class LiveEndTest : public ReconnectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveEndTest, TheEndOfALiveStreamIsItsLossWhetherItLoopsOrNot) {
    const bool looping = GetParam();
    const std::string clip = media_fixture::TsClip("short.ts", 1);
    ASSERT_FALSE(clip.empty());
    // Served as a live server sends it: no length, no ranges, at its pace.
    const auto options =
        test_media::StreamServer::Options::Paced(std::filesystem::file_size(clip), 1);
    test_media::StreamServer server(clip, options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string url = server.Url("short.ts");
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetLoopingEnabled(looping);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    CMediaPlayer* const first = channel.player();
    // The stream lasts a second: its end comes within 3 s.
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return LossMessages(url) > 0 || channel.player() != first; }, Ms(4000)));
    const UINT before = Stats().SurfaceUpdates;
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return channel.player() != first && Stats().SurfaceUpdates >= before + 5; },
        Ms(6000)))
        << "not opened again";
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_GE(LossMessages(url), 1) << "the end of a live stream was not named as its loss";
}

INSTANTIATE_TEST_SUITE_P(Looping, LiveEndTest, ::testing::Values(false, true));

// A stream that comes back at another size gets a texture of that size, and
// the texture tells the host the new video's size, as an opening's does.
TEST_F(ReconnectTest, AStreamBackAtAnotherSizeGetsATextureThatSaysSo) {
    const std::string small = media_fixture::TsClip("drop.ts", 4);
    const std::string large = media_fixture::TsClip("back.ts", 4, 320, 240);
    ASSERT_FALSE(small.empty() || large.empty());
    auto options = test_media::StreamServer::Options::Paced(std::filesystem::file_size(small), 4,
                                                            "video/mp2t");
    options.framing = test_media::StreamServer::Options::Framing::Length;
    options.cutAfterBytes = std::filesystem::file_size(small) / 2;
    options.goneAfterCut = true;
    auto server = std::make_unique<test_media::StreamServer>(small, options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    const int port = server->Port();
    const std::string url = server->Url("stream.ts");
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetLoopingEnabled(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return LossMessages(url) > 0; }, Ms(10000)));

    server->Stop();
    options.cutAfterBytes = 0;
    options.bytesPerSecond = std::filesystem::file_size(large) / 4;
    server = std::make_unique<test_media::StreamServer>(large, options);
    ASSERT_TRUE(server->Start(&error, port)) << error;
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return channel.GetPlaybackStatus() == MT::ePlaying; }, Ms(8000)));
    MediaTextureVideoInfo info{};
    DWORD size = sizeof info;
    ASSERT_EQ(channel.texture()->GetPrivateData(GUID_MediaTextureVideoInfo, &info, &size), D3D_OK);
    EXPECT_EQ(320, info.lVideoWidth);
    EXPECT_EQ(240, info.lVideoHeight);
}

// An HTTP stream whose connection drops without the end its framing marks is
// a lost source, also for a channel that does not loop: named once, stopped
// with its last picture, and back once the server is.
class HttpDropTest
    : public ReconnectTest,
      public ::testing::WithParamInterface<test_media::StreamServer::Options::Framing> {};

TEST_P(HttpDropTest, ADroppedStreamComesBackWithoutLooping) {
    const std::string clip = media_fixture::TsClip("drop.ts", 4);
    ASSERT_FALSE(clip.empty());
    const size_t size = std::filesystem::file_size(clip);
    auto options = test_media::StreamServer::Options::Paced(size, 4, "video/mp2t");
    options.framing = GetParam();
    options.cutAfterBytes = size / 2;
    options.goneAfterCut = true;
    auto server = std::make_unique<test_media::StreamServer>(clip, options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    const int port = server->Port();
    const std::string url = server->Url("drop.ts");
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetLoopingEnabled(false);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
    // The server drops the connection half way and is then gone.
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return server->Cuts() > 0; }, Ms(8000)));
    const auto dropped = Clock::now();
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return LossMessages(url) > 0; }, Ms(4000)));
    EXPECT_LE(Clock::now() - dropped, Ms(2500)) << "the loss was noticed late";
    EXPECT_EQ(MT::eStopped, channel.GetPlaybackStatus());
    EXPECT_TRUE(channel.GetIsReconnecting());
    IDirect3DTexture9* const texture = channel.texture();

    // Back, serving the whole stream.
    server->Stop();
    options.cutAfterBytes = 0;
    server = std::make_unique<test_media::StreamServer>(clip, options);
    ASSERT_TRUE(server->Start(&error, port)) << error;
    const UINT whileAway = Stats().SurfaceUpdates;
    ASSERT_TRUE(HostFramesUntil(
        channel, [&] { return Stats().SurfaceUpdates >= whileAway + 5; }, Ms(8000)))
        << "the picture did not come back";
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_EQ(texture, channel.texture()) << "a texture of the same size is kept";
    EXPECT_EQ(1, LossMessages(url));
}

INSTANTIATE_TEST_SUITE_P(Framings, HttpDropTest,
                         ::testing::Values(test_media::StreamServer::Options::Framing::Chunked,
                                           test_media::StreamServer::Options::Framing::Length),
                         [](const auto& info) {
                             return info.param ==
                                            test_media::StreamServer::Options::Framing::Chunked
                                        ? std::string("Chunked")
                                        : std::string("Length");
                         });

}  // namespace
