// FixtureProcess: a test server run as a program of its own (the RTSP
// server), which prints "PORT <n>" as its first line. The
// destructor ends it; Kill ends it at once, as a server that crashes.
//
// Also: the RTSP server's path, and test certificates made with openssl.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_media {

class FixtureProcess {
public:
    FixtureProcess() = default;
    ~FixtureProcess();
    FixtureProcess(const FixtureProcess&) = delete;
    FixtureProcess& operator=(const FixtureProcess&) = delete;

    // Starts argv and waits (at most 10 s) for its port. False with the
    // reason when it does not come.
    bool Start(const std::vector<std::string>& argv, std::string* error);
    int Port() const { return port_; }
    // SIGKILL, and waits for it to end.
    void Kill();
    // SIGTERM, then SIGKILL after 5 s.
    void Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The RTSP test server program, beside the test binaries.
std::string RtspServerProgram();

// A certificate authority made with openssl in dir, a server certificate for
// 127.0.0.1 signed by it, one signed by nobody the tests trust, one expired
// and one for another name. False when openssl fails.
struct TestCertificates {
    std::string caFile;
    std::string serverCert, serverKey;      // signed by caFile
    std::string strangerCert, strangerKey;  // self-signed
    // Signed by caFile: valid only on 2020-01-01 (expired since 2020-01-02),
    // and one for the host name "elsewhere.invalid" alone.
    std::string expiredCert, expiredKey;
    std::string misnamedCert, misnamedKey;
};
bool MakeTestCertificates(const std::string& dir, TestCertificates* out);

}  // namespace test_media
