/*
 * Runs nginx as a child process for URL tests and supplies loopback ports where nothing answers.
 * StartMediaServer builds a server over the test clips and calls Start, which makes a temporary
 * directory, takes a port from ClosedPort, writes a configuration for it, forks nginx and polls
 * until a connection succeeds. The child's pid is the state Start and Stop share: a positive value
 * means a child still to be reaped, and -1 means none. The destructor stops nginx before it
 * deletes the directory.
 */
#include "HttpServer.h"

#include "TestMedia.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace test_media {
namespace {

// Binds a TCP socket to 127.0.0.1 on a port the system chooses; the socket
// (listening when listen is set) and its port.
int BindLoopback(int* port, bool listenToo) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose, so getsockname must follow bind to learn the real number.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        (listenToo && ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Binds without listening and closes at once, so connections to the port are refused unless
// another process takes it. Returns 0 when no socket could be bound.
int ClosedPort() {
    int port = 0;
    const int fd = BindLoopback(&port, false);
    if (fd >= 0) ::close(fd);
    return port;
}

// Nothing here calls accept: clients connect through the kernel's backlog and then wait. On
// failure fd_ is -1, which ok() reports.
SilentServer::SilentServer() { fd_ = BindLoopback(&port_, true); }

SilentServer::~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
}

HttpServer::HttpServer(std::string root) : root_(std::move(root)) {}

HttpServer::HttpServer(std::string root, std::string certFile, std::string keyFile)
    : root_(std::move(root)), certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {}

HttpServer::~HttpServer() {
    Stop();
    // dir_ stays empty until Start has made the directory, so a server that was never started
    // deletes nothing.
    if (!dir_.empty()) {
        const std::string cmd = "rm -rf \"" + dir_ + "\"";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
}

std::string HttpServer::Url(const std::string& path) const {
    return (certFile_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
           std::to_string(port_) + "/" + path;
}

bool HttpServer::Start(std::string* error) {
    char tmpl[] = "/tmp/mt-nginx-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        *error = "mkdtemp failed";
        return false;
    }
    dir_ = tmpl;
    // The port is free when chosen; another process may take it before nginx
    // binds it, so a failed start is tried again on a new port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = ClosedPort();
        std::ofstream conf(dir_ + "/nginx.conf", std::ios::trunc);
        // With no daemon and no master process, the forked child is itself the nginx that serves,
        // so pid_ is the right process to signal and reap.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << dir_ << "/nginx.pid;\n"
             << "error_log " << dir_ << "/error.log warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  access_log off;\n"
             << "  client_body_temp_path " << dir_ << "/body;\n"
             << "  proxy_temp_path " << dir_ << "/proxy;\n"
             << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n"
             << "  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
             << "  scgi_temp_path " << dir_ << "/scgi;\n"
             << "  types { video/mp4 mp4; audio/mp4 m4a; video/webm webm;"
             << " video/x-matroska mkv; video/x-msvideo avi; }\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << (certFile_.empty() ? "" : " ssl")
             << ";\n";
        if (!certFile_.empty())
            conf << "    ssl_certificate " << certFile_ << ";\n    ssl_certificate_key " << keyFile_
                 << ";\n";
        conf << "    root " << root_
             << ";\n"
             // The same files from a server that refuses byte ranges.
             << "    location /no-ranges/ { alias " << root_ << "/; max_ranges 0; }\n"
             << "  }\n}\n";
        // Flushes the file to disk before the fork, since nginx reads it as soon as it runs.
        conf.close();

        pid_ = ::fork();
        // Only the child runs this block. If nginx cannot be executed, _exit ends the child
        // without running the parent's exit handlers or flushing its copied stdio buffers, and the
        // parent sees an early exit.
        if (pid_ == 0) {
            const std::string conf = dir_ + "/nginx.conf";
            const std::string log = dir_ + "/error.log";
            ::execlp("nginx", "nginx", "-p", dir_.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            *error = "fork failed";
            return false;
        }
        // Bounded: at most 5 s for nginx to listen.
        for (int i = 0; i < 100; ++i) {
            if (CanConnect(port_)) return true;
            int status = 0;
            // nginx ended before it listened, for example because the port was taken. waitpid has
            // reaped it, so pid_ is cleared and the Stop below sends no signal to a pid that may
            // be reused.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Ends an nginx that is still running but did not accept within the 5 s, before the next
        // attempt overwrites its configuration.
        Stop();
    }
    std::ifstream log(dir_ + "/error.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    *error = "nginx did not start: " + text;
    return false;
}

// Asks with SIGTERM, polls 100 times at 50 ms, about 5 s, then uses SIGKILL and a blocking wait.
// Calling it again, or before Start, does nothing.
void HttpServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::unique_ptr<HttpServer> StartMediaServer(std::string* error) {
    auto server = std::make_unique<HttpServer>(MediaDirectory());
    if (!server->Start(error)) return nullptr;
    return server;
}

}  // namespace test_media
