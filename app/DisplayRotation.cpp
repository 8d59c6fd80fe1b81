#include "DisplayRotation.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace vantor {
namespace {

// The movie box is read whole; one larger than this is not looked into.
constexpr uint64_t kMaxMovieBox = 64ull << 20;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

struct Box {
    uint32_t type = 0;
    size_t body = 0;  // offset of the body in the buffer
    size_t end = 0;   // offset just past the box
};

constexpr uint32_t Tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// The boxes of data[from, to), each checked to lie inside it.
std::vector<Box> Children(const std::vector<uint8_t>& data, size_t from, size_t to) {
    std::vector<Box> boxes;
    size_t at = from;
    while (to - at >= 8) {
        uint64_t size = Be32(&data[at]);
        size_t header = 8;
        if (size == 1) {
            if (to - at < 16) break;
            size = Be64(&data[at + 8]);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) break;
        boxes.push_back({Be32(&data[at + 4]), at + header, at + static_cast<size_t>(size)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

std::optional<Box> Find(const std::vector<Box>& boxes, uint32_t type) {
    for (const Box& b : boxes)
        if (b.type == type) return b;
    return std::nullopt;
}

// The movie box of the file, read whole; empty when there is none.
std::vector<uint8_t> ReadMovieBox(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    uint8_t header[16];
    uint64_t at = 0;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(header), 8)) return {};
        uint64_t size = Be32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) return {};
            size = Be64(header + 8);
            headerSize = 16;
        }
        if (size == 0 || size < headerSize) return {};  // to the end of the file, or broken
        if (Be32(header + 4) == Tag("moov")) {
            if (size > kMaxMovieBox) return {};
            std::vector<uint8_t> box(static_cast<size_t>(size - headerSize));
            in.seekg(static_cast<std::streamoff>(at + headerSize));
            if (!in.read(reinterpret_cast<char*>(box.data()),
                         static_cast<std::streamsize>(box.size())))
                return {};
            return box;
        }
        at += size;
    }
    return {};
}

// Whether the track's media is video (its handler says "vide").
bool IsVideoTrack(const std::vector<uint8_t>& data, const Box& trak) {
    const std::optional<Box> mdia = Find(Children(data, trak.body, trak.end), Tag("mdia"));
    if (!mdia) return false;
    const std::optional<Box> hdlr = Find(Children(data, mdia->body, mdia->end), Tag("hdlr"));
    // version and flags, pre_defined, then the handler type
    return hdlr && hdlr->end - hdlr->body >= 12 && Be32(&data[hdlr->body + 8]) == Tag("vide");
}

// The clockwise quarter turn of a track header's matrix, 0 for none, -1
// for a matrix that is no quarter turn.
int TurnOfTrackHeader(const std::vector<uint8_t>& data, const Box& tkhd) {
    const size_t length = tkhd.end - tkhd.body;
    if (length < 4) return -1;
    const int version = data[tkhd.body];
    // version/flags, times, track id, reserved, duration, reserved, layer,
    // alternate group, volume, reserved: then the matrix.
    const size_t matrixAt =
        tkhd.body + (version == 1 ? 4 + 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4 + 4) + 8 + 8;
    if (matrixAt + 36 > tkhd.end) return -1;
    const auto fixed = [&](int i) { return static_cast<int32_t>(Be32(&data[matrixAt + 4 * i])); };
    const int32_t a = fixed(0), b = fixed(1), c = fixed(3), d = fixed(4);
    constexpr int32_t one = 0x10000;
    if (a == one && b == 0 && c == 0 && d == one) return 0;
    if (a == 0 && b == one && c == -one && d == 0) return 90;
    if (a == -one && b == 0 && c == 0 && d == -one) return 180;
    if (a == 0 && b == -one && c == one && d == 0) return 270;
    return -1;
}

}  // namespace

std::optional<int> ReadDisplayRotation(const std::string& path) {
    const std::vector<uint8_t> movie = ReadMovieBox(path);
    if (movie.empty()) return std::nullopt;
    for (const Box& trak : Children(movie, 0, movie.size())) {
        if (trak.type != Tag("trak") || !IsVideoTrack(movie, trak)) continue;
        const std::optional<Box> tkhd = Find(Children(movie, trak.body, trak.end), Tag("tkhd"));
        if (!tkhd) return std::nullopt;
        const int turn = TurnOfTrackHeader(movie, *tkhd);
        if (turn <= 0) return std::nullopt;
        return turn;
    }
    return std::nullopt;
}

}  // namespace vantor
