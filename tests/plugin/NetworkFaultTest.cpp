// A channel against a network that misbehaves: the project's own stream
// server on 127.0.0.1 stalls, drops and comes back, and the tests read which
// frames reached the texture (every frame of the clips carries its number,
// NumberedClip.h), not how long anything took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <urlmon.h>

#include "FixtureProcess.h"
#include "MediaFixture.h"
#include "TestDevice.h"
#include "NumberedClip.h"
#include "StreamServer.h"

namespace {

using media_fixture::MediaChannelTest;
using test_media::FixtureProcess;
using test_media::StreamServer;
using MT = Bry_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// What the host saw of a run: the number of every frame uploaded, in order.
struct Shown {
    std::vector<int> numbers;
    // Frames between the first and the last shown that never were, and
    // frames shown again after a later one (a replay of the start).
    int Lost() const {
        int lost = 0;
        int last = -1;
        for (int n : numbers) {
            if (n < 0) continue;
            if (last >= 0 && n > last + 1) lost += n - last - 1;
            if (n > last) last = n;
        }
        return lost;
    }
    int Replayed() const {
        int replayed = 0;
        int last = -1;
        for (int n : numbers) {
            if (n < 0) continue;
            if (n < last) ++replayed;
            last = std::max(last, n);
        }
        return replayed;
    }
    int Last() const {
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
            if (*it >= 0) return *it;
        return -1;
    }
    int Garbled() const { return static_cast<int>(std::count(numbers.begin(), numbers.end(), -1)); }
};

class NetworkFaultTest : public MediaChannelTest {
protected:
    // Host frames at about 100 a second until done holds or the time is up,
    // noting the number of every frame uploaded and the longest call.
    template <class F>
    bool Play(ChannelProbe& channel, F done, Ms limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const UINT before = Stats().SurfaceUpdates;
            const auto start = Clock::now();
            channel.SetTexture(0);
            longestCall_ = std::max(longestCall_, Clock::now() - start);
            if (Stats().SurfaceUpdates != before) {
                shown_.numbers.push_back(TextureNumber(channel));
                if (uploadedAfter_ == Clock::time_point{} && watchFrom_ != Clock::time_point{})
                    uploadedAfter_ = Clock::now();
            }
            if (channel.player() && channel.player()->GetBufferingPercent() >= 0)
                sawBuffering_ = true;
            if (done()) return true;
            std::this_thread::sleep_for(Ms(10));
        }
        return false;
    }
    // The number of the frame the channel's texture shows (what the host
    // draws), -1 for none or a picture that is not a whole frame.
    static int TextureNumber(ChannelProbe& channel) {
        StandInTexturePixels pixels;
        if (!channel.texture() || !StandInReadTexturePixelsRGBA(channel.texture(), 0, &pixels))
            return -1;
        return test_media::FrameNumberOf(
            [&](int x, int y) {
                const BYTE* p = &pixels.Bytes[(static_cast<size_t>(y) * pixels.Width + x) * 4];
                return test_media::Rgb{p[0], p[1], p[2]};
            },
            static_cast<int>(pixels.Width), static_cast<int>(pixels.Height));
    }
    // From now on, the time of the next upload is noted (uploadedAfter_).
    void WatchForTheNextPicture() {
        watchFrom_ = Clock::now();
        uploadedAfter_ = {};
    }
    double MsToNextPicture() const {
        return uploadedAfter_ == Clock::time_point{}
                   ? -1.0
                   : std::chrono::duration<double, std::milli>(uploadedAfter_ - watchFrom_).count();
    }
    void Report(const char* what) const {
        std::printf("%s: shown %zu, lost %d, replayed %d, garbled %d, longest SetTexture %.1f ms",
                    what, shown_.numbers.size(), shown_.Lost(), shown_.Replayed(), shown_.Garbled(),
                    std::chrono::duration<double, std::milli>(longestCall_).count());
        if (watchFrom_ != Clock::time_point{})
            std::printf(", first picture %.0f ms after the server's return", MsToNextPicture());
        std::printf("\n");
    }
    static std::string Open(ChannelProbe& channel, const std::string& url, bool looping) {
        channel.SetMediaType(MT::eMediaURL);
        channel.SetLoopingEnabled(looping);
        EXPECT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(url.c_str())));
        return url;
    }

    Shown shown_;
    std::string error_;
    Clock::duration longestCall_{};
    bool sawBuffering_ = false;
    Clock::time_point watchFrom_{};
    Clock::time_point uploadedAfter_{};
};

constexpr int kFps = 30;

