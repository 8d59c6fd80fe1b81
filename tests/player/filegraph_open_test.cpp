// OpenMediaFile against a fake graph manager: the calls it makes for each
// source pin layout with sound on and off, the failures (message, result,
// what stays), and the name-length limit. The fake connects the real texture
// renderer, so the renderer's side of the connection is the real one.
#include <string>
#include <vector>

#include "FakeGraph.h"
#include "filegraph_fixture.h"

namespace {

using fake_graph::FakeGraphConfig;
using fake_graph::FakeGraphRegistration;
using filegraph_test::FileGraphTest;
using filegraph_test::Messages;
using filegraph_test::TestPlayer;
using Calls = std::vector<std::string>;

const char kClip[] = "/media/clip.avi";

// The graph's calls from AddFilter up to SetTimeFormat.
Calls BuildCalls(const FakeGraphRegistration& graph) {
    Calls calls;
    for (const std::string& c : graph.Calls())
        if (c.rfind("QueryInterface", 0) != 0) calls.push_back(c);
    return calls;
}

Calls Expected(std::initializer_list<const char*> middle) {
    Calls calls = {"AddFilter TEXTURERENDERER",
                   std::string("AddSourceFilter ") + kClip + " SOURCE"};
    for (const char* c : middle) calls.push_back(c);
    calls.push_back("SetTimeFormat");
    return calls;
}

struct LayoutCase {
    const char* name;
    std::vector<std::u16string> pins;
    bool noSound;
    Calls expected;
    bool streamPinSource;
};

class LayoutTest : public FileGraphTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, BuildsTheGraphForTheLayout) {
    const LayoutCase& c = GetParam();
    FakeGraphConfig config;
    config.sourcePins = c.pins;
    config.duration = 42 * 10000000LL;
    FakeGraphRegistration graph(config);
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    player.SetNoSound(c.noSound);

    EXPECT_EQ(S_OK, player.OpenMediaFile(kClip, device_));
    EXPECT_EQ(c.expected, BuildCalls(graph));
    EXPECT_EQ(c.streamPinSource, player.StreamPinSource());
    EXPECT_TRUE(Messages().empty());
    // The renderer was told its type during the connection.
    ASSERT_NE(nullptr, player.GetTextureRenderer());
    EXPECT_EQ(320, player.GetTextureRenderer()->GetVideoWidth());
    EXPECT_EQ(240, player.GetTextureRenderer()->GetVideoHeight());
    EXPECT_TRUE(graph.RendererConnected());
    // The played range ends at the end of the media; the graph is stopped.
    EXPECT_FLOAT_EQ(42000.0f, player.GetEndPosition());
    EXPECT_FLOAT_EQ(0.0f, player.GetStartPosition());
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(1, graph.GraphsCreated());

    DestroyPlayers();
    EXPECT_EQ(0, graph.GraphsAlive()) << "the player released the whole graph";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"OutputWithSound",
                   {OLESTR("Output")},
                   false,
                   Expected({"FindPin Output", "Render Output"}),
                   false},
        LayoutCase{"OutputNoSound",
                   {OLESTR("Output")},
                   true,
                   Expected({"FindPin Output", "Connect Output In"}),
                   false},
        LayoutCase{"RawWithSound",
                   {OLESTR("Raw Video 1"), OLESTR("Raw Audio 0")},
                   false,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "Render Raw Video 1",
                             "FindPin Raw Audio 0", "Render Raw Audio 0"}),
                   false},
        // A missing sound pin is no failure: the media plays without sound.
        LayoutCase{"RawWithoutSoundPin",
                   {OLESTR("Raw Video 1")},
                   false,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "Render Raw Video 1",
                             "FindPin Raw Audio 0"}),
                   false},
        LayoutCase{"RawNoSound",
                   {OLESTR("Raw Video 1"), OLESTR("Raw Audio 0")},
                   true,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "Connect Raw Video 1 In"}),
                   false},
        LayoutCase{"StreamWithSound",
                   {OLESTR("Stream 1"), OLESTR("Stream 2")},
                   false,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "FindPin Stream 2",
                             "Render Stream 2", "FindPin Stream 1", "Render Stream 1"}),
                   true},
        LayoutCase{"StreamWithoutSoundPin",
                   {OLESTR("Stream 2")},
                   false,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "FindPin Stream 2",
                             "Render Stream 2", "FindPin Stream 1"}),
                   true},
        LayoutCase{"StreamNoSound",
                   {OLESTR("Stream 1"), OLESTR("Stream 2")},
                   true,
                   Expected({"FindPin Output", "FindPin Raw Video 1", "FindPin Stream 2",
                             "Connect Stream 2 In"}),
                   true},
        // The first name that is found wins, in the order tried.
        LayoutCase{"OutputBeatsTheOthers",
                   {OLESTR("Stream 2"), OLESTR("Raw Video 1"), OLESTR("Output")},
                   false,
                   Expected({"FindPin Output", "Render Output"}),
                   false}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

