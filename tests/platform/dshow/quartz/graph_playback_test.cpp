// Playback control on a built graph: pause on a frame, seek, stop keeping the
// position, rate, the end of the stream and the event queue.
#include <cstdio>

#include "graph_fixture.h"

using test_media::Clip;
using test_media::kTopColours;

namespace {

constexpr LONGLONG kFrame = kUnitsPerSecond / 25;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Samples drawn one after another start a whole number of frames apart (the
// renderer may drop a late one on a slow machine) and each lasts one frame;
// most of them follow each other directly.
void ExpectFrameSpacing(const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>& times,
                        LONGLONG frame) {
    ASSERT_GE(times.size(), 5u);
    size_t adjacent = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const LONGLONG gap = times[i].first - times[i - 1].first;
        const LONGLONG frames = (gap + frame / 2) / frame;
        EXPECT_GE(frames, 1) << "sample " << i << " does not follow the one before";
        EXPECT_NEAR(static_cast<double>(frames * frame), static_cast<double>(gap), 1000.0)
            << "sample " << i;
        EXPECT_NEAR(static_cast<double>(frame),
                    static_cast<double>(times[i].second - times[i].first), 1000.0);
        if (frames == 1) ++adjacent;
    }
    // Under ThreadSanitizer the decoder runs several times slower and the
    // renderer drops most late samples; each sample's duration above still
    // shows the rate.
    if (!kThreadSanitizer) {
        EXPECT_GE(adjacent * 2, times.size()) << "most samples follow each other";
    }
}

class PlaybackTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        ASSERT_EQ(S_OK, Open(Clip::Mp4H264Aac, /*withSound=*/false));
    }
};

TEST_F(PlaybackTest, PauseShowsTheFrameAtThePositionAndSeekingWhilePausedShowsTheNewOne) {
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_EQ(1, renderer_->FirstSamples());
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[0], 1000));

    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 3 / 2));
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[1], 5000));
    EXPECT_EQ(2, renderer_->FirstSamples()) << "the new frame arrives while paused";
    EXPECT_NEAR(1.5, static_cast<double>(Position()) / kUnitsPerSecond, 0.05);

    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 5 / 2));
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[2], 5000));
}

// The open prerolls at the start: a seek there (the player's start seeks
// to its start position first) finds the frame cued and neither flushes nor
// cues it again; a seek elsewhere still does.
TEST_F(PlaybackTest, ASeekToWhereThePausedGraphStandsCostsNothing) {
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    ASSERT_EQ(1, renderer_->FirstSamples());
    ASSERT_EQ(S_OK, SeekTo(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, renderer_->FirstSamples()) << "the cued frame was flushed and cued again";
    EXPECT_EQ(0, Position());

    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 3 / 2));
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[1], 5000));
    EXPECT_EQ(2, renderer_->FirstSamples());
}

TEST_F(PlaybackTest, RunPlaysFramesInOrderAndStopKeepsThePosition) {
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(15, 5000));
    ExpectFrameSpacing(renderer_->SampleTimes(), kFrame);

    ASSERT_EQ(S_OK, control_->Stop());
    const LONGLONG stoppedAt = Position();
    EXPECT_GT(stoppedAt, 0);
    const int frames = renderer_->FramesDrawn();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stoppedAt, Position()) << "stopped: the position stays";
    EXPECT_EQ(frames, renderer_->FramesDrawn()) << "stopped: no frame is drawn";

    // Seeking works while stopped, and Run goes on from there.
    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 2));
    EXPECT_NEAR(2.0, static_cast<double>(Position()) / kUnitsPerSecond, 0.05);
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[2], 5000));
}

