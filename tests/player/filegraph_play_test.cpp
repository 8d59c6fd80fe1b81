// OpenMediaFile and playback on the real graph manager (GStreamer) into the
// real texture renderer: size, duration, colours the right way up, pause,
// seek, rate, looping at the end position, stopping at the end of the stream,
// no sound branch with sound off; input that cannot play; URLs over HTTP.
#include <standin/quartz_standin.h>
#include <urlmon.h>

#include "HttpServer.h"
#include "TestMedia.h"
#include "filegraph_fixture.h"

namespace {

using filegraph_test::FileGraphTest;
using filegraph_test::Messages;
using filegraph_test::TestPlayer;
using filegraph_test::WaitFor;
using test_media::Clip;
using test_media::kBottomColour;
using test_media::kTopColours;
using test_media::Rgb;

Rgb PixelOf(CTextureRenderer* renderer, int x, int y) {
    const D3DXVECTOR3 v = renderer->GetPixelValue(x, y);
    return {static_cast<int>(v.x * 255.0f + 0.5f), static_cast<int>(v.y * 255.0f + 0.5f),
            static_cast<int>(v.z * 255.0f + 0.5f)};
}

class PlayTest : public FileGraphTest {
protected:
    // Takes frames as the host does (one at a time, clearing the flag) until
    // one whose top half has the colour arrives; UpdatePlayback every round.
    bool WaitForTopColour(TestPlayer& player, Rgb colour, int ms = 5000) {
        return WaitFor(
            [&] {
                player.UpdatePlayback();
                CTextureRenderer* r = player.GetTextureRenderer();
                if (!r || !r->GetIsFrameReady()) return false;
                const Rgb top = PixelOf(r, r->GetVideoWidth() / 2, r->GetVideoHeight() / 4);
                r->SetFrameReady(false);
                return test_media::Near(top, colour);
            },
            ms);
    }
    // Frames taken as the host does, for about ms milliseconds.
    int TakeFrames(TestPlayer& player, int ms) {
        int frames = 0;
        WaitFor(
            [&] {
                player.UpdatePlayback();
                CTextureRenderer* r = player.GetTextureRenderer();
                if (r && r->GetIsFrameReady()) {
                    ++frames;
                    r->SetFrameReady(false);
                }
                return false;
            },
            ms);
        return frames;
    }
    TestPlayer& Open(Clip clip, bool noSound) {
        TestPlayer& player = NewPlayer();
        player.SetNoSound(noSound);
        EXPECT_EQ(S_OK, player.OpenMediaFile(test_media::PathOf(clip).c_str(), device_));
        return player;
    }
};

class ClipPlayTest : public PlayTest, public ::testing::WithParamInterface<Clip> {};

TEST_P(ClipPlayTest, OpensStoppedAtItsSizeAndPlaysTheRightWayUp) {
    const test_media::ClipInfo& info = test_media::InfoOf(GetParam());
    TestPlayer& player = Open(GetParam(), /*noSound=*/false);
    CTextureRenderer* r = player.GetTextureRenderer();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(info.width, r->GetVideoWidth());
    EXPECT_EQ(info.height, r->GetVideoHeight());
    EXPECT_NEAR(3000.0f, player.GetDuration(), 100.0f);
    EXPECT_FLOAT_EQ(player.GetDuration(), player.GetEndPosition());
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(info.hasAudio, StandInGraphElementCount(player.Graph(), "Audio") > 0);
    EXPECT_TRUE(Messages().empty());

    ASSERT_EQ(S_OK, player.StartPlayback());
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[0]));
    EXPECT_TRUE(test_media::Near(PixelOf(r, info.width / 2, info.height * 3 / 4), kBottomColour))
        << test_media::ToString(PixelOf(r, info.width / 2, info.height * 3 / 4));
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[1]));
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipPlayTest,
                         ::testing::Values(Clip::Mp4H264Aac, Clip::Mp4IndexAtEnd,
                                           Clip::WebmVp8Vorbis, Clip::WebmVp9Opus,
                                           Clip::MkvH264Vorbis, Clip::AviMjpegNoAudio,
                                           Clip::WebmOdd321x241));

TEST_F(PlayTest, WithSoundOffNoSoundIsDecoded) {
    TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/true);
    EXPECT_EQ(0, StandInGraphElementCount(player.Graph(), "Audio"));
    ASSERT_EQ(S_OK, player.StartPlayback());
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[0]));
}

