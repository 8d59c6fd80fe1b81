// What a failed build says, for each cause: the result code the real
// platform gives for it and the one line of detail on the graph's diagnostic
// output (StandInGraphLastDetail). Servers of the test's own on 127.0.0.1:
// canned HTTP answers (tests/support/canned_http_server.py), the RTSP test
// server, nginx with an expired, a misnamed and an untrusted certificate,
// ports where nothing listens; files the test makes.
#include <sys/stat.h>
#include <unistd.h>

#include <errors.h>
#include <urlmon.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "FixtureProcess.h"
#include "HttpServer.h"
#include "graph_fixture.h"

namespace {

using test_media::Clip;

// Copies the line out of a local buffer, so the text a case checks no longer depends on what the
// graph does next.
std::string Detail() {
    char text[512];
    StandInGraphLastDetail(text, sizeof text);
    return text;
}

// What the cases need, made on first use: each case runs in a process of its
// own, and most need one server or file only.
struct Servers {
    // An empty string here, and in the two file paths below, means not made yet. The helpers test
    // for that, so a second call reuses the first result.
    std::string dir;
    // These two have no flag of their own: Port() takes a port of 0 to mean that the process has
    // not been started.
    test_media::FixtureProcess canned, rtsp;
    std::unique_ptr<test_media::TestCertificates> certs;
    // Each server is started with a single certificate, so every certificate fault needs one of
    // its own. All three take their certificates from the shared set in certs.
    std::unique_ptr<test_media::HttpServer> expired, misnamed, untrusted;
    std::string snowAvi;  // a codec no decoder is installed for
    std::string unreadable;
};
// Set only between SetUpTestSuite and TearDownTestSuite. The helpers below use it without a check,
// so they may be called from a running test of that suite but not while the parameter list is
// being built.
Servers* gServers = nullptr;

const std::string& Scratch() {
    if (gServers->dir.empty()) {
        // The process id keeps cases that run at the same time in separate processes from writing
        // to each other's files.
        gServers->dir = test_media::MediaDirectory() + "/failures-" + std::to_string(getpid());
        EXPECT_EQ(0, std::system(("mkdir -p \"" + gServers->dir + "\"").c_str()));
    }
    return gServers->dir;
}

// Starts the server on the first call and then only returns its port. A start that fails is
// recorded by EXPECT and does not stop the case, so the start error appears ahead of whatever goes
// wrong with the address.
int Port(test_media::FixtureProcess& server, const std::vector<std::string>& argv) {
    std::string error;
    if (server.Port() == 0) {
        EXPECT_TRUE(server.Start(argv, &error)) << error;
    }
    return server.Port();
}

std::string Canned(const std::string& path) {
    return "http://127.0.0.1:" +
           std::to_string(Port(gServers->canned, {"python3", MT_CANNED_HTTP_SERVER})) + path;
}
int RtspPort() { return Port(gServers->rtsp, {test_media::RtspServerProgram()}); }

// The file name of the clip, used as the last part of the test URLs. For the nginx servers it must
// be a file that exists, since they serve the media directory.
std::string Name() { return test_media::InfoOf(Clip::Mp4H264Aac).fileName; }

// An https URL of the clip from nginx with the certificate that `which`
// picks; the graph trusts the test authority that signed the others.
using CertPick = void (*)(const test_media::TestCertificates&, std::string*, std::string*);
// The steps build on each other: the certificates are made first, then the authority is named in
// the environment, then the server is started with the picked pair. All of this is done before the
// URL is returned, so before the graph sees the source.
std::string Https(std::unique_ptr<test_media::HttpServer>& server, CertPick which) {
    if (!gServers->certs) {
        gServers->certs = std::make_unique<test_media::TestCertificates>();
        EXPECT_TRUE(test_media::MakeTestCertificates(Scratch() + "/tls", gServers->certs.get()));
        setenv("MT_TEST_TLS_CA_FILE", gServers->certs->caFile.c_str(), 1);
    }
    if (!server) {
        std::string cert, key, error;
        // Runs only when the server is first made; later calls for the same server ignore the
        // pick. CertPick is a plain function pointer, so a lambda passed here cannot capture
        // anything.
        which(*gServers->certs, &cert, &key);
        server = std::make_unique<test_media::HttpServer>(test_media::MediaDirectory(), cert, key);
        EXPECT_TRUE(server->Start(&error)) << error;
    }
    return server->Url(Name());
}

std::string SnowAvi() {
    if (gServers->snowAvi.empty()) {
        gServers->snowAvi = Scratch() + "/snow.avi";
        // One second of a small test picture is enough, as the build must fail before any frame is
        // shown. The strict option lets ffmpeg use an encoder it marks as experimental, and -y
        // overwrites without asking.
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "testsrc=s=64x48:d=1 -c:v snow -strict -2 \"" +
            gServers->snowAvi + "\"";
        EXPECT_EQ(0, std::system(make.c_str())) << make;
    }
    return gServers->snowAvi;
}

std::string Unreadable() {
    if (gServers->unreadable.empty()) {
        gServers->unreadable = Scratch() + "/unreadable.mp4";
        // Works on a copy, because taking the permissions from the shared clip would break the
        // other tests that open it.
        EXPECT_EQ(0, std::system(("cp \"" + test_media::PathOf(Clip::Mp4H264Aac) + "\" \"" +
                                  gServers->unreadable + "\"")
                                     .c_str()));
        // With no permission bits set, opening the file fails for an ordinary user. Root is not
        // held back by them, so the test skips this case for root.
        EXPECT_EQ(0, ::chmod(gServers->unreadable.c_str(), 0));
    }
    return gServers->unreadable;
}

struct FailureCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    // A function and not a string, because the list of cases is built before the suite is set up.
    // Calling it in the test body means gServers exists by then, and only the server or file that
    // this case needs is made.
    std::function<std::string()> source;
    bool withSound;
    HRESULT expected;
    const char* detail;  // a part of the detail line; null: none is written
};