// A file from a server with byte ranges that stalls once, for longer than the
// source's buffer lasts: the picture waits for the network and goes on with
// the next frame; no frame is lost and the channel says it is buffering.
TEST_F(NetworkFaultTest, AFileWhoseServerStallsWaitsAndLosesNoFrame) {
    constexpr int kSeconds = 6;
    const std::string clip =
        test_media::NumberedClip("numbered-6s.mp4", test_media::NumberedFormat::Mp4, kSeconds);
    ASSERT_FALSE(clip.empty());
    const size_t size = std::filesystem::file_size(clip);
    // Twice as fast as it plays, stalling for 4 s at 70 % of the file (past 2 s of the picture).
    auto options = StreamServer::Options::Paced(size, kSeconds / 2.0, "video/mp4");
    options.framing = StreamServer::Options::Framing::Length;
    options.ranges = true;
    options.stallAfterBytes = size * 7 / 10;
    options.stallFor = Ms(4000);
    StreamServer server(clip, options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ChannelProbe channel;
    Open(channel, server.Url("numbered.mp4"), /*looping=*/false);
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.Last() >= kSeconds * kFps - 1; }, Ms(16000)))
        << "the clip did not play to its end; last frame " << shown_.Last();
    Report("stall once, with ranges");
    EXPECT_EQ(1, server.Stalls());
    EXPECT_TRUE(sawBuffering_) << "the channel never said it was buffering";
    EXPECT_EQ(0, shown_.Replayed());
    // A loaded machine may drop a frame or two anywhere; a clock that ran
    // on through the stall loses dozens.
    EXPECT_LE(shown_.Lost(), 6);
}

// A file from a server without byte ranges whose connection drops half way:
// the channel opens it again, and since the server cannot seek it reads the
// file through to where it stood, the old picture staying, and goes on from
// there; nothing is shown twice.
TEST_F(NetworkFaultTest, AFileWithoutRangesGoesOnWhereItStoodAfterADrop) {
    constexpr int kSeconds = 6;
    const std::string clip =
        test_media::NumberedClip("numbered-6s.mp4", test_media::NumberedFormat::Mp4, kSeconds);
    ASSERT_FALSE(clip.empty());
    const size_t size = std::filesystem::file_size(clip);
    auto options = StreamServer::Options::Paced(size, kSeconds / 2.0, "video/mp4");
    options.framing = StreamServer::Options::Framing::Length;
    options.cutAfterBytes = size * 7 / 10;
    options.cutOnce = true;
    StreamServer server(clip, options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ChannelProbe channel;
    Open(channel, server.Url("numbered.mp4"), /*looping=*/false);
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.Last() >= kSeconds * kFps - 1; }, Ms(16000)))
        << "the clip did not play to its end; last frame " << shown_.Last();
    Report("drop without ranges");
    EXPECT_EQ(1, server.Cuts());
    EXPECT_GE(server.Connections(), 2);
    EXPECT_EQ(0, shown_.Replayed()) << "frames were shown again";
    EXPECT_LE(shown_.Lost(), 6);
}

