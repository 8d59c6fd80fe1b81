// Animated PNG, which GStreamer has no demuxer for: a type finder that tells
// an animated PNG (an acTL chunk before the image data) from a still one, and
// an element that takes the file's bytes and gives its frames as raw RGBA
// video on the animation's full canvas, each composited as the format says
// and stamped with its delay. A PNG without acTL is left to the still path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quartz {

// The element's factory name, and the type its sink takes.
constexpr const char* kApngVideoElement = "mtapngvideo";
constexpr const char* kApngCaps = "image/apng";
// Registers the type finder and the element with GStreamer (once per process).
void RegisterApngVideoElement();

// Whether the file at `path` begins an animated PNG (its first megabyte read).
bool FileIsApng(const char* path);

// The parsed animation, for the element and its tests.
struct ApngFrame {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    int64_t startNs = 0, durationNs = 0;
    uint8_t dispose = 0, blend = 0;
    // Where each of the frame's image data pieces lies in the file (an
    // fdAT's data without its sequence number).
    std::vector<std::pair<size_t, size_t>> data;
};
struct ApngAnimation {
    uint32_t width = 0, height = 0;
    uint8_t ihdrTail[5] = {};  // bit depth, colour type, compression, filter, interlace
    // The chunks every frame's picture shares (PLTE, tRNS, ...), whole.
    std::vector<std::pair<size_t, size_t>> shared;
    std::vector<ApngFrame> frames;
    int64_t durationNs = 0;
};

// Whether the bytes begin an animated PNG (acTL before the first IDAT).
bool LooksLikeApng(const uint8_t* data, size_t size);
// Reads the file's chunks: false if it is no animated PNG or no frame is
// whole. Damage after the first frame ends the animation there.
bool ParseApng(const std::vector<uint8_t>& file, ApngAnimation* out);
// Decodes frame `index` and composites it onto `canvas` (width*height*4,
// RGBA), `saved` holding what dispose PREVIOUS restores; `canvas` after the
// call is the frame's picture, and the frame's disposal is left pending in
// `pendingDispose` for the next call. False when the frame does not decode.
struct ApngCanvas {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> saved;
    int pendingDispose = -1;  // the last frame's dispose_op, -1 for none
    size_t last = 0;          // which frame that was
};
bool ComposeApngFrame(const std::vector<uint8_t>& file, const ApngAnimation& anim, size_t index,
                      ApngCanvas* canvas);

}  // namespace quartz
