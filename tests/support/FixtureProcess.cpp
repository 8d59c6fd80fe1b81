/*
 * Starts a helper program as a child process, learns its port from the first line it prints, and
 * ends it again; it also makes certificates for TLS tests with the openssl command line. Start
 * leaves the child's id in pid_ and the port in port_. Stop and Kill act only while pid_ is
 * positive and set it to -1 once the child is reaped, so repeated calls do nothing.
 * MakeTestCertificates builds the CA first, because later steps sign with its key.
 */
#include "FixtureProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace test_media {

FixtureProcess::~FixtureProcess() { Stop(); }

bool FixtureProcess::Start(const std::vector<std::string>& argv, std::string* error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        // The pointers borrow argv's strings, which stay valid in the child's copy of memory until
        // execvp replaces it. argv needs at least the program name, which execvp looks up in PATH.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        *error = "fork failed";
        return false;
    }
    // Bounded: the first line within 10 s.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 100 ms limit returns control to the loop, so the deadline is checked even when the
        // child prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[128];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Zero means end of file. The parent has closed its own write end, so a child that exits
        // early, as with 127 after a failed execvp, ends the wait at once.
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // "PORT 8554" gives port_ 8554; other text, or a port of zero or less, fails the start.
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1 || port_ <= 0) {
        *error = "no port from " + argv[0] + ": '" + line + "'";
        // Also reaps a child that has already exited, and resets pid_ so that a later Stop finds
        // nothing to do.
        Kill();
        return false;
    }
    return true;
}

void FixtureProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Asks with SIGTERM first, then polls 100 times at 50 ms, about 5 s, before falling back to
// SIGKILL. The destructor can block that long.
void FixtureProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        // With WNOHANG, waitpid gives 0 while the child still runs and its id once it is reaped.
        // After that the system may reuse the id, so pid_ must be cleared.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Kill();
}

std::string RtspServerProgram() { return MT_RTSP_SERVER_PROGRAM; }

namespace {
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The expired and the misnamed certificate, signed by the test CA through
// `openssl ca`, which alone takes a start and an end date.
bool MakeOddCertificates(const std::string& dir, TestCertificates* out) {
    out->expiredCert = dir + "/expired.pem";
    out->expiredKey = dir + "/expired.key";
    out->misnamedCert = dir + "/misnamed.pem";
    out->misnamedKey = dir + "/misnamed.key";
    // Quoted for the shell, so a directory with spaces stays one argument; WriteFile takes the
    // plain path.
    const std::string d = "\"" + dir + "\"";
    const std::string ca = "openssl ca -batch -notext -config " + d + "/ca.cnf -cert " + d +
                           "/ca.pem -keyfile " + d + "/ca.key";
    // The settings, the empty index and the serial must exist before the first `openssl ca` call.
    // Serials are hexadecimal and count up: the expired certificate gets 1000, the misnamed one
    // 1001. The expired one reuses ext.cnf from MakeTestCertificates, so its address matches and
    // only its dates, one day in 2020, are wrong.
    return WriteFile(dir + "/ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir +
                                          "/index.txt\nnew_certs_dir = " + dir +
                                          "\nserial = " + dir +
                                          "/serial\ndefault_md = sha256\npolicy = any\n"
                                          "[any]\ncommonName = supplied\n") &&
           WriteFile(dir + "/index.txt", "") && WriteFile(dir + "/serial", "1000\n") &&
           WriteFile(dir + "/misnamed.cnf",
                     "subjectAltName=DNS:elsewhere.invalid\nbasicConstraints=CA:FALSE\n") &&
           Run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d +
               "/expired.key -out " + d + "/expired.csr") &&
           Run(ca + " -in " + d + "/expired.csr -out " + d +
               "/expired.pem -startdate 20200101000000Z -enddate 20200102000000Z -extfile " + d +
               "/ext.cnf") &&
           Run("openssl req -newkey rsa:2048 -nodes -subj /CN=elsewhere.invalid -keyout " + d +
               "/misnamed.key -out " + d + "/misnamed.csr") &&
           Run(ca + " -days 2 -in " + d + "/misnamed.csr -out " + d + "/misnamed.pem -extfile " +
               d + "/misnamed.cnf");
}

}  // namespace

bool MakeTestCertificates(const std::string& dir, TestCertificates* out) {
    out->caFile = dir + "/ca.pem";
    out->serverCert = dir + "/server.pem";
    out->serverKey = dir + "/server.key";
    out->strangerCert = dir + "/stranger.pem";
    out->strangerKey = dir + "/stranger.key";
    const std::string d = "\"" + dir + "\"";
    // The chain stops at the first failure, leaving earlier files in place and the paths in out
    // already set. The stranger certificate has the server's name and address but is self-signed,
    // so only its issuer tells it apart.
    return Run("mkdir -p " + d) &&
           Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=MediaTextureTestCA"
               " -keyout " +
               d + "/ca.key -out " + d + "/ca.pem") &&
           Run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d +
               "/server.key -out " + d + "/server.csr") &&
           WriteFile(dir + "/ext.cnf",
                     "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") &&
           Run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " +
               d + "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d +
               "/server.pem") &&
           Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
               " -addext subjectAltName=IP:127.0.0.1 -keyout " +
               d + "/stranger.key -out " + d + "/stranger.pem") &&
           MakeOddCertificates(dir, out);
}

}  // namespace test_media