// A server without byte ranges that stalls every connection at the same
// place for longer than the source waits: each new opening reads through to
// where the picture stood and stalls again before it gets there. The picture
// holds, the channel says it reconnects, and nothing is replayed.
TEST_F(NetworkFaultTest, AServerThatStallsEveryRequestReplaysNothing) {
    constexpr int kSeconds = 6;
    const std::string clip =
        test_media::NumberedClip("numbered-6s.mp4", test_media::NumberedFormat::Mp4, kSeconds);
    ASSERT_FALSE(clip.empty());
    const size_t size = std::filesystem::file_size(clip);
    auto options = StreamServer::Options::Paced(size, kSeconds / 2.0, "video/mp4");
    options.framing = StreamServer::Options::Framing::Length;
    options.stallAfterBytes = size * 7 / 10;
    options.stallFor = Ms(6000);
    options.stallEveryConnection = true;
    StreamServer server(clip, options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ChannelProbe channel;
    Open(channel, server.Url("numbered.mp4"), /*looping=*/false);
    bool reconnecting = false;
    // Past the first stall, the loss and an opening that meets the stall too.
    ASSERT_TRUE(Play(
        channel,
        [&] {
            reconnecting = reconnecting || channel.GetIsReconnecting();
            return server.Stalls() >= 2 && server.Connections() >= 2;
        },
        Ms(16000)));
    Play(
        channel, [] { return false; }, Ms(1500));
    Report("stall on every request, without ranges");
    EXPECT_TRUE(reconnecting);
    EXPECT_GT(shown_.Last(), 0);
    EXPECT_EQ(0, shown_.Replayed()) << "the start was shown again";
}

// A server far slower than the clip's bit rate (20 KB/s for 1.6 Mbit/s):
// the channel opens once the first frame is there, shows it, and says it is
// buffering; a server slower still, whose first frame cannot come within
// the opening's bound, fails with the time-out that says so.
TEST_F(NetworkFaultTest, ASlowServerOpensWithItsFirstFrameOrFailsSayingItIsTooSlow) {
    const std::string clip = test_media::NumberedClip(
        "numbered-heavy.mp4", test_media::NumberedFormat::Mp4, 4, kFps, 15, 1600);
    ASSERT_FALSE(clip.empty());
    auto options = StreamServer::Options::Paced(std::filesystem::file_size(clip), 1, "video/mp4");
    options.framing = StreamServer::Options::Framing::Length;
    options.ranges = true;
    options.bytesPerSecond = 20 * 1000;
    options.chunkBytes = options.bytesPerSecond / 50;
    auto server = std::make_unique<StreamServer>(clip, options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    {
        ChannelProbe channel;
        Open(channel, server->Url("slow.mp4"), /*looping=*/false);
        ASSERT_TRUE(channel.GetIsRenderReady());
        ASSERT_TRUE(Play(
            channel, [&] { return !shown_.numbers.empty() && sawBuffering_; }, Ms(4000)));
        Report("20 KB/s for 1.6 Mbit/s");
        EXPECT_EQ(0, shown_.numbers.front());
    }

    server->Stop();
    options.bytesPerSecond = 2 * 1000;
    options.chunkBytes = options.bytesPerSecond / 50;
    server = std::make_unique<StreamServer>(clip, options);
    ASSERT_TRUE(server->Start(&error)) << error;
    CMediaPlayer player;
    const std::string url = server->Url("slower.mp4");
    EXPECT_EQ(INET_E_CONNECTION_TIMEOUT, player.OpenMediaFile(url.c_str(), device_));
}

// A second client that joins a running RTSP stream between two key frames
// (one a second) shows nothing until a frame decodes whole: every picture
// on its texture is a whole numbered frame, none of them grey garbage.
TEST_F(NetworkFaultTest, ALateRtspJoinerShowsOnlyWholeFrames) {
    const std::string clip = test_media::NumberedClip(
        "numbered-10s-gop30.mp4", test_media::NumberedFormat::Mp4, 10, kFps, kFps);
    ASSERT_FALSE(clip.empty());
    FixtureProcess server;
    ASSERT_TRUE(server.Start(
        {test_media::RtspServerProgram(), "--file", clip, "--shared", "1", "--lifetime", "30"},
        &error_))
        << error_;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/file";
    ChannelProbe first;
    Open(first, url, /*looping=*/false);
    ASSERT_TRUE(Play(
        first, [&] { return shown_.numbers.size() >= 40; }, Ms(8000)));
    // The second joins the running stream half way between two key frames.
    while (shown_.Last() % kFps != kFps / 2)
        ASSERT_TRUE(Play(
            first, [] { return true; }, Ms(100)));
    shown_ = {};
    ChannelProbe late;
    Open(late, url, /*looping=*/false);
    ASSERT_TRUE(Play(
        late, [&] { return shown_.numbers.size() >= 30; }, Ms(8000)));
    Report("late RTSP joiner");
    EXPECT_EQ(0, shown_.Garbled()) << "pictures that are no whole frame were shown";
    EXPECT_GT(shown_.numbers.front(), 0) << "not a late joiner";
}

// A live stream over HTTP is opened and played over one connection.
class OneConnectionTest : public NetworkFaultTest,
                          public ::testing::WithParamInterface<test_media::NumberedFormat> {};

TEST_P(OneConnectionTest, ALiveStreamIsPlayedOverOneConnection) {
    constexpr int kSeconds = 4;
    const bool ts = GetParam() == test_media::NumberedFormat::MpegTs;
    const std::string clip =
        test_media::NumberedClip(ts ? "numbered-4s.ts" : "numbered-4s.mkv", GetParam(), kSeconds);
    ASSERT_FALSE(clip.empty());
    StreamServer server(clip, StreamServer::Options::Paced(std::filesystem::file_size(clip),
                                                           kSeconds, "video/mp2t"));
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ChannelProbe channel;
    Open(channel, server.Url("live.ts"), /*looping=*/false);
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.numbers.size() >= 45; }, Ms(6000)));
    Report("live stream opened");
    EXPECT_EQ(1, server.Connections());
    EXPECT_EQ(0, shown_.Replayed());
}

INSTANTIATE_TEST_SUITE_P(Containers, OneConnectionTest,
                         ::testing::Values(test_media::NumberedFormat::MpegTs,
                                           test_media::NumberedFormat::Matroska),
                         [](const auto& info) {
                             return info.param == test_media::NumberedFormat::MpegTs
                                        ? std::string("MpegTs")
                                        : std::string("Matroska");
                         });

