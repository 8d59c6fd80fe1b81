// FrameConverter: one decoded GStreamer frame -> the 24-bit RGB bitmap that
// DirectShow decoders deliver: bytes blue, green, red, rows padded to 4 bytes,
// bottom row first. libyuv does the conversion and the flip in one pass (a
// negative height), with the frame's own matrix (BT.601, BT.709, BT.2020) and
// range (limited or full). Formats outside the list go through videoconvert
// first (see MediaPipeline); that is the only place where videoconvert runs.
//
// Threads: one converter per delivery thread; no shared state.
#pragma once

#include <cstdint>
#include <vector>

typedef struct _GstCaps GstCaps;
typedef struct _GstVideoFrame GstVideoFrame;
typedef struct _GstVideoInfo GstVideoInfo;

namespace quartz {

class FrameConverter {
public:
    // Whether Convert takes frames of this GstVideoFormat.
    static bool IsSupported(int gstVideoFormat);
    // video/x-raw in every supported format (reference for the caller).
    static GstCaps* AcceptedCaps();
    // Bytes of one output row: width x 3, padded to 4.
    static int RowBytes(int width) { return (width * 3 + 3) & ~3; }

    // Converts the mapped frame into dst (RowBytes(width) x height bytes).
    // False when the format is not supported.
    bool Convert(const GstVideoFrame& frame, uint8_t* dst);

private:
    std::vector<uint8_t> scratch_;  // planar 4:2:2 for YUY2 / UYVY
};

}  // namespace quartz
