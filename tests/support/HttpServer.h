// HttpServer: a real HTTP server for URL tests. nginx (with Range support,
// which seeking in an MP4 whose index sits at the end needs) serves one
// directory on 127.0.0.1 at a free port, with its configuration in a
// temporary directory. Under /no-ranges/ it serves the same files without
// Range support. The destructor stops it.
//
// SilentServer: a socket on 127.0.0.1 that accepts connections (the kernel
// completes them) and never answers.
// ClosedPort: a port on 127.0.0.1 where nothing listens.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace test_media {

class HttpServer {
public:
    explicit HttpServer(std::string root);
    // Serves https with this certificate and key (PEM files) instead.
    HttpServer(std::string root, std::string certFile, std::string keyFile);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts nginx and waits (bounded) until it accepts connections. False
    // with a reason when it cannot.
    bool Start(std::string* error);
    void Stop();
    int Port() const { return port_; }
    // http://127.0.0.1:<port>/<path> (https:// with a certificate)
    std::string Url(const std::string& path) const;

private:
    std::string root_;
    std::string certFile_, keyFile_;  // empty: plain http
    std::string dir_;                 // configuration, logs, temp files
    pid_t pid_ = -1;
    int port_ = 0;
};

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool ok() const { return fd_ >= 0; }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A started server over the test clips' directory (MediaDirectory()), for a
// suite's set-up; null with the reason in *error when nginx cannot start.
std::unique_ptr<HttpServer> StartMediaServer(std::string* error);

// A port on 127.0.0.1 that was free a moment ago (bound, then closed).
int ClosedPort();

}  // namespace test_media