struct FailureCase {
    const char* name;
    FakeGraphConfig config;
    bool noSound;
    HRESULT expected;
    const char* message;   // null: none
    const char* lastCall;  // the graph's last build call; null: no graph made
};

FakeGraphConfig With(std::function<void(FakeGraphConfig&)> change) {
    FakeGraphConfig config;
    change(config);
    return config;
}

class FailureTest : public FileGraphTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failing step returns at once with its result and its message; the
// status stays stopped, and what was stored is released with the player.
TEST_P(FailureTest, ReportsAndReturnsAtOnce) {
    const FailureCase& c = GetParam();
    FakeGraphRegistration graph(c.config);
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    player.SetNoSound(c.noSound);

    EXPECT_EQ(c.expected, player.OpenMediaFile(kClip, device_));
    std::vector<std::string> expectedMessages;
    if (c.message) expectedMessages.push_back(c.message);
    EXPECT_EQ(expectedMessages, Messages());
    const Calls calls = BuildCalls(graph);
    if (c.lastCall) {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(c.lastCall, calls.back()) << "nothing after the failing step";
    } else {
        EXPECT_TRUE(calls.empty());
    }
    EXPECT_TRUE(player.IsStopped());
    DestroyPlayers();
    EXPECT_EQ(0, graph.GraphsAlive());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"NoGraphManager",
                    With([](FakeGraphConfig& c) { c.createResult = REGDB_E_CLASSNOTREG; }), false,
                    E_FAIL, mt_text::kNoGraphManager, nullptr},
        FailureCase{"RendererNotAdded",
                    With([](FakeGraphConfig& c) { c.addFilterResult = E_OUTOFMEMORY; }), false,
                    E_OUTOFMEMORY, mt_text::kRendererNotAdded, "AddFilter TEXTURERENDERER"},
        FailureCase{"NoKnownPin",
                    With([](FakeGraphConfig& c) { c.sourcePins = {OLESTR("Video")}; }), false,
                    VFW_E_NOT_FOUND, mt_text::kOutputPinNotFound, "FindPin Stream 2"},
        FailureCase{"NoPinAtAll", With([](FakeGraphConfig& c) { c.sourcePins = {}; }), true,
                    VFW_E_NOT_FOUND, mt_text::kOutputPinNotFound, "FindPin Stream 2"},
        FailureCase{"ConnectFails",
                    With([](FakeGraphConfig& c) { c.connectResult = VFW_E_CANNOT_CONNECT; }), true,
                    VFW_E_CANNOT_CONNECT, mt_text::kPinsNotConnected, "Connect Output In"},
        // The renderer itself refuses the type: the connection's result.
        FailureCase{"RendererRefusesTheType",
                    With([](FakeGraphConfig& c) { c.videoSubtype = MEDIASUBTYPE_RGB32; }), true,
                    VFW_E_TYPE_NOT_ACCEPTED, mt_text::kPinsNotConnected, "Connect Output In"},
        FailureCase{"RenderFails",
                    With([](FakeGraphConfig& c) { c.renderResult = VFW_E_CANNOT_RENDER; }), false,
                    VFW_E_CANNOT_RENDER, mt_text::kOutputPinNotRendered, "Render Output"},
        FailureCase{"RawSoundRenderFails", With([](FakeGraphConfig& c) {
                        c.sourcePins = {OLESTR("Raw Video 1"), OLESTR("Raw Audio 0")};
                        c.renderSoundResult = VFW_E_NO_AUDIO_HARDWARE;
                    }),
                    false, VFW_E_NO_AUDIO_HARDWARE, mt_text::kOutputPinNotRendered,
                    "Render Raw Audio 0"},
        FailureCase{"StreamSoundRenderFails", With([](FakeGraphConfig& c) {
                        c.sourcePins = {OLESTR("Stream 2"), OLESTR("Stream 1")};
                        c.renderSoundResult = E_FAIL;
                    }),
                    false, E_FAIL, mt_text::kOutputPinNotRendered, "Render Stream 1"},
        // Without IMediaSeeking the time format cannot be set: E_FAIL, quietly.
        FailureCase{"NoSeeking", With([](FakeGraphConfig& c) { c.offerSeeking = false; }), false,
                    E_FAIL, nullptr, "Render Output"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// A failed source filter fails with AddSourceFilter's result. (Its message,
// shown once per process, is checked in a process of its own.)
TEST_F(FileGraphTest, AFailedSourceFilterReturnsItsResult) {
    FakeGraphRegistration graph(
        With([](FakeGraphConfig& c) { c.addSourceFilterResult = VFW_E_NOT_FOUND; }));
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    EXPECT_EQ(VFW_E_NOT_FOUND, player.OpenMediaFile(kClip, device_));
    EXPECT_EQ(std::string("AddSourceFilter ") + kClip + " SOURCE", BuildCalls(graph).back());
    EXPECT_TRUE(player.IsStopped());
}

// Names of 260 characters or more do not fit the buffers: they are refused,
// not cut into the name of another file, and no graph is made. 259 pass whole.
TEST_F(FileGraphTest, NamesOf260CharactersOrMoreAreRefused) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    const std::string longest = "/" + std::string(254, 'a') + ".mp4";  // 259
    ASSERT_EQ(259u, longest.size());

    TestPlayer& refused = NewPlayer();
    EXPECT_EQ(E_INVALIDARG, refused.OpenMediaFile((longest + "x").c_str(), device_));
    EXPECT_EQ(E_INVALIDARG, refused.OpenMediaFile(nullptr, device_));
    EXPECT_EQ(0, graph.GraphsCreated());
    EXPECT_EQ(nullptr, refused.GetTextureRenderer());

    TestPlayer& accepted = NewPlayer();
    EXPECT_EQ(S_OK, accepted.OpenMediaFile(longest.c_str(), device_));
    EXPECT_EQ("AddSourceFilter " + longest + " SOURCE", BuildCalls(graph)[1]);
}

