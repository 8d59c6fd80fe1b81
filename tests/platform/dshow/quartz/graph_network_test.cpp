// Network sources against real servers on 127.0.0.1: https through nginx
// with a certificate authority made here, a live HTTP stream (no length, no
// ranges, paced at real time; its end, or the drop of its connection, framed
// by the close, by a length or in chunks) and RTSP (a file's H.264 passed
// through, and a live picture encoded as it is made).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "FixtureProcess.h"
#include "HttpServer.h"
#include "StreamServer.h"
#include "graph_fixture.h"

using test_media::FixtureProcess;

namespace {

using Ms = std::chrono::milliseconds;

std::string ScratchDir(const char* name) {
    const std::string dir = test_media::MediaDirectory() + "/" + name;
    std::system(("mkdir -p \"" + dir + "\"").c_str());
    return dir;
}

// --- https ------------------------------------------------------------------

class HttpsTest : public GraphTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(test_media::PathOf(test_media::Clip::Mp4H264Aac).empty());
        test_media::TestCertificates certs;
        // Each test process makes its own (they may run at once).
        const std::string dir = "tls-" + std::to_string(getpid());
        ASSERT_TRUE(test_media::MakeTestCertificates(ScratchDir(dir.c_str()), &certs));
        // The graph manager trusts the test's authority from its first https
        // source on.
        setenv("MT_TEST_TLS_CA_FILE", certs.caFile.c_str(), 1);
        std::string error;
        trusted_ = std::make_unique<test_media::HttpServer>(test_media::MediaDirectory(),
                                                            certs.serverCert, certs.serverKey);
        ASSERT_TRUE(trusted_->Start(&error)) << error;
        stranger_ = std::make_unique<test_media::HttpServer>(test_media::MediaDirectory(),
                                                             certs.strangerCert, certs.strangerKey);
        ASSERT_TRUE(stranger_->Start(&error)) << error;
    }
    static void TearDownTestSuite() {
        trusted_.reset();
        stranger_.reset();
    }
    static std::string Name() { return test_media::InfoOf(test_media::Clip::Mp4H264Aac).fileName; }
    static std::unique_ptr<test_media::HttpServer> trusted_, stranger_;
};
std::unique_ptr<test_media::HttpServer> HttpsTest::trusted_, HttpsTest::stranger_;

TEST_F(HttpsTest, ACertificateOfTheTrustedAuthorityPlaysAndSeeks) {
    ASSERT_TRUE(trusted_);
    ASSERT_EQ(S_OK, AddSource(trusted_->Url(Name())));
    ASSERT_EQ(S_OK, Build(/*withSound=*/true));
    ASSERT_EQ(S_OK, control_->Pause());
    EXPECT_TRUE(renderer_->WaitForTopColour(test_media::kTopColours[0], 5000));
    ASSERT_EQ(S_OK, SeekTo(kUnitsPerSecond * 5 / 2));
    EXPECT_TRUE(renderer_->WaitForTopColour(test_media::kTopColours[2], 5000));
}

TEST_F(HttpsTest, ACertificateOfNoTrustedAuthorityFailsSayingSo) {
    ASSERT_TRUE(stranger_);
    ASSERT_EQ(S_OK, AddSource(stranger_->Url(Name())));
    EXPECT_EQ(CERT_E_UNTRUSTEDROOT, Build(/*withSound=*/false));
}

// --- A live HTTP stream ---------------------------------------------------------

constexpr int kLiveFps = 30;
constexpr int kLiveSeconds = 4;

class LiveHttpFixture : public GraphTest {
protected:
    static void SetUpTestSuite() {
        dir_ = ScratchDir("live-http");
        // Test processes may run at once: each writes its own file and
        // renames it into place.
        const std::string part = ".part" + std::to_string(getpid()) + ".";
        for (const char* name : {"live.ts", "live.mkv"}) {
            const std::string path = dir_ + "/" + name;
            const std::string cmd = "test -s \"" + path +
                                    "\" || { ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc=s=320x240:r=" +
                                    std::to_string(kLiveFps) +
                                    ":d=" + std::to_string(kLiveSeconds) +
                                    " -c:v libx264 -g 30 -pix_fmt yuv420p \"" + path + part + name +
                                    "\" && mv \"" + path + part + name + "\" \"" + path + "\"; }";
            ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
        }
    }
    // The clip as a live server sends it: no length, no ranges, its bytes
    // spread evenly over its duration, in slices of 20 ms.
    bool Serve(const std::string& name, std::string* error) {
        const std::string path = dir_ + "/" + name;
        const auto options = test_media::StreamServer::Options::Paced(
            std::filesystem::file_size(path), kLiveSeconds);
        server_ = std::make_unique<test_media::StreamServer>(path, options);
        return server_->Start(error);
    }
    static std::string dir_;
    std::unique_ptr<test_media::StreamServer> server_;
};
std::string LiveHttpFixture::dir_;

