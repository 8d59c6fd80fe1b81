// How often the channel tries to open a lost network source again, on the
// fake graph manager (whose failures and events the test chooses): at once,
// then every 2 s, whether attempts are refused or time out (they are built
// off the host's thread, so neither holds it); the loss is named once, the
// texture stays, and an attempt that succeeds plays at once.
#include <gtest/gtest.h>

#include <FakeGraph.h>

#include <chrono>
#include <string>
#include <thread>

#include "MediaFixture.h"

namespace {

using fake_graph::FakeGraphConfig;
using fake_graph::FakeGraphRegistration;
using media_fixture::MediaChannelTest;
using MT = Bry_DX8_MediaTexture;
using Clock = std::chrono::steady_clock;

constexpr char kUrl[] = "http://127.0.0.1:9/live.ts";

class ReconnectThrottleTest : public MediaChannelTest {
protected:
    // Host frames every 10 ms for `ms`.
    static void HostFrames(ChannelProbe& channel, int ms) {
        test_support::HostFramesUntil(
            channel, [] { return false; }, std::chrono::milliseconds(ms));
    }
    static int LossMessages() {
        int n = 0;
        for (const std::string& text : DebugTexts())
            if (text == std::string(mt_text::kSourceLostPrefix) + kUrl) ++n;
        return n;
    }
};

// One row per way a server can be away: the failure each attempt gets, and
// how many attempts 4.5 s may see after the loss.
struct AwayCase {
    const char* name;
    HRESULT attempt;
    int attempts;
};

class ReconnectAwayTest : public ReconnectThrottleTest,
                          public ::testing::WithParamInterface<AwayCase> {};

TEST_P(ReconnectAwayTest, TriesAgainAtItsIntervalKeepingThePicture) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(kUrl)));
    IDirect3DTexture9* const texture = channel.texture();
    const int before = graph.GraphsCreated();

    FakeGraphConfig away = graph.Config();
    away.renderResult = GetParam().attempt;
    graph.Configure(away);
    graph.QueueEvent(EC_ERRORABORT, VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    HostFrames(channel, 4500);  // attempts at 0 and every interval after
    EXPECT_EQ(GetParam().attempts, graph.GraphsCreated() - before);
    EXPECT_EQ(MT::eStopped, channel.GetPlaybackStatus());
    EXPECT_TRUE(channel.GetIsReconnecting());
    EXPECT_EQ(texture, channel.texture());
    EXPECT_EQ(1, LossMessages());
    EXPECT_STREQ(kUrl, channel.GetMediaURL());
}

// An URL may carry a user name and password before its host (IP cameras'
// usually do); the loss message names the source without them.
TEST_F(ReconnectThrottleTest, TheLossMessageShowsNoPassword) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    char url[] = "rtsp://viewer:s3cret@127.0.0.1:9/cam?x=a@b";
    ASSERT_TRUE(channel.LoadTextureFromFile(url));
    FakeGraphConfig away = graph.Config();
    away.renderResult = VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    graph.Configure(away);
    graph.QueueEvent(EC_ERRORABORT, VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    HostFrames(channel, 100);
    int shown = 0;
    for (const std::string& text : DebugTexts()) {
        EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
        if (text == std::string(mt_text::kSourceLostPrefix) + "rtsp://127.0.0.1:9/cam?x=a@b")
            ++shown;
    }
    EXPECT_EQ(1, shown);
    EXPECT_STREQ(url, channel.GetMediaURL());  // the channel keeps its URL whole
}

INSTANTIATE_TEST_SUITE_P(Servers, ReconnectAwayTest,
                         ::testing::Values(
                             // Connections refused: tried at once, then at 2 s and 4 s.
                             AwayCase{"refused", VFW_E_CANNOT_LOAD_SOURCE_FILTER, 3},
                             // Accepted and never answered: the same, since a time-out waits on
                             // the build's thread, not on the host's.
                             AwayCase{"silent", VFW_E_TIMEOUT, 3}),
                         [](const ::testing::TestParamInfo<AwayCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ReconnectThrottleTest, TheServersReturnPlaysAtOnceOnANewPlayer) {
    FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    ChannelProbe channel;
    channel.SetMediaType(MT::eMediaURL);
    channel.SetPlayLoad(false);  // stopped when opened; playing when it comes back
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(kUrl)));
    CMediaPlayer* const lost = channel.player();
    graph.QueueEvent(EC_ERRORABORT, VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    HostFrames(channel, 100);
    EXPECT_NE(lost, channel.player());
    EXPECT_EQ(MT::ePlaying, channel.GetPlaybackStatus());
    EXPECT_FALSE(channel.GetIsReconnecting());
    EXPECT_EQ(1, LossMessages());
}

}  // namespace
