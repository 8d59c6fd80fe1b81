// CMediaPlayer's playback logic on a graph: start, stop, pause and their
// status, seeking, the clamps against a real duration, the per-frame work
// (end of range, looping, rate, events) and releasing the graph. The graph's
// interfaces are one scripted object (FakePlaybackControls) put into the
// player's holders, as OpenMediaFile would put the graph manager's.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>
#include <MediaTime.h>

#include "FakePlaybackControls.h"
#include "player/CMediaPlayer.h"

namespace {

using fake_playback::Event;
using fake_playback::FakePlaybackControls;
using Calls = std::vector<std::string>;

class TestPlayer : public CMediaPlayer {
public:
    void AttachGraph(FakePlaybackControls* graph) {
        pMediaControl_ = graph;
        pMediaSeeking_ = graph;
        pMediaPosition_ = graph;
        pMediaEvent_ = graph;
    }
    void SetStreamPinSource(bool on) { bStreamPinSource_ = on; }
    using CMediaPlayer::kCueWaitLimitMs;
};

class PlaybackControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph.duration = 60000 * kUnitsPerMillisecond;  // one minute
        player.AttachGraph(&graph);
        graph.calls.clear();
    }
    void TearDown() override {
        player.ReleaseGraph();
        EXPECT_EQ(graph.refs(), 0) << "the player kept a reference";
    }
    FakePlaybackControls graph;
    TestPlayer player;
};

TEST_F(PlaybackControlTest, StartSeeksToTheStartThenRunsThenReappliesTheRate) {
    player.SetStartPosition(500.0f, false);
    player.SetPlaybackRate(2.0f);
    graph.calls.clear();
    EXPECT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.calls, (Calls{"SetPositions 5000000", "Pause", "Run", "put_Rate 2"}));
    EXPECT_EQ(graph.lastStopFlags, static_cast<DWORD>(AM_SEEKING_NoPositioning));
    EXPECT_TRUE(player.IsPlaying());

    // A rate of exactly 1.0 is never re-applied.
    player.SetPlaybackRate(1.0f);
    graph.calls.clear();
    EXPECT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.calls, (Calls{"SetPositions 5000000", "Pause", "Run"}));
}

// A start pauses the graph first and runs it only once its filters have
// cued the frame at the position, polled without waiting once per frame:
// the platform's Run starts the clock at once, before any frame is there.
// Meanwhile the position is the start's and the controls act on the wait.
TEST_F(PlaybackControlTest, AStartRunsTheGraphOnceItHasCued) {
    player.SetEndPosition(60000.0f, false);
    graph.withClock = true;
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanSeekAbsolute;
    player.SetStartPosition(1500.0f, false);
    player.SetPlaybackRate(2.0f);
    graph.clockNow = 7000 * kUnitsPerMillisecond;
    graph.stateResult = VFW_S_STATE_INTERMEDIATE;
    graph.calls.clear();
    ASSERT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.calls, (Calls{"SetPositions 15000000", "Pause"}));
    EXPECT_TRUE(player.IsPlaying());
    graph.current = 2600 * kUnitsPerMillisecond;  // whatever the graph says
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 1500.0f);
    graph.calls.clear();
    player.UpdatePlayback();  // still cueing
    EXPECT_EQ(graph.calls, Calls{"put_Rate 2"});

    // Cued: runs from the clock's time now, and takes our rate.
    graph.stateResult = S_OK;
    graph.clockNow = 7400 * kUnitsPerMillisecond;
    graph.calls.clear();
    player.UpdatePlayback();
    ASSERT_GE(graph.calls.size(), 2u);
    EXPECT_EQ(graph.calls[0], "Run at 7400");
    EXPECT_EQ(graph.calls[1], "put_Rate 2");
    graph.calls.clear();
    player.UpdatePlayback();  // runs once
    EXPECT_EQ(graph.calls, Calls{"put_Rate 2"});

    // Running, the position is never past the start plus the clock's time
    // since the run, at the rate, whatever the platform counts from; one
    // that holds back (a stall) is answered as it is. After a rate change
    // it goes on from there; paused, it stays where it stood.
    graph.current = 9000000 * kUnitsPerMillisecond;  // counted from the clock's zero
    graph.clockNow = 7900 * kUnitsPerMillisecond;
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 2500.0f);
    graph.current = 2200 * kUnitsPerMillisecond;
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 2200.0f);
    graph.current = 9000000 * kUnitsPerMillisecond;
    player.SetPlaybackRate(1.0f);
    graph.clockNow = 8100 * kUnitsPerMillisecond;
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 2700.0f);
    ASSERT_EQ(player.PausePlayback(), S_OK);
    graph.clockNow = 9000 * kUnitsPerMillisecond;
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 2700.0f);
    player.SeekToPosition(4000);  // paused: the graph's answer again
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 4000.0f);
}