// A stop releases the frame that the paused renderer holds, whose Receive
// then fails (VFW_E_WRONG_STATE): that ends the stream that was, not the one
// that a run starts next from where the graph stands -- paused from stopped
// (the frame cued) or from running.
TEST_F(PlaybackTest, ARunAfterAPauseAndAStopPlaysOnFromThere) {
    for (const bool fromRunning : {false, true}) {
        SCOPED_TRACE(fromRunning ? "run, pause, stop, run" : "pause, stop, run");
        if (fromRunning) {
            ASSERT_EQ(S_OK, control_->Run());
            ASSERT_TRUE(renderer_->WaitForFrames(renderer_->FramesDrawn() + 3, 5000));
        }
        renderer_->ResetCounts();
        ASSERT_EQ(S_OK, control_->Pause());
        if (fromRunning) {
            // The renderer holds the frame that was due, or the new preroll.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            for (int waited = 0; renderer_->FirstSamples() == 0 && waited < 5000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(1, renderer_->FirstSamples()) << "the paused renderer holds the frame";
        }
        ASSERT_EQ(S_OK, control_->Stop());
        renderer_->ResetCounts();
        ASSERT_EQ(S_OK, control_->Run());
        EXPECT_TRUE(renderer_->WaitForFrames(3, 5000));
    }
}

// A rate change is a flushing seek at the current position: samples then
// last half as long in running time at 2.0. The same rate again changes
// nothing (the player re-applies it every frame).
TEST_F(PlaybackTest, RateTwoHalvesTheSamplesRunningTime) {
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    ASSERT_EQ(S_OK, position_->put_Rate(2.0));
    double rate = 0;
    EXPECT_EQ(S_OK, position_->get_Rate(&rate));
    EXPECT_EQ(2.0, rate);
    // The frame of the new segment, shown while paused.
    ASSERT_TRUE(renderer_->WaitForFrames(2, 5000));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(4, 5000));
    renderer_->ResetCounts();
    // A seek would pause (a first sample) and start the running time again
    // (the samples' times would jump back, which the spacing check catches).
    for (int i = 0; i < 20; ++i) ASSERT_EQ(S_OK, position_->put_Rate(2.0));
    ASSERT_TRUE(renderer_->WaitForFrames(6, 5000));
    EXPECT_EQ(0, renderer_->FirstSamples()) << "the same rate again must not seek";
    ExpectFrameSpacing(renderer_->SampleTimes(), kFrame / 2);
}

TEST_F(PlaybackTest, TheEndOfTheStreamIsEcCompleteAndASeekPlaysAgain) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(E_ABORT, event_->GetEvent(&code, &p1, &p2, 0)) << "nothing queued yet";
    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 5 / 2));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(E_ABORT, event_->GetEvent(&code, &p1, &p2, 0)) << "one EC_COMPLETE";

    // Looping: back to the start while running.
    renderer_->ResetCounts();
    ASSERT_EQ(S_OK, SeekTo(0));
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[0], 5000));
    EXPECT_TRUE(renderer_->WaitForFrames(5, 5000));
    EXPECT_LT(Position(), kUnitsPerSecond * 2);
}

// A seek back that follows the end of the stream makes the next passes
// segments: each is queued before the one playing drains, so from the
// second seam on there is no flush (no frame cued while paused) and the
// samples' times go on by one frame across the seam. Each seam still ends
// with EC_COMPLETE, and the seek back that answers it costs nothing.
TEST_F(PlaybackTest, ALoopAfterAnEndGoesOnWithoutAFlushAtTheNextSeams) {
    const LONGLONG loopStart = kUnitsPerSecond * 2;  // passes of one second
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the stream drains the first time";
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the second seam";
    renderer_->ResetCounts();
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    EXPECT_NEAR(static_cast<double>(Position()), static_cast<double>(loopStart),
                static_cast<double>(kUnitsPerSecond) / 2)
        << "the answering seek leaves the next pass playing from its start";
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the third seam";
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_TRUE(renderer_->WaitForFrames(renderer_->FramesDrawn() + 5, 5000));
    EXPECT_EQ(0, renderer_->FirstSamples()) << "a seam flushed and cued a frame";
    ExpectFrameSpacing(renderer_->SampleTimes(), kFrame);
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[2], 1000));
}

