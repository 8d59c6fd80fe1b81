// CMediaPlayer before any graph exists: its answers, its clamps, the control
// operations' refusals, and the order of its virtual table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <standin/com_standin.h>
#include <standin/host_standin.h>

#include <thread>
#include <vector>

#include "player/CMediaPlayer.h"
#include "player/IPlayerOwner.h"
#include "tests/support/VtableSlot.h"

namespace {

using test_support::SlotOf;

TEST(MediaPlayerVtable, TwentyThreeOperationsInSlotOrder) {
    // The destructor takes slots 0 and 1.
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetTexturePointer), 2);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetOwnerChannel), 3);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetPlaybackRate), 4);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetPlaybackRate), 5);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetDuration), 6);
    EXPECT_EQ(SlotOf(&CMediaPlayer::StartPlayback), 7);
    EXPECT_EQ(SlotOf(&CMediaPlayer::StopPlayback), 8);
    EXPECT_EQ(SlotOf(&CMediaPlayer::PausePlayback), 9);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetStartPosition), 10);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetEndPosition), 11);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetStartPosition), 12);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetEndPosition), 13);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetCurrentPosition), 14);
    EXPECT_EQ(SlotOf(&CMediaPlayer::IsPlaying), 15);
    EXPECT_EQ(SlotOf(&CMediaPlayer::IsStopped), 16);
    EXPECT_EQ(SlotOf(&CMediaPlayer::IsPaused), 17);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetLoopingEnabled), 18);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetIsLoopingEnabled), 19);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetNoSound), 20);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetIsNoSound), 21);
    EXPECT_EQ(SlotOf(&CMediaPlayer::SetPlayLoad), 22);
    EXPECT_EQ(SlotOf(&CMediaPlayer::GetPlayLoad), 23);
}