// Non-ASCII names reach the graph intact (ANSI code page, UTF-8 here).
TEST_F(FileGraphTest, NamesAreConvertedWhole) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    EXPECT_EQ(S_OK, player.OpenMediaFile("/media/gr\xC3\xBC\xC3\x9F"
                                         "e.mp4",
                                         device_));
    EXPECT_EQ(
        "AddSourceFilter /media/gr\xC3\xBC\xC3\x9F"
        "e.mp4 SOURCE",
        BuildCalls(graph)[1]);
}

// After a successful opening the player plays the graph: frames pushed into
// the renderer become the renderer's frame, and ReleaseGraph stops the graph
// at once and lets everything go.
TEST_F(FileGraphTest, TheOpenedGraphPlaysAndReleasesInOrder) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    ASSERT_EQ(S_OK, player.OpenMediaFile(kClip, device_));
    graph.ClearCalls();
    ASSERT_EQ(S_OK, player.StartPlayback());
    std::vector<BYTE> frame(static_cast<size_t>(960 * 240), 0);
    frame[(239 * 960)] = 255;  // the top-left pixel's blue (bottom-up rows)
    EXPECT_EQ(S_OK, graph.PushFrame(frame.data(), static_cast<LONG>(frame.size())));
    EXPECT_TRUE(player.GetTextureRenderer()->GetIsFrameReady());
    EXPECT_FLOAT_EQ(1.0f, player.GetTextureRenderer()->GetPixelValue(0, 0).z);

    player.ReleaseGraph();
    const Calls calls = graph.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("Stop", calls.back());
    EXPECT_EQ(nullptr, player.GetTextureRenderer());
    EXPECT_EQ(0, graph.GraphsAlive());
    EXPECT_EQ(E_FAIL, player.StartPlayback());
}

// The real platform may finish StopWhenReady on a thread of its own that
// holds the graph a while: the graph still ends before ReleaseGraph returns,
// on the thread that releases it.
TEST_F(FileGraphTest, AGraphHeldAfterStopWhenReadyEndsBeforeReleaseGraphReturns) {
    FakeGraphConfig config;
    config.stopWhenReadyHoldMs = 300;
    FakeGraphRegistration graph(config);
    ASSERT_TRUE(graph.ok());
    TestPlayer& player = NewPlayer();
    ASSERT_EQ(S_OK, player.OpenMediaFile(kClip, device_));
    ASSERT_EQ(S_OK, player.StopPlayback());
    player.ReleaseGraph();
    EXPECT_EQ(graph.GraphsAlive(), 0);
}

}  // namespace