// The same loop as a player sends it with its graph at rest: at each end a
// stop, the seek back and a run. The seek back after the first end arms the
// loop all the same, and from the second seam on the stop, seek and run take
// nothing from the pass already queued: no flush, the samples' times go on.
// That holds when the seek back and the run follow the stop within the
// graph's short wait for them (a player sends the three at once); a caller
// held up for longer (a loaded machine's scheduler) gets a stop, then a
// flushing seek, and the loop still goes on.
TEST_F(PlaybackTest, ALoopOfStopSeekAndRunGoesOnWithoutAFlushAtTheNextSeams) {
    const LONGLONG loopStart = kUnitsPerSecond * 2;
    constexpr auto kInTime = std::chrono::milliseconds(15);
    bool allInTime = true;
    auto stopSeekRun = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(S_OK, control_->Stop());
        ASSERT_EQ(S_OK, SeekTo(loopStart));
        ASSERT_EQ(S_OK, control_->Run());
        if (std::chrono::steady_clock::now() - t0 > kInTime) allInTime = false;
    };
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the stream drains the first time";
    stopSeekRun();
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the second seam";
    stopSeekRun();
    renderer_->ResetCounts();
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the third seam";
    stopSeekRun();
    ASSERT_TRUE(renderer_->WaitForFrames(renderer_->FramesDrawn() + 5, 5000));
    if (allInTime) {
        EXPECT_EQ(0, renderer_->FirstSamples()) << "a seam flushed and cued a frame";
        ExpectFrameSpacing(renderer_->SampleTimes(), kFrame);
    } else {
        std::printf("a stop, seek and run took longer than %lld ms: the seams may flush\n",
                    static_cast<long long>(kInTime.count()));
    }
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, control_->GetState(1000, &state));
    EXPECT_EQ(State_Running, state);
}

// A stop and a seek back at a seam followed by a pause, not a run: the graph
// pauses where it was asked to go. (The source reads the whole pass while
// the graph stands paused: the next one must wait for the run, or the
// source's thread and the graph's wait for each other.)
TEST_F(PlaybackTest, AStopAndSeekBackAtASeamThenAPausePausesThere) {
    const LONGLONG loopStart = kUnitsPerSecond * 2;
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Run());
    for (int seam = 0; seam < 3; ++seam) {
        ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "seam " << seam;
        ASSERT_EQ(S_OK, control_->Stop());
        ASSERT_EQ(S_OK, SeekTo(loopStart));
        ASSERT_EQ(S_OK, control_->Run());
    }
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the last seam";
    ASSERT_EQ(S_OK, control_->Stop());
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Pause());
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, control_->GetState(5000, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_NEAR(static_cast<double>(Position()), static_cast<double>(loopStart),
                static_cast<double>(kFrame));
}

// The same stop and seek back at a seam with the host's thread held up
// between them for longer than the stop waits for the seek: the stop and the
// graph's move to the end are carried out first, yet a run then plays on
// from the seek's target, pass after pass.
TEST_F(PlaybackTest, AStopAtASeamWhoseSeekBackComesLateStillGoesToTheSeeksTarget) {
    const LONGLONG loopStart = kUnitsPerSecond * 2;
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the stream drains the first time";
    ASSERT_EQ(S_OK, control_->Stop());
    ASSERT_EQ(S_OK, SeekTo(loopStart));
    ASSERT_EQ(S_OK, control_->Run());
    OAFilterState state = State_Stopped;
    for (const bool thenRun : {true, false}) {
        SCOPED_TRACE(thenRun ? "stop, late seek back, run" : "stop, late seek back, pause");
        ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 5000)) << "the seam";
        ASSERT_EQ(S_OK, control_->Stop());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(S_OK, SeekTo(loopStart));
        if (thenRun) {
            ASSERT_EQ(S_OK, control_->Run());
            EXPECT_EQ(S_OK, control_->GetState(5000, &state));
            EXPECT_EQ(State_Running, state);
            const int drawn = renderer_->FramesDrawn();
            ASSERT_TRUE(renderer_->WaitForFrames(drawn + 3, 5000)) << "the pass plays";
            EXPECT_LT(Position(), loopStart + kUnitsPerSecond) << "it plays from the target";
            EXPECT_GE(Position(), loopStart);
        } else {
            ASSERT_EQ(S_OK, control_->Pause());
            EXPECT_EQ(S_OK, control_->GetState(5000, &state));
            EXPECT_EQ(State_Paused, state);
            EXPECT_NEAR(static_cast<double>(Position()), static_cast<double>(loopStart),
                        static_cast<double>(kFrame));
        }
    }
}

// A seek at the duration (where the player's clamp puts a seek past the end)
// ends the stream at once when running.
TEST_F(PlaybackTest, ASeekToTheDurationCompletes) {
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_EQ(S_OK, SeekTo(duration));
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 5000));
}

