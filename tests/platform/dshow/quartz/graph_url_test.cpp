// URLs against a real HTTP server on 127.0.0.1 (nginx, with Range support),
// and the ways a server can fail: a missing file, a refused connection, a
// server that accepts and never answers.
#include <urlmon.h>

#include <cstdlib>

#include "HttpServer.h"
#include "graph_fixture.h"

using test_media::Clip;
using test_media::kBottomColour;
using test_media::kTopColours;

namespace {

class UrlTest : public GraphTest {
protected:
    static void SetUpTestSuite() {
        for (Clip clip : {Clip::Mp4H264Aac, Clip::Mp4IndexAtEnd, Clip::WebmVp9Opus})
            ASSERT_FALSE(test_media::PathOf(clip).empty());
        std::string error;
        server_ = test_media::StartMediaServer(&error);
        if (!server_) FAIL() << error;
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(server_ != nullptr) << "the suite's server did not start";
        GraphTest::SetUp();
    }
    static std::string UrlOf(Clip clip) { return server_->Url(test_media::InfoOf(clip).fileName); }

    static std::unique_ptr<test_media::HttpServer> server_;
};
std::unique_ptr<test_media::HttpServer> UrlTest::server_;

class UrlClipTest : public UrlTest, public ::testing::WithParamInterface<Clip> {};

// The same clips as from files: the first frame, then a seek (an MP4 whose
// index is at the end needs range requests for both).
TEST_P(UrlClipTest, PlaysAndSeeks) {
    ASSERT_EQ(S_OK, AddSource(UrlOf(GetParam())));
    ASSERT_EQ(S_OK, Build(/*withSound=*/true));
    EXPECT_EQ(320, renderer_->ConnectedFormat().width);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_NEAR(3.0, static_cast<double>(duration) / kUnitsPerSecond, 0.1);
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForTopColour(kTopColours[0], 5000));
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(160, 180), kBottomColour));
    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 5 / 2));
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[2], 5000));
}

INSTANTIATE_TEST_SUITE_P(Clips, UrlClipTest,
                         ::testing::Values(Clip::Mp4H264Aac, Clip::Mp4IndexAtEnd,
                                           Clip::WebmVp9Opus));

// A server that refuses byte ranges sends a file once, from its start. The
// graph does not seek such a source (a seek would ask for a part of the file
// and end the stream), so what one pass can read plays from its start: an
// MP4 with its index in front, and a small one with its index at the end
// (the demuxer keeps its data until the index comes).
class NoRangesTest : public UrlTest, public ::testing::WithParamInterface<Clip> {};

TEST_P(NoRangesTest, PlaysInOnePassWithoutSeeking) {
    ASSERT_EQ(S_OK, AddSource(server_->Url(std::string("no-ranges/") +
                                           test_media::InfoOf(GetParam()).fileName)));
    ASSERT_EQ(S_OK, Build(/*withSound=*/true));
    DWORD caps = AM_SEEKING_CanSeekAbsolute;
    EXPECT_NE(S_OK, seeking_->CheckCapabilities(&caps));
    EXPECT_TRUE(FAILED(SeekTo(0))) << "a seek is refused";
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(renderer_->WaitForTopColour(kTopColours[1], 5000)) << "the second second plays";
}

INSTANTIATE_TEST_SUITE_P(Clips, NoRangesTest,
                         ::testing::Values(Clip::Mp4H264Aac, Clip::Mp4IndexAtEnd),
                         [](const auto& info) {
                             return std::string(info.param == Clip::Mp4H264Aac ? "index_in_front"
                                                                               : "index_at_end");
                         });

// An MP4 too large for the demuxer to keep, with its index at the end, cannot
// be read in one pass: the build fails at once with its own error instead of
// connecting and then showing nothing.
TEST_F(UrlTest, ALargeFileWithItsIndexAtTheEndFailsWithoutByteRanges) {
    const std::string name = "noise-index-at-end.mp4";
    const std::string path = test_media::MediaDirectory() + "/" + name;
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "'testsrc2=s=320x240:r=25:d=2,noise=alls=40:allf=t' -c:v libx264 -preset ultrafast "
        "-b:v 32M -maxrate 32M -bufsize 4M '" +
        path + ".part.mp4' && mv '" + path + ".part.mp4' '" + path + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, AddSource(server_->Url("no-ranges/" + name)));
    EXPECT_EQ(VFW_E_UNSUPPORTED_STREAM, Build(/*withSound=*/true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(UrlTest, AMissingFileIsNotFound) {
    ASSERT_EQ(S_OK, AddSource(server_->Url("no-such-clip.mp4")));
    EXPECT_EQ(INET_E_OBJECT_NOT_FOUND, Build(/*withSound=*/true));
}

TEST_F(UrlTest, ARefusedConnectionFails) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(test_media::ClosedPort()) + "/clip.mp4";
    ASSERT_EQ(S_OK, AddSource(url));
    EXPECT_EQ(INET_E_CANNOT_CONNECT, Build(/*withSound=*/false));
}

// The build gives up at its deadline (a few seconds), and the teardown of a
// source still waiting for its answer does not hang.
TEST_F(UrlTest, AServerThatNeverAnswersTimesOut) {
    test_media::SilentServer silent;
    ASSERT_TRUE(silent.ok());
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/clip.mp4";
    ASSERT_EQ(S_OK, AddSource(url));
    EXPECT_EQ(INET_E_CONNECTION_TIMEOUT, Build(/*withSound=*/true));
}

}  // namespace
