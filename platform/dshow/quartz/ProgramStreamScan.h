// ProgramStreamScan: the length of an MPEG program stream's video from the
// presentation time stamps of its packets, read straight from the file.
//
// GStreamer's program-stream demuxer finds its duration by reading the
// file's tail backwards for a time stamp, a scan that knows only MPEG-2's
// packet headers: an MPEG-1 system stream has no duration there, and a
// player without one cannot show its length, loop it at its end or seek by
// fraction. This scan reads the packets forward, from the file's head and
// from a pack header near its tail, in both forms (ISO 11172-1 and
// 13818-1), and measures the span of the video's time stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quartz {

// The video's presentation time stamps (90 kHz) in a stretch of a program
// stream, read packet by packet from its first pack header.
struct ProgramStreamStamps {
    bool found = false;
    uint64_t first = 0;  // of the first video packet that has one
    uint64_t lowest = 0;
    uint64_t highest = 0;
    // The smallest positive step between two stamps in time order: a
    // frame's length, what the last frame lasts beyond its stamp.
    uint64_t smallestStep = 0;
    // The pack headers are MPEG-1's (ISO 11172-1).
    bool mpeg1 = false;
};
ProgramStreamStamps ScanProgramStream(const uint8_t* data, size_t size);

// The video's length in ns in a program-stream file: from its lowest stamp
// to the end of its last frame. False when the file cannot be read or holds
// no stamped video. Reads at most a few MB, whatever the file's size.
// mpeg1: whether the stream is an MPEG-1 system stream.
bool ProgramStreamVideoLength(const std::string& path, int64_t* ns, bool* mpeg1);

// The same for an MPEG transport stream of 188-byte packets: the stamps of
// the first video stream's packets (by their PES headers). GStreamer's
// transport-stream demuxer finds a duration only from enough clock
// references: a short clip of little data has none, and then cannot seek.
ProgramStreamStamps ScanTransportStream(const uint8_t* data, size_t size);
bool TransportStreamVideoLength(const std::string& path, int64_t* ns);

}  // namespace quartz