// The graph asks its renderer for seeking, as DirectShow's graph manager
// does; the renderer passes the request upstream to the pin that feeds it.
TEST_F(PlaybackTest, TheGraphSeeksThroughItsRendererAndTheRendererAsksUpstream) {
    const int queries = renderer_->SeekingQueries();
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_GT(duration, kUnitsPerSecond);
    EXPECT_GT(renderer_->SeekingQueries(), queries);

    // The renderer's own interfaces give what the graph gives.
    CComPtr<IMediaPosition> rendererPosition;
    ASSERT_EQ(S_OK, renderer_->Filter()->QueryInterface(
                        IID_IMediaPosition, reinterpret_cast<void**>(&rendererPosition)));
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, rendererPosition->get_Duration(&seconds));
    EXPECT_DOUBLE_EQ(static_cast<double>(duration) / kUnitsPerSecond, seconds);
    ASSERT_EQ(S_OK, rendererPosition->put_CurrentPosition(1.0));
    LONGLONG current = 0;
    ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&current));
    EXPECT_NEAR(static_cast<double>(kUnitsPerSecond), static_cast<double>(current),
                kUnitsPerSecond * 0.05);

    // A renderer that does not answer leaves the graph nothing to seek with.
    renderer_->RefuseSeeking(true);
    EXPECT_EQ(E_NOTIMPL, seeking_->GetDuration(&duration));
    EXPECT_EQ(E_NOTIMPL, position_->get_Duration(&seconds));
    renderer_->RefuseSeeking(false);
}

TEST_F(GraphTest, WithoutABranchThereIsNothingToSeek) {
    LONGLONG zero = 0;
    EXPECT_EQ(E_NOTIMPL, seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning));
    EXPECT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(E_INVALIDARG, seeking_->SetTimeFormat(&GUID_NULL));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(E_ABORT, event_->GetEvent(&code, &p1, &p2, 0));
    // A graph with only a renderer runs, pauses and stops like any other.
    EXPECT_EQ(S_OK, control_->Run());
    EXPECT_EQ(S_OK, control_->Pause());
    EXPECT_EQ(S_OK, control_->StopWhenReady());
}

}  // namespace

namespace {

// A stream whose picture size changes: the first sample of the new size
// carries the new type, which the renderer checks and takes on the
// streaming thread; the frames go on at the new size.
TEST_F(GraphTest, ASizeChangeInTheStreamReachesTheRendererWithItsSample) {
    ASSERT_EQ(S_OK, Open(Clip::WebmSizeChange, /*withSound=*/false));
    EXPECT_EQ(320, renderer_->ConnectedFormat().width);
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForTopColour(kTopColours[1], 5000));
    const RecordingRenderer::Format f = renderer_->ConnectedFormat();
    EXPECT_EQ(160, f.width);
    EXPECT_EQ(120, f.height);
    EXPECT_EQ(static_cast<DWORD>(renderer_->LastSampleLength()), f.sizeImage);
    AM_MEDIA_TYPE mt{};
    CComPtr<IPin> in;
    ASSERT_EQ(S_OK, renderer_->Filter()->FindPin(OLESTR("In"), &in));
    CComPtr<IPin> peer;
    ASSERT_EQ(S_OK, in->ConnectedTo(&peer));
    ASSERT_EQ(S_OK, peer->ConnectionMediaType(&mt));
    EXPECT_EQ(160, reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth);
    FreeMediaType(mt);
}

// A renderer that refuses the new type aborts the stream: EC_ERRORABORT
// reaches the graph's event queue, and no frame follows.
TEST_F(GraphTest, ARefusedSizeChangeAbortsTheStream) {
    ASSERT_EQ(S_OK, Open(Clip::WebmSizeChange, /*withSound=*/false));
    renderer_->RefuseEveryType(true);
    ASSERT_EQ(S_OK, control_->Run());
    LONG_PTR result = 0;
    ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 5000, &result));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(result));
    const int frames = renderer_->FramesDrawn();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames, renderer_->FramesDrawn());
    EXPECT_EQ(320, renderer_->ConnectedFormat().width);
}

}  // namespace
