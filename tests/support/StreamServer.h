// StreamServer: an HTTP server for tests of media served as a stream. It
// serves one file at every path, the way a live or streaming server does:
// HTTP/1.0, no Content-Length, no Range support (a Range header is ignored and
// the whole file comes back with 200), the end of the body being the close of
// the connection. A client can therefore learn neither the length of the
// media nor seek in it through byte ranges.
//
// It listens on 127.0.0.1 on a port the system chooses. Every connection is
// served on a thread of its own; Stop (and the destructor) closes the
// listening socket and every connection and joins the threads, bounded by the
// pacing of at most one chunk. A connection is served for at most
// Options::connectionLimit.
//
// Pacing: Options::bytesPerSecond other than 0 sends the body at that rate
// (in chunks of Options::chunkBytes), so that a stream arrives as a live one
// would; 0 sends as fast as the client reads.
//
// Framing (Options::framing): by default the body ends with the close of the
// connection (HTTP/1.0, as above); Chunked answers HTTP/1.1 with
// "Transfer-Encoding: chunked", one chunk per slice and the last chunk at the
// end; Length answers HTTP/1.1 with the file's Content-Length. A server that
// drops its clients is Options::cutAfterBytes: every connection is closed
// once that much of the body has gone out (between two chunks, or inside one
// with cutInsideChunk), without the end that the framing marks; with
// goneAfterCut it answers no connection after that.
//
// Faults, for the tests of a network that misbehaves:
//   - stallAfterBytes / stallFor: once that much of the file has gone out on
//     a connection, the server sends nothing more for stallFor, then goes on
//     (the first connection that gets there only, or every one with
//     stallEveryConnection);
//   - ranges: it serves byte ranges as a file server does (HTTP/1.1,
//     "Accept-Ranges: bytes", a Range of "bytes=N-" answered 206 from N with
//     its Content-Range and length); the stall and the cut count file bytes,
//     so a connection that resumes past them does not meet them again;
//   - SetRefusing: connections are closed as they come, unanswered (a server
//     that is down but whose port is open); Stop and Start on the same port
//     is a server that goes away and comes back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace test_media {

class StreamServer {
public:
    struct Options {
        std::string contentType = "application/octet-stream";
        size_t bytesPerSecond = 0;  // 0: no pacing
        size_t chunkBytes = 16 * 1024;
        std::chrono::milliseconds connectionLimit{30000};
        enum class Framing { UntilClose, Chunked, Length } framing = Framing::UntilClose;
        size_t cutAfterBytes = 0;  // 0: the whole body
        bool cutInsideChunk = false;
        // After the first cut, connections are closed as soon as they come:
        // a server that has gone away.
        bool goneAfterCut = false;
        // Only the first connection that gets there is cut.
        bool cutOnce = false;
        size_t stallAfterBytes = 0;  // 0: no stall
        std::chrono::milliseconds stallFor{0};
        bool stallEveryConnection = false;
        bool ranges = false;  // byte ranges served (with Framing::Length)

        // A clip of `fileBytes` bytes that plays for `seconds`, sent at its
        // own pace in slices of 20 ms, as a live server sends it.
        static Options Paced(size_t fileBytes, double seconds,
                             std::string type = "application/octet-stream") {
            Options options;
            options.contentType = std::move(type);
            options.bytesPerSecond = static_cast<size_t>(static_cast<double>(fileBytes) / seconds);
            options.chunkBytes = options.bytesPerSecond / 50 > 0 ? options.bytesPerSecond / 50 : 1;
            return options;
        }
    };

    explicit StreamServer(std::string filePath);
    StreamServer(std::string filePath, Options options);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Reads the file and starts listening, on `port` when it is not 0 (a
    // server that comes back where it was). False with a reason when it
    // cannot.
    bool Start(std::string* error, int port = 0);
    void Stop();
    int Port() const { return port_; }
    // http://127.0.0.1:<port>/<name>
    std::string Url(const std::string& name = "stream") const;
    // Connections accepted so far.
    int Connections() const { return connections_.load(); }
    // Connections cut short (Options::cutAfterBytes) so far.
    int Cuts() const { return cuts_.load(); }
    // From now on (until SetHolding(false)) a new connection's request is
    // read and left unanswered, the connection open: a server that accepts
    // and does not answer. Released connections are served as any other.
    void SetHolding(bool holding) { holding_ = holding; }
    // Connections held unanswered right now (a client that gives up and
    // closes one is no longer counted).
    int Held() const { return held_.load(); }
    // Cuts connections after this much of the body from now on (0: never).
    void SetCutAfterBytes(size_t bytes) { cutAfterBytes_ = bytes; }
    // From now on (until SetRefusing(false)) every connection is closed at
    // once, unanswered.
    void SetRefusing(bool refusing) { refusing_ = refusing; }
    // Stalls so far (Options::stallAfterBytes), and requests that asked for a
    // range starting after the first byte.
    int Stalls() const { return stalls_.load(); }
    int RangeRequests() const { return rangeRequests_.load(); }
    // The first byte asked for by the newest request (0 without a Range).
    size_t LastRangeStart() const { return lastRangeStart_.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);
    // The first byte a request asks for ("Range: bytes=N-"), 0 without one.
    static size_t RangeStart(const std::string& request);

    std::string path_;
    Options options_;
    std::string body_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> cuts_{0};
    std::atomic<bool> holding_{false};
    std::atomic<int> held_{0};
    std::atomic<size_t> cutAfterBytes_{0};
    std::atomic<bool> refusing_{false};
    std::atomic<int> stalls_{0};
    std::atomic<bool> stalledOnce_{false};
    std::atomic<bool> cutOnce_{false};
    std::atomic<int> rangeRequests_{0};
    std::atomic<size_t> lastRangeStart_{0};
    std::thread acceptThread_;
    std::mutex mutex_;  // guards clients_ and openFds_
    std::vector<std::thread> clients_;
    std::vector<int> openFds_;
};

}  // namespace test_media