TEST_F(PlaybackControlTest, ControlsWhileAStartWaitsForItsCue) {
    player.SetEndPosition(60000.0f, false);
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanSeekAbsolute;
    graph.stateResult = VFW_S_STATE_INTERMEDIATE;
    // A seek keeps the start going, from the new position.
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.calls.clear();
    player.SeekToPosition(3000);
    EXPECT_EQ(graph.calls, (Calls{"Stop", "SetPositions 30000000", "Pause"}));
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 3000.0f);
    graph.stateResult = S_OK;
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"Run"});
    EXPECT_EQ(graph.state, State_Running);

    // A pause, a stop or a release gives the run up.
    for (int command = 0; command < 3; ++command) {
        SCOPED_TRACE(command);
        graph.stateResult = VFW_S_STATE_INTERMEDIATE;
        ASSERT_EQ(player.StartPlayback(), S_OK);
        if (command == 0) {
            ASSERT_EQ(player.PausePlayback(), S_OK);
        } else if (command == 1) {
            ASSERT_EQ(player.StopPlayback(), S_OK);
        } else {
            player.ReleaseGraph();
        }
        graph.stateResult = S_OK;
        graph.calls.clear();
        player.UpdatePlayback();
        EXPECT_EQ(graph.calls, Calls{});
        if (command == 2) break;
        EXPECT_TRUE(command == 0 ? player.IsPaused() : player.IsStopped());
    }
}

// A live graph cues nothing (VFW_S_CANT_CUE) and runs at once; a run that
// the graph refuses after the wait leaves it paused, and the status says so;
// a graph that has not cued within the bound runs anyway.
TEST_F(PlaybackControlTest, ACueThatCannotComeOrTakesTooLong) {
    player.SetEndPosition(60000.0f, false);
    graph.stateResult = VFW_S_CANT_CUE;
    graph.calls.clear();
    ASSERT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.calls, (Calls{"SetPositions 0", "Pause", "Run"}));

    graph.stateResult = VFW_S_STATE_INTERMEDIATE;
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.runResult = E_UNEXPECTED;
    graph.stateResult = S_OK;
    player.UpdatePlayback();
    EXPECT_TRUE(player.IsPaused());

    graph.runResult = S_OK;
    graph.stateResult = VFW_S_STATE_INTERMEDIATE;
    ASSERT_EQ(player.StartPlayback(), S_OK);
    Sleep(TestPlayer::kCueWaitLimitMs + 100);
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"Run"});
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(PlaybackControlTest, PauseThenStartRestartsAtTheStartPosition) {
    player.SetStartPosition(1000.0f, false);
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.current = 42000 * kUnitsPerMillisecond;
    ASSERT_EQ(player.PausePlayback(), S_OK);
    EXPECT_TRUE(player.IsPaused());
    ASSERT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.current, 1000 * kUnitsPerMillisecond);
    // Stopping keeps the position: no seek.
    graph.calls.clear();
    ASSERT_EQ(player.StopPlayback(), S_OK);
    EXPECT_EQ(graph.calls, Calls{"StopWhenReady"});
    EXPECT_TRUE(player.IsStopped());
}

