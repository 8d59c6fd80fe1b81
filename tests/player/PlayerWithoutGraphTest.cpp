// CMediaPlayer before any graph exists: its answers, its clamps, the control
// operations' refusals, and the order of its virtual table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <standin/host_standin.h>

#include "player/CMediaPlayer.h"
#include "plugin/Bry_DX8_MediaTexture.h"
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
        {90000.0f, true, 0.0f},   // any end above 0 becomes the duration, 0
        {0.5f, true, 0.0f},
        {-5.0f, true, -5.0f},     // not above the duration: kept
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

TEST(MediaPlayerWithoutGraph, SetTexturePointerReachesTheOwnerOnlyWhileThereIsOne) {
    HostSetDebugLogToStderr(false);
    HostClearDebugMessages();
    // A channel with a host context; the player of the test is not its own.
    Bry_DX8_MediaTexture owner;
    CMediaPlayer player;
    player.SetTexturePointer(nullptr);  // no owner yet
    EXPECT_TRUE(HostDebugMessages().empty());

    player.SetOwnerChannel(&owner);
    player.SetTexturePointer(nullptr);  // the owner stores and reports it
    ASSERT_EQ(HostDebugMessages().size(), 1u);
    EXPECT_EQ(HostDebugMessages()[0].text, "Invalid media texture set");

    player.CloseMedia();  // forgets the owner
    player.SetTexturePointer(nullptr);
    player.SetOwnerChannel(nullptr);
    player.SetTexturePointer(nullptr);
    EXPECT_EQ(HostDebugMessages().size(), 1u);
    HostClearDebugMessages();
}

}  // namespace
