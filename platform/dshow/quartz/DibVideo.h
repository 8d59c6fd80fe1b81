// The uncompressed 16-bit DIB video of an AVI file (BI_RGB, 5 bits a
// colour: what a DirectShow AVI splitter hands on as RGB555), which
// GStreamer's AVI demuxer leaves as an unknown type without its format.
// The element here reads the stream's format from the file's own header
// and gives the frames as raw video, top row first.
#pragma once

namespace quartz {

// The element's factory name, for decodebin's factory list.
constexpr const char* kDibVideoElement = "mtdibvideo";
// Registers the element with GStreamer (once per process).
void RegisterDibVideoElement();

}  // namespace quartz