TEST_F(PlaybackControlTest, RefusedCommandsFailAndLeaveTheStatus) {
    ASSERT_EQ(player.PausePlayback(), S_OK);  // status 1
    graph.runResult = E_UNEXPECTED;
    graph.stopWhenReadyResult = E_FAIL;
    graph.pauseResult = E_ACCESSDENIED;
    graph.calls.clear();
    EXPECT_EQ(player.StartPlayback(), E_FAIL);
    EXPECT_EQ(graph.calls, (Calls{"SetPositions 0", "Pause", "Run"}));  // the seek happened
    EXPECT_EQ(player.StopPlayback(), E_FAIL);
    EXPECT_EQ(player.PausePlayback(), E_FAIL);
    EXPECT_TRUE(player.IsPaused());
    // S_FALSE (still getting there) is success.
    graph.runResult = S_FALSE;
    EXPECT_EQ(player.StartPlayback(), S_OK);
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(PlaybackControlTest, SeeksStopAtTheDuration) {
    player.SeekToPosition(90000);
    EXPECT_EQ(graph.current, graph.duration);
    player.SeekToPosition(0xFFFFFFFFu);  // the largest count does not overflow
    EXPECT_EQ(graph.current, graph.duration);
    player.SeekToPosition(1234);
    EXPECT_EQ(graph.current, 1234 * kUnitsPerMillisecond);
}

TEST_F(PlaybackControlTest, StartPositionsBelowZeroCountAsZero) {
    // A negative start taken as an unsigned count would land on the end of
    // the media at every start and every loop.
    for (float start : {-1.0f, -2500.0f}) {
        player.SetStartPosition(start, false);
        graph.current = 30000 * kUnitsPerMillisecond;
        ASSERT_EQ(player.StartPlayback(), S_OK);
        EXPECT_EQ(graph.current, 0) << start;
        graph.current = graph.duration;
        player.SetEndPosition(10000.0f, false);
        player.UpdatePlayback();  // loops
        EXPECT_EQ(graph.current, 0) << start;
    }
}

TEST_F(PlaybackControlTest, DurationPositionsAndTheEndClampUseTheGraphsTime) {
    graph.current = 1500 * kUnitsPerMillisecond;
    EXPECT_FLOAT_EQ(player.GetDuration(), 60000.0f);
    EXPECT_FLOAT_EQ(player.GetCurrentPosition(), 1500.0f);
    player.SetEndPosition(90000.0f, true);
    EXPECT_FLOAT_EQ(player.GetEndPosition(), 60000.0f);
    player.SetEndPosition(30000.0f, true);
    EXPECT_FLOAT_EQ(player.GetEndPosition(), 30000.0f);
    player.SetPlaybackRate(0.5f);
    EXPECT_EQ(player.GetPlaybackRate(), 0.5f);
}

struct RangeCase {
    const char* what;
    float end;
    LONGLONG current;
    bool looping;
    Calls expected;
};

class EndOfRangeTest : public PlaybackControlTest,
                       public ::testing::WithParamInterface<RangeCase> {};

TEST_P(EndOfRangeTest, ActsOncePerFrame) {
    const RangeCase& c = GetParam();
    player.SetStartPosition(200.0f, false);
    player.SetEndPosition(c.end, false);
    player.SetLoopingEnabled(c.looping);
    graph.current = c.current;
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EndOfRangeTest,
    ::testing::Values(
        // Before the end: nothing.
        RangeCase{"before", 5000.0f, 4999 * kUnitsPerMillisecond, true, {}},
        // At the end exactly: reached; looping seeks to the start.
        RangeCase{
            "at, looping", 5000.0f, 5000 * kUnitsPerMillisecond, true, {"SetPositions 2000000"}},
        // Past the end without looping: stop (each frame again).
        RangeCase{"past, stop", 5000.0f, 7000 * kUnitsPerMillisecond, false, {"StopWhenReady"}},
        // An end of 0 counts as reached by every position of 0 or more.
        RangeCase{"end 0", 0.0f, 0, false, {"StopWhenReady"}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A stream error (a dropped connection) stops the player where it is and
// leaves a new opening to the channel: no seek, no loop, later completions
// change nothing, and the failure is reported once.
TEST_F(PlaybackControlTest, AStreamErrorStopsAndAsksForANewOpening) {
    player.SetEndPosition(60000.0f, false);
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.events = {{EC_ERRORABORT, static_cast<LONG_PTR>(E_FAIL), 0}, {EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"StopWhenReady"});
    EXPECT_TRUE(player.IsStopped());
    EXPECT_TRUE(player.GetIsReopenWanted());
    EXPECT_TRUE(player.TakeLossReport(false));
    EXPECT_FALSE(player.TakeLossReport(true)) << "named twice";
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_TRUE(graph.calls.empty());
    // Started again, media that can seek loops at its end as before.
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanSeekAbsolute;
    ASSERT_EQ(player.StartPlayback(), S_OK);
    EXPECT_FALSE(player.GetIsReopenWanted());
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    // The running graph is stopped for the seek (SeekWhileStreamsFlowTest).
    EXPECT_EQ(graph.calls, (Calls{"Stop", "SetPositions 0", "Run"}));
}

// A stream that cannot seek and has no length (a live stream): no end of
// range to reach; at its end, looping asks for a new opening instead of a
// seek that cannot happen, and without looping it stops.
TEST_F(PlaybackControlTest, ALiveStreamHasNoRangeEndAndLoopsByOpeningAgain) {
    graph.durationResult = E_FAIL;
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanGetCurrentPos;
    player.SetEndPosition(CMediaPlayer::kNoEndPosition, false);  // as the opening leaves it
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.current = 5000 * kUnitsPerMillisecond;
    graph.calls.clear();
    player.UpdatePlayback();  // no end to reach
    EXPECT_TRUE(graph.calls.empty());
    EXPECT_TRUE(player.IsPlaying());

    graph.events = {{EC_COMPLETE, 0, 0}};
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"StopWhenReady"});
    EXPECT_TRUE(player.GetIsReopenWanted());
    EXPECT_FALSE(player.TakeLossReport(false)) << "an end is not a loss";
}

TEST_F(PlaybackControlTest, EveryEventIsFreedAndCompletionLoopsOrStops) {
    player.SetEndPosition(60000.0f, false);
    player.SetStartPosition(100.0f, false);
    for (bool looping : {true, false}) {
        player.SetLoopingEnabled(looping);
        ASSERT_EQ(player.StartPlayback(), S_OK);
        graph.freed.clear();
        graph.events = {{EC_COMPLETE, 11, 12}, {EC_USERABORT, 21, 22}, {0x55, 31, 32}};
        graph.current = 3000 * kUnitsPerMillisecond;
        graph.calls.clear();
        player.UpdatePlayback();
        // Each event's parameters go back, whatever its code, and the queue is
        // read without waiting until it is empty.
        ASSERT_EQ(graph.freed.size(), 3u);
        EXPECT_EQ(graph.freed[0].param1, 11);
        EXPECT_EQ(graph.freed[1].param2, 22);
        EXPECT_EQ(graph.freed[2].code, 0x55);
        EXPECT_TRUE(graph.events.empty());
        if (looping) {
            EXPECT_EQ(graph.calls, Calls{"SetPositions 1000000"}) << "looping";
            EXPECT_TRUE(player.IsPlaying());
        } else {
            EXPECT_EQ(graph.calls, Calls{"StopWhenReady"}) << "not looping";
            EXPECT_TRUE(player.IsStopped());
        }
    }
}

// The end of the range and an EC_COMPLETE found in the same frame are one
// end: the loop seeks back once (a second seek would start the pass again).
TEST_F(PlaybackControlTest, TheEndAndItsCompletionInOneFrameLoopOnce) {
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanSeekAbsolute;
    player.SetStartPosition(1000.0f, false);
    player.SetEndPosition(5000.0f, false);
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.current = 5000 * kUnitsPerMillisecond;
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, (Calls{"Stop", "SetPositions 10000000", "Run"}));
    // A completion in a later frame is an end of its own.
    graph.current = 2000 * kUnitsPerMillisecond;
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, (Calls{"Stop", "SetPositions 10000000", "Run"}));
}

