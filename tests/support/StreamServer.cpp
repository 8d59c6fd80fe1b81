#include "StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace test_media {
namespace {

using Clock = std::chrono::steady_clock;

// Waits at most ms for fd to become ready for `events`; false on time-out or
// error.
bool WaitReady(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

}  // namespace

StreamServer::StreamServer(std::string filePath) : StreamServer(std::move(filePath), Options{}) {}

StreamServer::StreamServer(std::string filePath, Options options)
    : path_(std::move(filePath)), options_(std::move(options)) {
    if (options_.chunkBytes == 0) options_.chunkBytes = 16 * 1024;
    cutAfterBytes_ = options_.cutAfterBytes;
}

StreamServer::~StreamServer() { Stop(); }

std::string StreamServer::Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

bool StreamServer::Start(std::string* error, int port) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path_;
        return false;
    }
    body_.assign(std::istreambuf_iterator<char>(in), {});

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = "socket failed";
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));  // 0: the system chooses
    {
        // A server that comes back takes the port again while the
        // connections of the one before may still be closing.
        const int on = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        *error = "cannot listen on 127.0.0.1";
        return false;
    }
    port_ = ntohs(addr.sin_port);
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void StreamServer::Stop() {
    stopping_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    std::vector<std::thread> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes connections blocked in a send or a receive; each closes its
        // own descriptor.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        clients.swap(clients_);
    }
    for (std::thread& t : clients) t.join();
}

void StreamServer::AcceptLoop() {
    // Polls so that Stop is seen within 50 ms.
    while (!stopping_) {
        if (!WaitReady(listenFd_, POLLIN, 50)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (refusing_ || (options_.goneAfterCut && cuts_.load() > 0)) {
            // Gone: every connection ends at once, without an answer.
            ::close(fd);
            continue;
        }
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        clients_.emplace_back([this, fd] { Serve(fd); });
    }
}

size_t StreamServer::RangeStart(const std::string& request) {
    // Header names are case-insensitive; only "bytes=N-" (what a player
    // asks to resume or seek) is understood.
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("\r\nrange:");
    if (at == std::string::npos) return 0;
    const size_t eq = lower.find("bytes=", at);
    const size_t eol = lower.find("\r\n", at + 2);
    if (eq == std::string::npos || eq > eol) return 0;
    return static_cast<size_t>(std::strtoull(lower.c_str() + eq + 6, nullptr, 10));
}

void StreamServer::Serve(int fd) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + options_.connectionLimit;
    auto remainingMs = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 100)));
    };

    // The request: read up to the blank line (at most 16 KB), never longer
    // than the connection's time limit. Its path and headers do not matter.
    std::string request;
    bool complete = false;
    while (!stopping_ && Clock::now() < deadline && request.size() < 16 * 1024) {
        if (!WaitReady(fd, POLLIN, remainingMs())) continue;
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        if (request.find("\r\n\r\n") != std::string::npos) {
            complete = true;
            break;
        }
    }

    if (complete && holding_) {
        // Unanswered until released, the client gives up or the server stops.
        ++held_;
        bool gone = false;
        while (!stopping_ && holding_ && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char byte;
                if (::recv(fd, &byte, 1, MSG_PEEK) <= 0) {
                    gone = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        --held_;
        complete = !gone;
    }
    if (complete) {
        using Framing = Options::Framing;
        const Framing framing = options_.framing;
        const size_t size = body_.size();
        // A range is served only by a server that serves ranges; a range
        // past the end is refused as a file server refuses it.
        size_t offset = options_.ranges ? RangeStart(request) : 0;
        lastRangeStart_ = offset;
        if (offset > 0) ++rangeRequests_;
        const bool unsatisfiable = offset > 0 && offset >= size;
        if (unsatisfiable) offset = size;
        std::string head = framing == Framing::UntilClose && !options_.ranges
                               ? "HTTP/1.0 200 OK\r\n"
                           : unsatisfiable ? "HTTP/1.1 416 Range Not Satisfiable\r\n"
                           : offset > 0    ? "HTTP/1.1 206 Partial Content\r\n"
                                           : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: " + options_.contentType + "\r\n";
        if (options_.ranges) head += "Accept-Ranges: bytes\r\n";
        if (offset > 0 && !unsatisfiable)
            head += "Content-Range: bytes " + std::to_string(offset) + "-" +
                    std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        if (framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
        if (framing == Framing::Length || unsatisfiable)
            head += "Content-Length: " + std::to_string(size - offset) + "\r\n";
        head += "Connection: close\r\n\r\n";
        const bool isHead = request.compare(0, 5, "HEAD ") == 0 || unsatisfiable;
        // The cut and the stall are at bytes of the file: a connection that
        // resumes past them does not meet them.
        const size_t cutAfter = cutAfterBytes_.load();
        const bool cut = cutAfter > offset && (!options_.cutOnce || !cutOnce_.exchange(true));
        const size_t bodyEnd = cut ? std::min(cutAfter, size) : size;
        const size_t stallAt = options_.stallAfterBytes;
        bool stallDue = stallAt > offset && options_.stallFor.count() > 0;
        // What goes on the wire: the header, then the body in slices (each
        // a chunk of its own when chunked), then what ends it.
        std::string pending = head;
        size_t sent = offset;  // of the file
        bool ended = isHead;
        Clock::time_point paceStart = start;
        while (!stopping_ && Clock::now() < deadline) {
            if (pending.empty()) {
                if (ended) break;
                if (stallDue && sent >= stallAt) {
                    stallDue = false;
                    // Once for the server, unless every connection stalls.
                    if (options_.stallEveryConnection || !stalledOnce_.exchange(true)) {
                        ++stalls_;
                        const auto until = Clock::now() + options_.stallFor;
                        while (!stopping_ && Clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        // The pace goes on from here, not making up for the stall.
                        paceStart += options_.stallFor;
                    }
                    continue;
                }
                if (sent >= bodyEnd) {
                    ended = true;
                    if (cut) {
                        if (framing == Framing::Chunked && options_.cutInsideChunk)
                            pending = "1000\r\n" + body_.substr(sent, 16);  // 16 of 4096 bytes
                        else
                            continue;
                    } else if (framing == Framing::Chunked) {
                        pending = "0\r\n\r\n";  // the last chunk
                    } else {
                        continue;
                    }
                } else {
                    size_t slice = std::min(options_.chunkBytes, bodyEnd - sent);
                    if (stallDue && sent < stallAt) slice = std::min(slice, stallAt - sent);
                    if (options_.bytesPerSecond > 0) {
                        // Not before the time at which the stream reaches this byte.
                        const auto due =
                            paceStart + std::chrono::microseconds(
                                            static_cast<long long>(sent - offset) * 1000000 /
                                            static_cast<long long>(options_.bytesPerSecond));
                        if (Clock::now() < due) {
                            std::this_thread::sleep_for(std::min<Clock::duration>(
                                due - Clock::now(), std::chrono::milliseconds(50)));
                            continue;
                        }
                    }
                    if (framing == Framing::Chunked) {
                        char size16[32];
                        std::snprintf(size16, sizeof size16, "%zx\r\n", slice);
                        pending = size16 + body_.substr(sent, slice) + "\r\n";
                    } else {
                        pending = body_.substr(sent, slice);
                    }
                    sent += slice;
                }
            }
            if (!WaitReady(fd, POLLOUT, remainingMs())) continue;
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n <= 0) break;  // the client went away
            pending.erase(0, static_cast<size_t>(n));
        }
        if (ended && cut && pending.empty()) ++cuts_;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
}

}  // namespace test_media