// GoogleTest finds this by its name and argument types and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Owns the lifetime of gServers: one object for the whole suite, filled in by the helpers as cases
// ask for things and destroyed after the last test.
class GraphFailureTest : public GraphTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(test_media::PathOf(Clip::Mp4H264Aac).empty());
        gServers = new Servers;
    }
    static void TearDownTestSuite() {
        delete gServers;
        gServers = nullptr;
    }
};

TEST_P(GraphFailureTest, ReturnsThePlatformsCodeAndSaysWhy) {
    const FailureCase& c = GetParam();
    // Comes before the source is asked for, so a skipped case makes no file.
    if (std::string(c.name) == "unreadable_file" && ::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    HRESULT hr = AddSource(c.source());
    // The failure may come from either step, and the first one counts: if adding the source fails,
    // there is nothing to build and that code is the one compared.
    if (SUCCEEDED(hr)) hr = Build(c.withSound);
    EXPECT_EQ(c.expected, hr) << std::hex << "0x" << static_cast<unsigned>(hr);
    if (c.detail)
        EXPECT_NE(std::string::npos, Detail().find(c.detail)) << "detail: " << Detail();
    else
        EXPECT_EQ("", Detail());
}

// Shared by the URL and the search through the output, so the test looks for exactly the text it
// passed in.
const std::string kPassword = "s3cretPw";

INSTANTIATE_TEST_SUITE_P(
    Causes, GraphFailureTest,
    ::testing::Values(
        // Files.
        FailureCase{"missing_file",
                    [] { return test_media::MediaDirectory() + "/no-such-clip.mp4"; }, true,
                    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
        FailureCase{"missing_folder", [] { return std::string("/no/such/dir/clip.mp4"); }, true,
                    HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), nullptr},
        FailureCase{"unreadable_file", [] { return Unreadable(); }, true, E_ACCESSDENIED, nullptr},
        FailureCase{"junk_file", [] { return test_media::PathOf(Clip::TextNamedMp4); }, true,
                    VFW_E_CANNOT_RENDER, "not of a known media type"},
        FailureCase{"audio_only", [] { return test_media::PathOf(Clip::AudioOnlyM4a); }, true,
                    VFW_E_CANNOT_RENDER, "no video stream"},
        FailureCase{"audio_only_no_sound", [] { return test_media::PathOf(Clip::AudioOnlyM4a); },
                    false, VFW_E_CANNOT_CONNECT, "no video stream"},
        FailureCase{"no_decoder", [] { return SnowAvi(); }, true, VFW_E_NO_DECOMPRESSOR,
                    "no decoder for video/x-avi-unknown (fourcc SNOW)"},
        // HTTP answers.
        FailureCase{"http_404", [] { return Canned("/status/404/" + Name()); }, true,
                    INET_E_OBJECT_NOT_FOUND, "the server answered 404 Not Found"},
        FailureCase{"http_401", [] { return Canned("/status/401/" + Name()); }, true,
                    INET_E_AUTHENTICATION_REQUIRED, "the server answered 401 Unauthorized"},
        FailureCase{"http_403", [] { return Canned("/status/403/" + Name()); }, false,
                    INET_E_DOWNLOAD_FAILURE, "the server answered 403 Forbidden"},
        FailureCase{"http_500", [] { return Canned("/status/500/" + Name()); }, true,
                    INET_E_DOWNLOAD_FAILURE, "the server answered 500 Internal Server Error"},
        FailureCase{"http_503", [] { return Canned("/status/503/" + Name()); }, true,
                    INET_E_DOWNLOAD_FAILURE, "the server answered 503 Service Unavailable"},
        FailureCase{"redirect_loop", [] { return Canned("/redirect-loop/" + Name()); }, true,
                    INET_E_REDIRECT_FAILED, "the server answered 302"},
        // Not an index at the end: the body stopped before its length.
        FailureCase{"short_body", [] { return Canned("/short/" + Name()); }, true,
                    INET_E_DOWNLOAD_FAILURE, "ended after 1000 of its 100000 bytes"},
        // Connections.
        FailureCase{"refused",
                    [] {
                        // Nothing listens on this port, so the attempt is refused at once. That
                        // keeps this cause apart from a server that accepts and then hangs up or
                        // stays silent.
                        return "http://127.0.0.1:" + std::to_string(test_media::ClosedPort()) +
                               "/" + Name();
                    },
                    true, INET_E_CANNOT_CONNECT, "refused the connection"},
        FailureCase{"hang_up", [] { return Canned("/hangup/" + Name()); }, true,
                    INET_E_DOWNLOAD_FAILURE, "closed the connection without an answer"},
        FailureCase{"never_answers", [] { return Canned("/silent/" + Name()); }, true,
                    INET_E_CONNECTION_TIMEOUT, "the connection timed out after 5 s"},
        FailureCase{"https_to_plain_http",
                    [] { return "https" + Canned("/status/200/" + Name()).substr(4); }, true,
                    INET_E_SECURITY_PROBLEM, "the secure connection failed"},
        FailureCase{"rtsp_closed_port",
                    [] {
                        // The same refusal reached through the RTSP source, which must give the
                        // same code and wording as HTTP.
                        return "rtsp://127.0.0.1:" + std::to_string(test_media::ClosedPort()) +
                               "/stream";
                    },
                    false, INET_E_CANNOT_CONNECT, "refused the connection"},
        FailureCase{
            "rtsp_unknown_path",
            [] { return "rtsp://127.0.0.1:" + std::to_string(RtspPort()) + "/no-such-stream"; },
            false, INET_E_OBJECT_NOT_FOUND, "the server has nothing at this address"},
        // Certificates: each cause its own code.
        FailureCase{"certificate_expired",
                    [] {
                        // The dates are the only fault here, since the authority that signed this
                        // certificate is trusted; otherwise the case could end with the code for
                        // an untrusted root.
                        return Https(gServers->expired, [](const test_media::TestCertificates& c,
                                                           std::string* cert, std::string* key) {
                            *cert = c.expiredCert;
                            *key = c.expiredKey;
                        });
                    },
                    true, CERT_E_EXPIRED, "the server's certificate expired on 2020-01-02"},
        FailureCase{"certificate_for_another_name",
                    [] {
                        // Signed by the trusted authority as well, so the host name is what fails:
                        // the URL's host is not the one the certificate was made for.
                        return Https(gServers->misnamed, [](const test_media::TestCertificates& c,
                                                            std::string* cert, std::string* key) {
                            *cert = c.misnamedCert;
                            *key = c.misnamedKey;
                        });
                    },
                    true, CERT_E_CN_NO_MATCH, "for another host name"},
        FailureCase{"certificate_untrusted",
                    [] {
                        // This pair comes from an authority other than the one named in
                        // MT_TEST_TLS_CA_FILE, so the chain ends at a root the graph does not
                        // know.
                        return Https(gServers->untrusted, [](const test_media::TestCertificates& c,
                                                             std::string* cert, std::string* key) {
                            *cert = c.strangerCert;
                            *key = c.strangerKey;
                        });
                    },
                    false, CERT_E_UNTRUSTEDROOT, "not trusted"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// The diagnostic output names the URL without its user name and password.
TEST_F(GraphFailureTest, TheDetailNeverShowsAPassword) {
    const std::string url = Canned("/status/401/" + Name());
    const std::string withPassword = "http://viewer:" + kPassword + "@" + url.substr(7);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(S_OK, AddSource(withPassword));
    // The server's refusal is what makes the graph write its diagnostic line, so the failure is
    // needed here: a build that worked would leave nothing to search.
    EXPECT_EQ(INET_E_AUTHENTICATION_REQUIRED, Build(true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("graph: " + url)) << err;
    // Searches all the captured text and not just the line with the URL, so a password printed by
    // any other message fails the test too.
    EXPECT_EQ(std::string::npos, err.find(kPassword)) << err;
}

// The text of a result code, as the real platform's library gives it (Wine's
// quartz words every code so).
TEST(ErrorText, IsThePlatformsText) {
    char text[MAX_ERROR_TEXT_LEN];
    // The count leaves out the terminator: 7 characters for "Error: ", 2 for "0x" and 8 digits
    // make 17.
    EXPECT_EQ(17u, AMGetErrorTextA(INET_E_OBJECT_NOT_FOUND, text, sizeof text));
    EXPECT_STREQ("Error: 0x800c0006", text);
    // The text needs 18 places with its terminator, so a size of 17 is one short and gives 0
    // instead of a shortened text.
    EXPECT_EQ(0u, AMGetErrorTextA(E_FAIL, text, 17)) << "no room for the terminator";
    WCHAR wide[MAX_ERROR_TEXT_LEN];
    // The wide form takes its size in characters, not bytes, so the array length is passed here
    // and not sizeof.
    EXPECT_EQ(17u, AMGetErrorTextW(VFW_E_NOT_FOUND, wide, MAX_ERROR_TEXT_LEN));
    // Both sides are made into strings so that the characters are compared; comparing the bare
    // pointers would compare addresses.
    EXPECT_EQ(std::u16string(OLESTR("Error: 0x80040216")), std::u16string(wide));
}

}  // namespace
