// ProgramStreamSeek: seeks in an MPEG program stream that land on the frame
// asked for.
//
// GStreamer's program-stream demuxer seeks by the packs' clock references
// (SCR), as though each frame's time stamp were its pack's reference. A
// muxer sends a frame ahead of its time (ffmpeg by half a second), so the
// demuxer lands that much past the time asked for, on whatever frame is
// there, key frame or not: a seek to 0.4 s of a clip shows 1.4 s, and a
// loop's next pass begins half a second in. And the segment of a seek to
// the clip's start starts at 0 while its first frame is stamped later, so
// the picture waits that long at every seam.
//
// So the demuxer is asked for a time kSeekLeadNs before the one wanted, which
// puts it on a key frame before that time, and each segment it sends after
// that seek is set to start at the time wanted: the decoder decodes the
// frames before it (they are what the frame wanted is built on) and drops
// them, as an accurate seek does.
#pragma once

#include <atomic>
#include <cstdint>

typedef struct _GstElement GstElement;

namespace quartz {

struct ProgramStreamSeek {
    // How far before the time wanted the demuxer is sought: a muxer's lead
    // (0.5 s by ffmpeg, up to 0.7 s on DVDs) and a group of pictures.
    static constexpr int64_t kSeekLeadNs = 1500000000;
    // The stream time the last seek wants its segment to start at, -1: none
    // (the demuxer's own segment stands).
    std::atomic<int64_t> wantedStartNs{-1};
    std::atomic<bool> present{false};  // the pipeline demuxes a program stream

    // The stream time to ask the demuxer for, to land at start (ns).
    int64_t SeekTime(int64_t start) {
        wantedStartNs.store(start, std::memory_order_release);
        return start > kSeekLeadNs ? start - kSeekLeadNs : 0;
    }
};

// Moves the start of every TIME segment the demuxer's source pads send up to
// state->wantedStartNs (set from then on).
void WatchProgramStreamSeeks(GstElement* demuxer, ProgramStreamSeek* state);

}  // namespace quartz