TEST(MediaPlayerWithoutGraph, NewPlayerAnswersItsDefaults) {
    CMediaPlayer player;
    EXPECT_TRUE(player.IsStopped());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_EQ(player.GetPlaybackRate(), 1.0f);
    EXPECT_EQ(player.GetDuration(), 0.0f);
    EXPECT_EQ(player.GetCurrentPosition(), 0.0f);
    EXPECT_EQ(player.GetStartPosition(), 0.0f);
    EXPECT_EQ(player.GetEndPosition(), 0.0f);
    EXPECT_EQ(player.GetSelectedCaptureDeviceIndex(), -1);
    EXPECT_TRUE(player.GetIsLoopingEnabled());
    EXPECT_FALSE(player.GetIsNoSound());
    EXPECT_TRUE(player.GetPlayLoad());
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

TEST(MediaPlayerWithoutGraph, ControlOperationsFailAndKeepTheStatus) {
    CMediaPlayer player;
    EXPECT_EQ(player.StartPlayback(), E_FAIL);
    EXPECT_EQ(player.PausePlayback(), E_FAIL);
    EXPECT_EQ(player.StopPlayback(), E_FAIL);
    EXPECT_TRUE(player.IsStopped());
    // Harmless without a graph; the queries still answer as before.
    player.SeekToPosition(1000);
    player.UpdatePlayback();
    player.SetPlaybackRate(2.0f);  // stored only
    EXPECT_EQ(player.GetPlaybackRate(), 1.0f);
    EXPECT_EQ(player.GetCurrentPosition(), 0.0f);
    // Releasing a graph that does not exist changes nothing either.
    player.CloseMedia();
    EXPECT_EQ(player.StartPlayback(), E_FAIL);
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

TEST(MediaPlayerWithoutGraph, StartClampsToTheEndOnlyWhenAsked) {
    CMediaPlayer player;
    player.SetEndPosition(300.0f, false);
    player.SetStartPosition(500.0f, true);
    EXPECT_EQ(player.GetStartPosition(), 300.0f);
    player.SetStartPosition(500.0f, false);
    EXPECT_EQ(player.GetStartPosition(), 500.0f);
    // No lower bound, and a start below the end stays.
    player.SetStartPosition(-20.0f, true);
    EXPECT_EQ(player.GetStartPosition(), -20.0f);
}

TEST(MediaPlayerWithoutGraph, EndClampsToTheDurationWhichIsZeroWithoutGraph) {
    struct Case {
        float requested;
        bool clamp;
        float stored;
    };
    const Case cases[] = {
        {90000.0f, true, 0.0f},  // any end above 0 becomes the duration, 0
        {0.5f, true, 0.0f},
        {-5.0f, true, -5.0f},  // not above the duration: kept
        {90000.0f, false, 90000.0f},
    };
    for (const Case& c : cases) {
        CMediaPlayer player;
        player.SetEndPosition(c.requested, c.clamp);
        EXPECT_EQ(player.GetEndPosition(), c.stored) << c.requested << " clamp " << c.clamp;
    }
}

TEST(MediaPlayerWithoutGraph, FlagsAreStoredAsGiven) {
    CMediaPlayer player;
    player.SetLoopingEnabled(false);
    player.SetNoSound(true);
    player.SetPlayLoad(false);
    player.SelectCaptureDeviceByIndex(-7);  // stored without a check
    EXPECT_FALSE(player.GetIsLoopingEnabled());
    EXPECT_TRUE(player.GetIsNoSound());
    EXPECT_FALSE(player.GetPlayLoad());
    EXPECT_EQ(player.GetSelectedCaptureDeviceIndex(), -7);
}

// An owner that records what the player hands it.
class RecordingOwner final : public IPlayerOwner {
public:
    void TakeTexture(IDirect3DTexture9* pTexture) override { taken.push_back(pTexture); }
    Zel_HostContext* HostContext() override {
        ++contextAsked;
        return Zel_HostContext::GetCurrent();
    }
    std::vector<IDirect3DTexture9*> taken;
    int contextAsked = 0;
};

TEST(MediaPlayerWithoutGraph, SetTexturePointerReachesTheOwnerOnlyWhileThereIsOne) {
    RecordingOwner owner;
    CMediaPlayer player;
    player.SetTexturePointer(nullptr);  // no owner yet
    EXPECT_TRUE(owner.taken.empty());

    player.SetOwnerChannel(&owner);
    EXPECT_EQ(owner.contextAsked, 1);  // the owner gives its host context
    auto* const marker = reinterpret_cast<IDirect3DTexture9*>(&owner);  // never dereferenced
    player.SetTexturePointer(marker);
    ASSERT_EQ(owner.taken.size(), 1u);
    EXPECT_EQ(owner.taken[0], marker);
    EXPECT_EQ(owner.contextAsked, 2);  // and again after each hand-off

    player.CloseMedia();  // forgets the owner
    player.SetTexturePointer(marker);
    player.SetOwnerChannel(nullptr);
    player.SetTexturePointer(marker);
    EXPECT_EQ(owner.taken.size(), 1u);
}

// Each player holds one share of its thread's COM and gives back exactly
// what it took: a thread that had none has none again when its players are
// gone, and a thread already in the multithreaded apartment (a build
// thread) keeps its own.
TEST(MediaPlayerCom, APlayerGivesBackTheInitialisationItMade) {
    std::thread([] {
        EXPECT_FALSE(StandInIsComInitialised());
        {
            CMediaPlayer first;
            EXPECT_TRUE(StandInIsComInitialised());
            { CMediaPlayer second; }  // S_FALSE: a share too, given back
            EXPECT_TRUE(StandInIsComInitialised());
        }
        EXPECT_FALSE(StandInIsComInitialised());

        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        { CMediaPlayer inTheMta; }  // its CoInitialize fails: nothing undone
        EXPECT_TRUE(StandInIsComInitialised());
        CoUninitialize();
        EXPECT_FALSE(StandInIsComInitialised());
    }).join();
}

// The playback calls belong to the player's thread: the one that made it,
// or the one that took it over.
TEST(MediaPlayerThreadDeathTest, PlaybackCallsComeFromThePlayersThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CMediaPlayer* built = nullptr;
    std::thread([&] {
        // As CPlayerBuild's thread makes its player.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        built = new CMediaPlayer();
        CoUninitialize();
    }).join();
    ASSERT_NE(built, nullptr);
    EXPECT_DEATH(built->StartPlayback(), "called from a thread it does not belong to");
    built->TakeOverOnThisThread();
    EXPECT_EQ(built->StartPlayback(), E_FAIL);  // no graph, but from the right thread
    built->UpdatePlayback();
    delete built;
}

}  // namespace
