// stream_server FILE [BYTES_PER_SECOND]: serves FILE as a stream (see
// StreamServer.h) on 127.0.0.1, prints the port on a line of its own, and
// serves until its standard input closes, or for at most 5 minutes. For tests
// in other languages (the host application's end-to-end tests).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "StreamServer.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: stream_server FILE [BYTES_PER_SECOND]\n");
        return 2;
    }
    test_media::StreamServer::Options options;
    if (argc == 3) options.bytesPerSecond = std::strtoull(argv[2], nullptr, 10);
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
    return 0;
}