// With a clock, the player starts each run at a time of its own, and a
// loop's next pass at the clock time where the pass before ends (its start
// plus the range's length at the rate): the platform's Run, which starts
// its filters a while after it is called, would add that to every pass.
// A pass due long before now (the host was held up), or after a rate
// change, starts now instead.
TEST_F(PlaybackControlTest, ALoopsPassesFollowEachOtherOnTheGraphsClock) {
    graph.withClock = true;
    graph.capabilitiesResult = S_OK;
    graph.capabilities = AM_SEEKING_CanSeekAbsolute;
    player.SetLoopingEnabled(true);
    player.SetStartPosition(1000.0f, false);
    player.SetEndPosition(5000.0f, false);  // passes of 4 s
    graph.clockNow = 100000 * kUnitsPerMillisecond;
    ASSERT_EQ(player.StartPlayback(), S_OK);
    EXPECT_EQ(graph.calls.back(), "Run at 100000");
    struct Seam {
        LONGLONG clockMs;  // when the player finds the end
        float rate;        // in force during the pass that ends
        const char* run;
    } seams[] = {
        {104080, 1.0f, "Run at 104000"},  // found 80 ms late: still on time
        {108000, 1.0f, "Run at 108000"},
        {112400, 1.0f, "Run at 112400"},  // more than 250 ms late: now
        {114400, 2.0f, "Run at 114400"},  // the rate changed in the pass: now
        {116400, 2.0f, "Run at 116400"},  // 4 s at rate 2 last 2 s
    };
    for (const Seam& seam : seams) {
        SCOPED_TRACE(seam.run);
        if (seam.rate != player.GetPlaybackRate()) player.SetPlaybackRate(seam.rate);
        graph.clockNow = seam.clockMs * kUnitsPerMillisecond;
        graph.current = 5000 * kUnitsPerMillisecond;
        graph.events = {{EC_COMPLETE, 0, 0}};
        graph.calls.clear();
        player.UpdatePlayback();
        ASSERT_GE(graph.calls.size(), 3u);
        EXPECT_EQ(graph.calls[0], "Stop");
        EXPECT_EQ(graph.calls[1], "SetPositions 10000000");
        EXPECT_EQ(graph.calls[2], seam.run);
    }
}