class LiveHttpTest : public LiveHttpFixture, public ::testing::WithParamInterface<const char*> {};

// Frames reach the renderer at the stream's rate (not as fast as they
// arrive, not thinned by late drops), the position is the time played, the
// stream refuses seeks and has no duration, and the end of its body (the
// close of the connection) is its loss, EC_ERRORABORT: a live stream does
// not end by itself.
TEST_P(LiveHttpTest, PlaysAtItsOwnPaceAndEnds) {
    std::string error;
    ASSERT_TRUE(Serve(GetParam(), &error)) << error;
    ASSERT_EQ(S_OK, AddSource(server_->Url(GetParam())));
    ASSERT_EQ(S_OK, Build(/*withSound=*/false));
    LONGLONG duration = 0;
    EXPECT_TRUE(FAILED(seeking_->GetDuration(&duration)));
    EXPECT_EQ(E_NOTIMPL, SeekTo(kUnitsPerSecond));
    DWORD caps = 0;
    ASSERT_EQ(S_OK, seeking_->GetCapabilities(&caps));
    EXPECT_EQ(0u, caps & AM_SEEKING_CanSeekAbsolute);

    ASSERT_EQ(S_OK, control_->Run());
    std::this_thread::sleep_for(Ms(3000));
    const int frames = renderer_->FramesDrawn();
    const LONGLONG position = Position();
    // 3 s at 30 fps is 90 frames; less a start-up of at most a second.
    EXPECT_GE(frames, 55) << "frames late and dropped";
    EXPECT_LE(frames, 95) << "played faster than real time";
    EXPECT_GT(position, kUnitsPerSecond * 3 / 2);
    EXPECT_LT(position, kUnitsPerSecond * 31 / 10);
    EXPECT_TRUE(WaitForEvent(EC_ERRORABORT, 5000));
}

INSTANTIATE_TEST_SUITE_P(Containers, LiveHttpTest, ::testing::Values("live.ts", "live.mkv"));

// --- RTSP ----------------------------------------------------------------------------

class RtspTest : public GraphTest, public ::testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite() {
        file_ = test_media::PathOf(test_media::Clip::Mp4H264Aac);
        ASSERT_FALSE(file_.empty());
    }
    void StartServer(int port = 0) {
        server_ = std::make_unique<FixtureProcess>();
        std::string error;
        std::vector<std::string> argv = {test_media::RtspServerProgram(), "--file", file_,
                                         "--lifetime", "60"};
        if (port) argv.insert(argv.end(), {"--port", std::to_string(port)});
        ASSERT_TRUE(server_->Start(argv, &error)) << error;
    }
    std::string Url(const char* mount) const {
        return "rtsp://127.0.0.1:" + std::to_string(server_->Port()) + mount;
    }
    static std::string file_;
    std::unique_ptr<FixtureProcess> server_;
};
std::string RtspTest::file_;

// Opened as a live source: the type is known after the build, no frame
// reaches the renderer before Run, the first one within 500 ms after it;
// the position is the running time, there is no duration and no seeking.
TEST_P(RtspTest, OpensAndPlaysAsALiveSource) {
    StartServer();
    ASSERT_EQ(S_OK, AddSource(Url(GetParam())));
    ASSERT_EQ(S_OK, Build(/*withSound=*/false));
    EXPECT_EQ(320, renderer_->ConnectedFormat().width);
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(0, renderer_->FramesDrawn()) << "a frame before Run";

    const auto run = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 2000));
    const auto firstFrame = std::chrono::steady_clock::now() - run;
    EXPECT_LE(firstFrame, Ms(500));
    std::printf("first frame %lld ms after Run\n",
                static_cast<long long>(std::chrono::duration_cast<Ms>(firstFrame).count()));

    LONGLONG duration = 0;
    EXPECT_TRUE(FAILED(seeking_->GetDuration(&duration)));
    EXPECT_EQ(E_NOTIMPL, SeekTo(0));
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_GT(Position(), kUnitsPerSecond * 8 / 10);
    EXPECT_GE(renderer_->FramesDrawn(), 15);
}