TEST_F(PlayTest, PausesOnAFrameAndSeeks) {
    TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/true);
    ASSERT_EQ(S_OK, player.PausePlayback());
    EXPECT_TRUE(player.IsPaused());
    ASSERT_TRUE(WaitForTopColour(player, kTopColours[0]));
    const float pausedAt = player.GetCurrentPosition();
    EXPECT_EQ(0, TakeFrames(player, 300)) << "paused: one frame, then none";
    EXPECT_FLOAT_EQ(pausedAt, player.GetCurrentPosition());

    player.SeekToPosition(1500);
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[1]));
    EXPECT_NEAR(1500.0f, player.GetCurrentPosition(), 50.0f);
    // Past the duration, the seek lands on the duration.
    player.SeekToPosition(60000);
    EXPECT_NEAR(player.GetDuration(), player.GetCurrentPosition(), 100.0f);

    // A start after a pause begins at the start position, not where it was.
    player.SetStartPosition(2200.0f, false);
    ASSERT_EQ(S_OK, player.StartPlayback());
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[2]));
}

// A start runs the graph only once it has cued its first frame, polled on
// the host's frames: a seek, a pause, a stop or a release that comes before
// then acts on the graph all the same.
TEST_F(PlayTest, ControlsRightAfterAStartActOnTheGraph) {
    {
        TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/false);
        ASSERT_EQ(S_OK, player.StartPlayback());
        player.SeekToPosition(1500);
        EXPECT_TRUE(WaitForTopColour(player, kTopColours[1]));
        EXPECT_GT(TakeFrames(player, 500), 3) << "the seek kept the start from running";
        EXPECT_GT(player.GetCurrentPosition(), 1600.0f);
        EXPECT_TRUE(player.IsPlaying());
    }
    {
        TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/false);
        ASSERT_EQ(S_OK, player.StartPlayback());
        ASSERT_EQ(S_OK, player.PausePlayback());
        // Paused: the cued frame (and the one the open had cued before the
        // start's seek, when the graph is slow to take the seek), then none.
        EXPECT_LE(TakeFrames(player, 500), 2) << "paused, frames went on";
        EXPECT_LT(player.GetCurrentPosition(), 100.0f);
        EXPECT_TRUE(player.IsPaused());
    }
    {
        TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/false);
        ASSERT_EQ(S_OK, player.StartPlayback());
        ASSERT_EQ(S_OK, player.StopPlayback());
        TakeFrames(player, 300);
        EXPECT_LT(player.GetCurrentPosition(), 100.0f);
        EXPECT_TRUE(player.IsStopped());
    }
    {
        TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/false);
        ASSERT_EQ(S_OK, player.StartPlayback());
        player.ReleaseGraph();
        player.UpdatePlayback();
        EXPECT_EQ(nullptr, player.GetTextureRenderer());
        EXPECT_EQ(0.0f, player.GetCurrentPosition());
    }
}

TEST_F(PlayTest, PlaysAtRateTwo) {
    TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/false);
    player.SetPlaybackRate(2.0f);
    ASSERT_EQ(S_OK, player.StartPlayback());
    EXPECT_FLOAT_EQ(2.0f, player.GetPlaybackRate());
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[2]));
    // Re-applied every frame without disturbing playback: it reaches the end.
    player.SetLoopingEnabled(false);
    EXPECT_TRUE(WaitFor([&] {
        player.UpdatePlayback();
        return player.IsStopped();
    }));
}

// With looping on, reaching the end position seeks back to the start
// position: the position never goes far past the end and comes back.
TEST_F(PlayTest, LoopsAtTheEndPosition) {
    TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/true);
    player.SetStartPosition(200.0f, false);
    player.SetEndPosition(1000.0f, false);
    ASSERT_EQ(S_OK, player.StartPlayback());
    int wraps = 0;
    float last = 0.0f;
    float highest = 0.0f;
    WaitFor(
        [&] {
            player.UpdatePlayback();
            const float now = player.GetCurrentPosition();
            if (now + 300.0f < last) ++wraps;
            last = now;
            highest = std::max(highest, now);
            return wraps >= 2;
        },
        10000);
    EXPECT_GE(wraps, 2);
    EXPECT_LT(highest, 1200.0f);
    EXPECT_TRUE(player.IsPlaying());
}