TEST_F(PlaybackControlTest, AnAbortedStreamStopsEvenWhenLooping) {
    player.SetEndPosition(60000.0f, false);
    ASSERT_EQ(player.StartPlayback(), S_OK);
    graph.events = {{EC_ERRORABORT, E_OUTOFMEMORY, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"StopWhenReady"});
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(graph.freed.size(), 1u);
}

// Media whose length the graph cannot tell (a live source, a stream served
// without a length): the graph fails GetDuration, or answers 0.
class UnknownDurationTest : public PlaybackControlTest,
                            public ::testing::WithParamInterface<HRESULT> {
protected:
    void SetUp() override {
        PlaybackControlTest::SetUp();
        graph.duration = 0;
        graph.durationResult = GetParam();
    }
};

TEST_P(UnknownDurationTest, TheRangeHasNoEndButTheStreamsEndStillActs) {
    player.SetEndPosition(CMediaPlayer::kNoEndPosition, false);
    ASSERT_EQ(player.StartPlayback(), S_OK);
    for (LONGLONG ms : {0LL, 40LL, 3600000LL}) {
        graph.current = ms * kUnitsPerMillisecond;
        graph.calls.clear();
        player.UpdatePlayback();
        EXPECT_EQ(graph.calls, Calls{}) << ms;
    }
    EXPECT_TRUE(player.IsPlaying());
    // Seeks are not stopped at a duration of 0, nor ends clamped to it.
    player.SeekToPosition(90000);
    EXPECT_EQ(graph.current, 90000 * kUnitsPerMillisecond);
    player.SetEndPosition(5000.0f, true);
    EXPECT_EQ(player.GetEndPosition(), 5000.0f);
    // The end of the stream still loops, or stops.
    player.SetEndPosition(CMediaPlayer::kNoEndPosition, true);
    player.SetStartPosition(100.0f, false);
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"SetPositions 1000000"});
    player.SetLoopingEnabled(false);
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{"StopWhenReady"});
}