INSTANTIATE_TEST_SUITE_P(Mounts, RtspTest, ::testing::Values("/live", "/file"));

// A server that vanishes (killed, no goodbye) is noticed within 2 s.
TEST_F(RtspTest, AServerThatGoesAwayIsAnAbortWithinTwoSeconds) {
    StartServer();
    ASSERT_EQ(S_OK, AddSource(Url("/live")));
    ASSERT_EQ(S_OK, Build(/*withSound=*/false));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(5, 3000));
    server_->Kill();
    EXPECT_TRUE(WaitForEvent(EC_ERRORABORT, 2000));
}

}  // namespace

// --- The end of an HTTP stream: its end, or the loss of its connection -------

struct HttpEndCase {
    const char* name;
    test_media::StreamServer::Options::Framing framing;
    bool cut;          // the server drops the connection half way
    bool insideChunk;  // ... inside a chunk rather than between two
    LONG expected;     // what the graph posts
};

class HttpEndTest : public LiveHttpFixture, public ::testing::WithParamInterface<HttpEndCase> {
protected:
    // The first event that ends the stream, EC_COMPLETE or EC_ERRORABORT;
    // 0 when none comes within ms.
    LONG WaitForEnd(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + Ms(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG c = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (SUCCEEDED(event_->GetEvent(&c, &p1, &p2, 0))) {
                event_->FreeEventParams(c, p1, p2);
                if (c == EC_COMPLETE || c == EC_ERRORABORT) return c;
            }
            std::this_thread::sleep_for(Ms(10));
        }
        return 0;
    }
};

// A body that its length ends is EC_COMPLETE; a connection that ends
// without that end, or a body that only the close of the connection ends,
// is EC_ERRORABORT within 2 s of its end. The stream is a
// paced live MPEG-TS stream without ranges (it plays at its own pace).
TEST_P(HttpEndTest, TheEndOrTheLossReachesTheGraph) {
    const HttpEndCase& c = GetParam();
    const std::string path = dir_ + "/live.ts";
    auto options = test_media::StreamServer::Options::Paced(std::filesystem::file_size(path),
                                                            kLiveSeconds, "video/mp2t");
    options.framing = c.framing;
    if (c.cut) options.cutAfterBytes = std::filesystem::file_size(path) * 2 / 3;
    options.cutInsideChunk = c.insideChunk;
    server_ = std::make_unique<test_media::StreamServer>(path, options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    ASSERT_EQ(S_OK, AddSource(server_->Url("live.ts")));
    ASSERT_EQ(S_OK, Build(/*withSound=*/false));
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(5, 5000));
    if (c.cut) {
        // From the moment the connection is cut.
        const auto until = std::chrono::steady_clock::now() + Ms(10000);
        while (server_->Cuts() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(Ms(5));
        ASSERT_GT(server_->Cuts(), 0);
        EXPECT_EQ(c.expected, WaitForEnd(2000));
    } else {
        // A stream with a length waits for its source's buffer to fill first
        // (served at the pace it plays, that takes a few seconds).
        EXPECT_EQ(c.expected, WaitForEnd(kLiveSeconds * 1000 + 6000));
    }
}

using Framing = test_media::StreamServer::Options::Framing;
INSTANTIATE_TEST_SUITE_P(
    Framings, HttpEndTest,
    ::testing::Values(
        // Content-Length: its end is the length; a shorter body is an error.
        HttpEndCase{"LengthWhole", Framing::Length, false, false, EC_COMPLETE},
        HttpEndCase{"LengthCut", Framing::Length, true, false, EC_ERRORABORT},
        // Chunked: a cut between two chunks, which the HTTP library reads as
        // the end, and one inside a chunk, which it reports.
        HttpEndCase{"ChunkedCutBetweenChunks", Framing::Chunked, true, false, EC_ERRORABORT},
        HttpEndCase{"ChunkedCutInsideAChunk", Framing::Chunked, true, true, EC_ERRORABORT},
        // Nothing in a close-delimited body tells its end from a cut: a live
        // stream's end is its loss.
        HttpEndCase{"UntilCloseWhole", Framing::UntilClose, false, false, EC_ERRORABORT}),
    [](const ::testing::TestParamInfo<HttpEndCase>& info) { return info.param.name; });
