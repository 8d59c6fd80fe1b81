// ContinuityRepair: keeps an MPEG transport stream's continuity counters in
// step before the demuxer reads them.
//
// GStreamer's transport-stream demuxer throws away the whole packet of
// elementary stream (a frame, for video) in which a counter does not follow
// the one before, and in a damaged file the counters are as damaged as any
// other byte: at 1 % of the bytes damaged nearly every frame has a bad one,
// the first frame (with the stream's parameter sets) is lost and nothing
// after it decodes, though the frames' own data is mostly sound. Here each
// counter is set to follow the one before on its stream, so that the frames
// reach the decoder with what damage they carry and the decoder shows what
// it can, as a player built on libavformat does. A jump in the reading (a
// seek, the demuxer's scans for time stamps) starts the counting afresh.
//
// Only 188-byte packets read with their byte offsets (a file) are touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include <atomic>

typedef struct _GstElement GstElement;

namespace quartz {

struct ContinuityState {
    // -1: not yet known, 0: the stream is not one this can follow, 1: it is.
    int mode = -1;
    uint64_t nextOffset = 0;  // where the next read follows on
    int16_t last[8192] = {};  // each stream's last counter + 1, 0: none yet
};

// Sets the counters of the packets in data (read at offset) to follow on,
// in place; how many it changed.
size_t RepairContinuity(ContinuityState* state, uint8_t* data, size_t size, uint64_t offset);

// Repairs every buffer that reaches the demuxer's sink pad; *damaged is set
// when a counter had to change.
void WatchContinuity(GstElement* demuxer, std::atomic<bool>* damaged);

}  // namespace quartz