INSTANTIATE_TEST_SUITE_P(Graphs, UnknownDurationTest, ::testing::Values(E_FAIL, S_OK),
                         [](const auto& info) {
                             return std::string(info.param == S_OK ? "zero" : "failed");
                         });

TEST_F(PlaybackControlTest, ARateOtherThanOneIsReappliedEveryFrame) {
    player.SetEndPosition(60000.0f, false);
    player.SetPlaybackRate(1.5f);
    graph.calls.clear();
    player.UpdatePlayback();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, (Calls{"put_Rate 1.5", "put_Rate 1.5"}));
    player.SetPlaybackRate(1.0f);
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{});
}

TEST_F(PlaybackControlTest, AStreamPinSourceIsLeftAlone) {
    player.SetStreamPinSource(true);
    player.SetEndPosition(0.0f, false);  // reached by every position
    player.SetLoopingEnabled(false);
    player.SetPlaybackRate(2.0f);
    graph.events = {{EC_COMPLETE, 0, 0}};
    graph.calls.clear();
    player.UpdatePlayback();
    EXPECT_EQ(graph.calls, Calls{});
    EXPECT_EQ(graph.events.size(), 1u);  // not read
    EXPECT_TRUE(graph.freed.empty());
}

// Every seek reaches the graph while it is stopped, and the graph is left as
// it was (running, paused) or as the command wants it (a start runs): the
// platform's splitter loses one of its two streams (sound and picture) when
// it is made to seek while they flow, and its Stop then never returns. A
// graph that cannot seek (live) is not stopped for a seek it refuses.
struct FlowingSeekCase {
    const char* what;
    OAFilterState before;
    DWORD capabilities;
    float rate;
    enum { kSeek, kStart, kLoopAtEnd } command;
    Calls expected;
    OAFilterState after;
};

void PrintTo(const FlowingSeekCase& c, std::ostream* os) { *os << c.what; }

class SeekWhileStreamsFlowTest : public PlaybackControlTest,
                                 public ::testing::WithParamInterface<FlowingSeekCase> {};

TEST_P(SeekWhileStreamsFlowTest, TheGraphIsStoppedForTheSeekAndComesBack) {
    const FlowingSeekCase& c = GetParam();
    graph.capabilitiesResult = S_OK;
    graph.capabilities = c.capabilities;
    graph.state = c.before;
    player.SetStartPosition(1000.0f, false);
    player.SetEndPosition(5000.0f, false);
    player.SetPlaybackRate(c.rate);
    graph.calls.clear();
    switch (c.command) {
        case FlowingSeekCase::kSeek:
            player.SeekToPosition(2000);
            break;
        case FlowingSeekCase::kStart:
            ASSERT_EQ(player.StartPlayback(), S_OK);
            break;
        case FlowingSeekCase::kLoopAtEnd:
            graph.current = 5000 * kUnitsPerMillisecond;
            player.UpdatePlayback();
            break;
    }
    EXPECT_EQ(graph.calls, c.expected);
    ASSERT_FALSE(graph.seekStates.empty());
    if (c.capabilities & AM_SEEKING_CanSeekAbsolute) {
        for (OAFilterState state : graph.seekStates)
            EXPECT_EQ(state, State_Stopped) << "a seek reached a graph whose streams flow";
    }
    EXPECT_EQ(graph.state, c.after);
}