// Device loss on a channel whose media is a network stream: the host's calls
// never wait on the network for the reopening (the server holds the new
// connection unanswered, and every SetTexture returns while it does), the
// last picture is on the texture again at once, and the stream comes back
// once the server answers.
TEST_F(NetworkFaultTest, DeviceLossOnANetworkStreamNeverHoldsTheHost) {
    constexpr int kSeconds = 8;
    const std::string clip =
        test_media::NumberedClip("numbered-8s.ts", test_media::NumberedFormat::MpegTs, kSeconds);
    ASSERT_FALSE(clip.empty());
    StreamServer server(clip, StreamServer::Options::Paced(std::filesystem::file_size(clip),
                                                           kSeconds, "video/mp2t"));
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ChannelProbe channel;
    Open(channel, server.Url("live.ts"), /*looping=*/true);
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.numbers.size() >= 20; }, Ms(8000)));
    const int last = shown_.Last();

    server.SetHolding(true);
    ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
    channel.InvalidateDeviceObjects();
    device_->SetTexture(0, nullptr);
    D3DPRESENT_PARAMETERS pp = test_support::TestPresentParameters();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    longestCall_ = {};
    ASSERT_TRUE(Play(
        channel, [&] { return server.Held() > 0; }, Ms(4000)))
        << "no attempt to open the stream again";
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Play(
            channel, [] { return true; }, Ms(100)));
        ASSERT_GT(server.Held(), 0) << "SetTexture returned only once the reopening had ended";
    }
    EXPECT_TRUE(channel.GetIsRenderReady());
    EXPECT_EQ(last, TextureNumber(channel)) << "the last picture is not on the texture";

    server.SetHolding(false);
    WatchForTheNextPicture();
    const size_t before = shown_.numbers.size();
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.numbers.size() >= before + 10; }, Ms(8000)))
        << "the picture did not come back";
    Report("device loss on a live stream");
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_EQ(0, shown_.Garbled());
}

// A live MPEG-TS stream over HTTP (no length, its end the close of the
// connection) whose server goes away and comes back 2.5 s later: the channel
// names the loss once, keeps its last picture, tries again every 2 s and
// shows the stream again once the server is back, looping or not.
class LiveDropTest : public NetworkFaultTest, public ::testing::WithParamInterface<bool> {
protected:
    static int LossMessages(const std::string& url) {
        const std::vector<std::string> texts = DebugTexts();
        return static_cast<int>(
            std::count(texts.begin(), texts.end(), mt_text::kSourceLostPrefix + url));
    }
};

TEST_P(LiveDropTest, ALiveStreamWhoseServerGoesAwayComesBack) {
    constexpr int kSeconds = 4;
    const std::string clip =
        test_media::NumberedClip("numbered-4s.ts", test_media::NumberedFormat::MpegTs, kSeconds);
    ASSERT_FALSE(clip.empty());
    const size_t size = std::filesystem::file_size(clip);
    auto options = StreamServer::Options::Paced(size, kSeconds, "video/mp2t");
    options.cutAfterBytes = size / 2;
    options.goneAfterCut = true;
    auto server = std::make_unique<StreamServer>(clip, options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    const int port = server->Port();
    ChannelProbe channel;
    const std::string url = Open(channel, server->Url("live.ts"), /*looping=*/GetParam());
    ASSERT_TRUE(Play(
        channel, [&] { return LossMessages(url) > 0; }, Ms(8000)))
        << "the end of the stream was not taken for its loss";
    EXPECT_TRUE(channel.GetIsReconnecting());
    EXPECT_EQ(MT::eStopped, channel.GetPlaybackStatus());
    IDirect3DTexture9* const texture = channel.texture();
    const size_t before = shown_.numbers.size();
    const int lastBefore = shown_.Last();
    Play(
        channel, [] { return false; }, Ms(2500));
    EXPECT_EQ(before, shown_.numbers.size()) << "a picture came while the server was away";
    EXPECT_EQ(texture, channel.texture()) << "the last picture was given up";

    server->Stop();
    options.cutAfterBytes = 0;
    server = std::make_unique<StreamServer>(clip, options);
    ASSERT_TRUE(server->Start(&error, port)) << error;
    WatchForTheNextPicture();
    ASSERT_TRUE(Play(
        channel, [&] { return shown_.numbers.size() >= before + 10; }, Ms(8000)))
        << "the picture did not come back";
    Report(GetParam() ? "live stream dropped, looping" : "live stream dropped, not looping");
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_FALSE(channel.GetIsReconnecting());
    EXPECT_EQ(1, LossMessages(url));
    EXPECT_GT(lastBefore, 0);
    EXPECT_EQ(0, shown_.Garbled());
}

INSTANTIATE_TEST_SUITE_P(Looping, LiveDropTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? std::string("Looping") : std::string("NotLooping");
                         });

}  // namespace
