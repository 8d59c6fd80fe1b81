// stream_server FILE [BYTES_PER_SECOND] [OPTION...]: serves FILE as a stream
// (see StreamServer.h) on 127.0.0.1, prints the port on a line of its own, and
// serves until its standard input closes, or for at most 5 minutes; then it
// says on its standard error how many connections it served. For tests in
// other languages (the host application's end-to-end tests).
//
// Options, the faults of StreamServer::Options:
//   --length | --chunked      the body's framing (default: until the close)
//   --ranges                  byte ranges served (implies --length)
//   --stall-after BYTES --stall-for MS [--stall-every]
//   --cut-after BYTES [--gone-after-cut]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StreamServer.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: stream_server FILE [BYTES_PER_SECOND] [--length|--chunked] [--ranges]\n"
                 "       [--stall-after BYTES --stall-for MS [--stall-every]]\n"
                 "       [--cut-after BYTES [--gone-after-cut]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    using Options = test_media::StreamServer::Options;
    Options options;
    int i = 2;
    if (i < argc && argv[i][0] != '-')
        options.bytesPerSecond = std::strtoull(argv[i++], nullptr, 10);
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--length") {
            options.framing = Options::Framing::Length;
        } else if (arg == "--chunked") {
            options.framing = Options::Framing::Chunked;
        } else if (arg == "--ranges") {
            options.ranges = true;
            options.framing = Options::Framing::Length;
        } else if (arg == "--stall-every") {
            options.stallEveryConnection = true;
        } else if (arg == "--gone-after-cut") {
            options.goneAfterCut = true;
        } else if (arg == "--stall-after" && hasValue) {
            options.stallAfterBytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--stall-for" && hasValue) {
            options.stallFor = std::chrono::milliseconds(std::strtoll(argv[++i], nullptr, 10));
        } else if (arg == "--cut-after" && hasValue) {
            options.cutAfterBytes = std::strtoull(argv[++i], nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (options.bytesPerSecond > 0)
        options.chunkBytes = std::max<size_t>(1, options.bytesPerSecond / 50);
    test_media::StreamServer server(argv[1], options);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "stream_server: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0) break;  // closed
        }
    }
    server.Stop();
    // What the test may check: how often the client connected, and the faults met.
    std::fprintf(stderr, "stream_server: connections %d, cuts %d, stalls %d, ranges %d\n",
                 server.Connections(), server.Cuts(), server.Stalls(), server.RangeRequests());
    return 0;
}