constexpr DWORD kSeekable = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;

INSTANTIATE_TEST_SUITE_P(
    Graphs, SeekWhileStreamsFlowTest,
    ::testing::Values(FlowingSeekCase{"running",
                                      State_Running,
                                      kSeekable,
                                      1.0f,
                                      FlowingSeekCase::kSeek,
                                      {"Stop", "SetPositions 20000000", "Pause", "Run"},
                                      State_Running},
                      // Running again, the graph takes its default rate: ours goes back.
                      FlowingSeekCase{
                          "running at rate 2",
                          State_Running,
                          kSeekable,
                          2.0f,
                          FlowingSeekCase::kSeek,
                          {"Stop", "SetPositions 20000000", "Pause", "Run", "put_Rate 2"},
                          State_Running},
                      FlowingSeekCase{"paused",
                                      State_Paused,
                                      kSeekable,
                                      1.0f,
                                      FlowingSeekCase::kSeek,
                                      {"Stop", "SetPositions 20000000", "Pause"},
                                      State_Paused},
                      FlowingSeekCase{"stopped",
                                      State_Stopped,
                                      kSeekable,
                                      1.0f,
                                      FlowingSeekCase::kSeek,
                                      {"SetPositions 20000000"},
                                      State_Stopped},
                      // A start while paused seeks the stopped graph and runs it, once.
                      FlowingSeekCase{"start while paused",
                                      State_Paused,
                                      kSeekable,
                                      1.0f,
                                      FlowingSeekCase::kStart,
                                      {"Stop", "SetPositions 10000000", "Pause", "Run"},
                                      State_Running},
                      FlowingSeekCase{"loop at the end of the range",
                                      State_Running,
                                      kSeekable,
                                      1.0f,
                                      FlowingSeekCase::kLoopAtEnd,
                                      {"Stop", "SetPositions 10000000", "Run"},
                                      State_Running},
                      // A live graph: the seek goes to the graph, which refuses it; its
                      // stream is not stopped.
                      FlowingSeekCase{"live",
                                      State_Running,
                                      AM_SEEKING_CanGetCurrentPos,
                                      1.0f,
                                      FlowingSeekCase::kSeek,
                                      {"SetPositions 20000000"},
                                      State_Running}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A graph that does not tell its state is sought as it stands.
TEST_F(PlaybackControlTest, AGraphWithoutAStateIsSoughtAsItStands) {
    graph.capabilitiesResult = S_OK;
    graph.capabilities = kSeekable;
    graph.state = State_Running;
    graph.stateResult = E_NOTIMPL;
    graph.calls.clear();
    player.SeekToPosition(2000);
    EXPECT_EQ(graph.calls, Calls{"SetPositions 20000000"});
}

TEST_F(PlaybackControlTest, ReleaseGraphStopsAtOnceAndForgetsTheGraph) {
    ASSERT_EQ(player.PausePlayback(), S_OK);
    graph.calls.clear();
    player.ReleaseGraph();
    EXPECT_EQ(graph.calls, Calls{"Stop"});  // the immediate stop
    EXPECT_EQ(graph.refs(), 0);
    EXPECT_TRUE(player.IsPaused());  // the status is a record, not the graph's
    EXPECT_EQ(player.StartPlayback(), E_FAIL);
    EXPECT_EQ(player.GetDuration(), 0.0f);
    EXPECT_EQ(player.GetCurrentPosition(), 0.0f);
    EXPECT_EQ(player.GetPlaybackRate(), 1.0f);
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

}  // namespace
