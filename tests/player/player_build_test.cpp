// CPlayerBuild against the fake graph manager: the build thread's COM, which
// it keeps until its player is taken over or given up, and the player's
// hand-over to the taking thread.
#include <standin/com_standin.h>

#include <thread>

#include "FakeGraph.h"
#include "filegraph_fixture.h"
#include "player/CPlayerBuild.h"

namespace {

using fake_graph::FakeGraphConfig;
using fake_graph::FakeGraphRegistration;
using filegraph_test::FileGraphTest;
using filegraph_test::WaitFor;

const char kUrl[] = "http://127.0.0.1:9/clip.mkv";

TEST_F(FileGraphTest, TheBuildThreadKeepsItsComUntilThePlayerIsTakenOver) {
    FakeGraphRegistration graph(FakeGraphConfig{});
    ASSERT_TRUE(graph.ok());
    const LONG threadsBefore = StandInInitialisedThreadCount();
    CPlayerBuild build;
    ASSERT_TRUE(build.Start(kUrl, false, device_, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return build.IsDone(); }));
    // Built, not yet taken: the apartment the graph was made in is still there.
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore + 1);

    HRESULT hr = E_FAIL;
    CMediaPlayer* player = build.TakePlayer(&hr);
    EXPECT_EQ(hr, S_OK);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore);
    // The taking thread owns it now: its playback calls are at home here.
    player->UpdatePlayback();
    player->StopPlayback();
    delete player;
    EXPECT_EQ(0, graph.GraphsAlive());
}

// The taken player holds a share of the taking thread's COM from the
// hand-over to its end, as a player made there would: on a host thread that
// has no COM of its own, deleting the player it replaces never leaves the
// thread without COM while the new graph lives.
TEST_F(FileGraphTest, TheTakenPlayerHoldsTheTakingThreadsCom) {
    FakeGraphRegistration graph(FakeGraphConfig{});
    ASSERT_TRUE(graph.ok());
    IDirect3DDevice9* const device = device_;
    std::thread([device] {
        ASSERT_FALSE(StandInIsComInitialised());
        CPlayerBuild build;
        ASSERT_TRUE(build.Start(kUrl, false, device, 0, 0));
        ASSERT_TRUE(WaitFor([&] { return build.IsDone(); }));
        EXPECT_FALSE(StandInIsComInitialised());
        HRESULT hr = E_FAIL;
        CMediaPlayer* player = build.TakePlayer(&hr);
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(StandInIsComInitialised());
        delete player;
        EXPECT_FALSE(StandInIsComInitialised());
    }).join();
    EXPECT_EQ(0, graph.GraphsAlive());
}

TEST_F(FileGraphTest, ABuildGivenUpAfterItIsDoneGoesOnItsOwnThread) {
    FakeGraphRegistration graph(FakeGraphConfig{});
    ASSERT_TRUE(graph.ok());
    const LONG threadsBefore = StandInInitialisedThreadCount();
    {
        CPlayerBuild build;
        ASSERT_TRUE(build.Start(kUrl, true, device_, 0, 0));
        ASSERT_TRUE(WaitFor([&] { return build.IsDone(); }));
        EXPECT_EQ(1, graph.GraphsAlive());
    }
    EXPECT_EQ(0, graph.GraphsAlive());
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore);
}

}  // namespace