// Without looping, the end of the stream (EC_COMPLETE; the end position is
// out of reach) stops the player.
TEST_F(PlayTest, StopsAtTheEndOfTheStreamWithoutLooping) {
    TestPlayer& player = Open(Clip::Mp4H264Aac, /*noSound=*/true);
    player.SetLoopingEnabled(false);
    player.SetEndPosition(1.0e7f, false);
    player.SeekToPosition(2000);
    player.SetStartPosition(2000.0f, false);
    ASSERT_EQ(S_OK, player.StartPlayback());
    EXPECT_TRUE(WaitFor([&] {
        player.UpdatePlayback();
        return player.IsStopped();
    }));
    EXPECT_GT(player.GetCurrentPosition(), 2500.0f);
    const float stoppedAt = player.GetCurrentPosition();
    EXPECT_LE(TakeFrames(player, 200), 1) << "stopped: no more frames";
    // At most the step from the clock's position to the last frame's end.
    EXPECT_NEAR(stoppedAt, player.GetCurrentPosition(), 50.0f);
}

struct BadInput {
    Clip clip;
    bool noSound;
};

class BadInputPlayTest : public PlayTest, public ::testing::WithParamInterface<BadInput> {};

// The file exists, so the source is added; building the graph fails with the
// graph's result and the step's message, and nothing stays behind.
TEST_P(BadInputPlayTest, FailsWithTheStepsMessage) {
    TestPlayer& player = NewPlayer();
    player.SetNoSound(GetParam().noSound);
    const HRESULT hr = player.OpenMediaFile(test_media::PathOf(GetParam().clip).c_str(), device_);
    EXPECT_TRUE(FAILED(hr));
    const std::vector<std::string> expected = {GetParam().noSound ? mt_text::kPinsNotConnected
                                                                  : mt_text::kOutputPinNotRendered};
    EXPECT_EQ(expected, Messages());
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(E_FAIL, player.StartPlayback()) << "no control interface after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputPlayTest,
    ::testing::Values(BadInput{Clip::TextNamedMp4, false}, BadInput{Clip::TextNamedMp4, true},
                      BadInput{Clip::AudioOnlyM4a, false}, BadInput{Clip::AudioOnlyM4a, true},
                      BadInput{Clip::TruncatedMp4, false}, BadInput{Clip::ZeroBytesMp4, true}));

class UrlPlayTest : public PlayTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(test_media::PathOf(Clip::Mp4IndexAtEnd).empty());
        std::string error;
        server_ = test_media::StartMediaServer(&error);
        if (!server_) FAIL() << error;
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(server_ != nullptr) << "the suite's server did not start";
        PlayTest::SetUp();
    }
    static std::unique_ptr<test_media::HttpServer> server_;
};
std::unique_ptr<test_media::HttpServer> UrlPlayTest::server_;

TEST_F(UrlPlayTest, PlaysAndSeeksAnUrl) {
    TestPlayer& player = NewPlayer();
    const std::string url = server_->Url(test_media::InfoOf(Clip::Mp4IndexAtEnd).fileName);
    ASSERT_EQ(S_OK, player.OpenMediaFile(url.c_str(), device_));
    EXPECT_NEAR(3000.0f, player.GetEndPosition(), 100.0f);
    ASSERT_EQ(S_OK, player.PausePlayback());
    player.SeekToPosition(2500);
    EXPECT_TRUE(WaitForTopColour(player, kTopColours[2]));
}

TEST_F(UrlPlayTest, AMissingUrlFailsWhenRendered) {
    TestPlayer& player = NewPlayer();
    EXPECT_EQ(INET_E_OBJECT_NOT_FOUND,
              player.OpenMediaFile(server_->Url("nothing.mp4").c_str(), device_));
    EXPECT_EQ(std::vector<std::string>{mt_text::kOutputPinNotRendered}, Messages());
}

TEST_F(UrlPlayTest, AServerThatNeverAnswersFailsInBoundedTime) {
    test_media::SilentServer silent;
    ASSERT_TRUE(silent.ok());
    TestPlayer& player = NewPlayer();
    player.SetNoSound(true);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/a.mp4";
    EXPECT_EQ(INET_E_CONNECTION_TIMEOUT, player.OpenMediaFile(url.c_str(), device_));
    EXPECT_EQ(std::vector<std::string>{mt_text::kPinsNotConnected}, Messages());
}

}  // namespace
