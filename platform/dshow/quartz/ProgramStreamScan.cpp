#include "ProgramStreamScan.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace quartz {
namespace {

constexpr uint64_t kStampWrap = uint64_t{1} << 33;  // the stamps count modulo 2^33
// How much of the file's head and tail is read.
constexpr size_t kStretch = 1 << 20;

uint64_t ReadStamp(const uint8_t* p) {
    return (static_cast<uint64_t>((p[0] >> 1) & 0x07) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) |
           (static_cast<uint64_t>(p[4]) >> 1);
}

// The stamp in a video packet's header (the packet's bytes after its
// length field); false when it has none or the header is cut.
bool PacketStamp(const uint8_t* p, size_t size, uint64_t* stamp) {
    if (size >= 3 && (p[0] & 0xC0) == 0x80) {
        // MPEG-2: flags, then the header's length, then the stamp.
        if ((p[1] & 0x80) == 0 || size < 8) return false;
        if ((p[3] & 0x21) != 0x21) return false;  // '001x' ... marker bit
        *stamp = ReadStamp(p + 3);
        return true;
    }
    // MPEG-1: stuffing, the optional buffer size, then the stamps' flags.
    size_t i = 0;
    while (i < size && i < 16 && p[i] == 0xFF) ++i;
    if (i + 2 <= size && (p[i] & 0xC0) == 0x40) i += 2;
    if (i + 5 > size || (p[i] & 0xE0) != 0x20 || (p[i] & 0x01) == 0) return false;
    *stamp = ReadStamp(p + i);
    return true;
}

void Note(ProgramStreamStamps* s, uint64_t stamp, std::vector<uint64_t>* seen) {
    if (!s->found) {
        s->found = true;
        s->first = s->lowest = s->highest = stamp;
    } else {
        s->lowest = std::min(s->lowest, stamp);
        s->highest = std::max(s->highest, stamp);
    }
    seen->push_back(stamp);
}

// A frame's length: the smallest positive step between two stamps once in
// order (frames reordered for B-frames come in steps of several frames).
void NoteSmallestStep(ProgramStreamStamps* s, std::vector<uint64_t>* seen) {
    std::sort(seen->begin(), seen->end());
    for (size_t i = 1; i < seen->size(); ++i) {
        const uint64_t step = (*seen)[i] - (*seen)[i - 1];
        if (step > 0 && (s->smallestStep == 0 || step < s->smallestStep)) s->smallestStep = step;
    }
}

}  // namespace

ProgramStreamStamps ScanProgramStream(const uint8_t* data, size_t size) {
    ProgramStreamStamps stamps;
    std::vector<uint64_t> seen;
    // The first pack header: where the packets can be read from.
    size_t at = 0;
    while (at + 4 <= size &&
           !(data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xBA))
        ++at;
    while (at + 6 <= size) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) {
            // Lost step (damage): on to the next start code.
            ++at;
            continue;
        }
        const uint8_t code = data[at + 3];
        if (code == 0xBA) {
            if (at + 5 > size) break;
            if ((data[at + 4] & 0xC0) == 0x40) {  // MPEG-2 pack header, then its stuffing
                if (at + 14 > size) break;
                at += 14 + (data[at + 13] & 0x07);
            } else {
                stamps.mpeg1 = true;
                at += 12;  // MPEG-1 pack header
            }
            continue;
        }
        if (code == 0xB9) break;  // end of the program stream
        if (code < 0xBB) {
            ++at;
            continue;
        }
        const size_t length = (static_cast<size_t>(data[at + 4]) << 8) | data[at + 5];
        const size_t body = at + 6;
        if (code >= 0xE0 && code <= 0xEF) {
            uint64_t stamp = 0;
            if (PacketStamp(data + body, std::min(length, size - body), &stamp))
                Note(&stamps, stamp, &seen);
        }
        at = body + length;
    }
    NoteSmallestStep(&stamps, &seen);
    return stamps;
}

namespace {

// The video's length from the stamps of a file's head and tail, each read
// by scan; false when the file cannot be read or holds no stamped video.
template <typename Scan>
bool VideoLength(const std::string& path, Scan scan, int64_t* ns, bool* mpeg1) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    if (fileSize <= 0) return false;
    const auto read = [&](std::streamoff from, size_t count, std::vector<uint8_t>* out) {
        out->resize(count);
        file.clear();
        file.seekg(from);
        file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(count));
        out->resize(static_cast<size_t>(std::max<std::streamsize>(0, file.gcount())));
    };
    const size_t headSize = static_cast<size_t>(std::min<std::streamoff>(fileSize, kStretch));
    std::vector<uint8_t> head;
    read(0, headSize, &head);
    const ProgramStreamStamps start = scan(head.data(), head.size());
    if (!start.found) return false;
    ProgramStreamStamps end = start;
    if (fileSize > static_cast<std::streamoff>(kStretch)) {
        std::vector<uint8_t> tail;
        read(fileSize - static_cast<std::streamoff>(kStretch), kStretch, &tail);
        end = scan(tail.data(), tail.size());
        if (!end.found) return false;
    }
    uint64_t first = start.lowest;
    uint64_t last = end.highest;
    // A stream whose stamps wrapped between its head and its tail.
    if (last < first) last += kStampWrap;
    const uint64_t frame = end.smallestStep ? end.smallestStep : start.smallestStep;
    const uint64_t span = last - first + frame;
    if (span == 0 || span >= kStampWrap) return false;
    *ns = static_cast<int64_t>(span * 100000 / 9);  // 90 kHz to ns
    *mpeg1 = start.mpeg1;
    return true;
}

constexpr size_t kPacket = 188;

}  // namespace

bool ProgramStreamVideoLength(const std::string& path, int64_t* ns, bool* mpeg1) {
    return VideoLength(path, &ScanProgramStream, ns, mpeg1);
}

ProgramStreamStamps ScanTransportStream(const uint8_t* data, size_t size) {
    ProgramStreamStamps stamps;
    std::vector<uint64_t> seen;
    // The first packet: a sync byte followed by the next one's.
    size_t at = 0;
    while (at + kPacket < size && !(data[at] == 0x47 && data[at + kPacket] == 0x47)) ++at;
    int videoPid = -1;  // the first video stream's, once its first header is seen
    for (; at + kPacket <= size; at += kPacket) {
        const uint8_t* p = data + at;
        if (p[0] != 0x47) {
            // Lost step (damage): on to the next sync byte.
            at -= kPacket - 1;
            continue;
        }
        if ((p[1] & 0x40) == 0) continue;  // no unit starts in this packet
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (videoPid >= 0 && pid != videoPid) continue;
        const int control = (p[3] >> 4) & 0x03;
        if ((control & 0x01) == 0) continue;  // no payload
        size_t payload = 4;
        if (control == 0x03) payload += 1 + static_cast<size_t>(p[4]);
        if (payload + 9 > kPacket) continue;
        const uint8_t* pes = p + payload;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xE0 || pes[3] > 0xEF) continue;
        uint64_t stamp = 0;
        if (!PacketStamp(pes + 6, kPacket - payload - 6, &stamp)) continue;
        videoPid = pid;
        Note(&stamps, stamp, &seen);
    }
    NoteSmallestStep(&stamps, &seen);
    return stamps;
}

bool TransportStreamVideoLength(const std::string& path, int64_t* ns) {
    bool mpeg1 = false;
    return VideoLength(path, &ScanTransportStream, ns, &mpeg1);
}

}  // namespace quartz
