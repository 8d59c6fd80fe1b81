// A player deleted while its graph streams, many times over: the streaming
// and delivery threads end, nothing deadlocks, every COM object goes.
// Also built with ThreadSanitizer (label tsan).
#include "TestMedia.h"
#include "filegraph_fixture.h"

namespace {

using filegraph_test::FileGraphTest;
using filegraph_test::TestPlayer;
using filegraph_test::WaitFor;
using test_media::Clip;

enum class When {
    Stopped,         // right after opening
    Playing,         // while frames stream and the host takes them
    PlayingUntaken,  // while frames stream and nobody takes them
    Paused,          // the renderer holds a frame in Receive
    Seeking,         // right after a seek while playing
};

struct TeardownCase {
    When when;
    bool noSound;
    const char* name;
};

class TeardownTest : public FileGraphTest, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(TeardownTest, DeletingThePlayerEndsEverything) {
    const TeardownCase& c = GetParam();
    const std::string path = test_media::PathOf(Clip::WebmVp8Vorbis);
    ASSERT_FALSE(path.empty());
    const LONG live = StandInLiveObjectCount();  // the device and its factory
    for (int round = 0; round < 8; ++round) {
        auto* player = new TestPlayer();
        player->SetNoSound(c.noSound);
        ASSERT_EQ(S_OK, player->OpenMediaFile(path.c_str(), device_));
        CTextureRenderer* r = player->GetTextureRenderer();
        switch (c.when) {
            case When::Stopped:
                break;
            case When::Playing:
            case When::Seeking: {
                ASSERT_EQ(S_OK, player->StartPlayback());
                int frames = 0;
                WaitFor([&] {
                    player->UpdatePlayback();
                    if (r->GetIsFrameReady()) {
                        ++frames;
                        r->SetFrameReady(false);
                    }
                    return frames >= 3;
                });
                if (c.when == When::Seeking)
                    player->SeekToPosition(static_cast<ULONG>(round * 300));
                break;
            }
            case When::PlayingUntaken:
                ASSERT_EQ(S_OK, player->StartPlayback());
                WaitFor([&] { return r->GetIsFrameReady(); });
                break;
            case When::Paused:
                ASSERT_EQ(S_OK, player->PausePlayback());
                WaitFor([&] { return r->GetIsFrameReady(); });
                r->SetFrameReady(false);
                break;
        }
        delete player;
        EXPECT_EQ(live, StandInLiveObjectCount()) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TeardownTest,
    ::testing::Values(TeardownCase{When::Stopped, false, "Stopped"},
                      TeardownCase{When::Playing, false, "Playing"},
                      TeardownCase{When::Playing, true, "PlayingNoSound"},
                      TeardownCase{When::PlayingUntaken, false, "PlayingUntaken"},
                      TeardownCase{When::Paused, true, "Paused"},
                      TeardownCase{When::Seeking, false, "Seeking"}),
    [](const ::testing::TestParamInfo<TeardownCase>& p) { return std::string(p.param.name); });

}  // namespace
