// ByteStreamRepair: keeps a damaged byte in an H.264 byte stream from ending
// the whole stream.
//
// An end-of-sequence or end-of-stream unit (NAL types 10 and 11) is one byte
// long, and GStreamer's H.264 parser expects the next start code right after
// it: when a damaged unit header reads as one of these in the middle of a
// frame, the parser finds no start code there and fails the stream ("No
// H.264 NAL unit found"), though all that is lost is that unit. Such a unit
// is marked unspecified (type 0) before the parser reads it, so that it is
// passed over as the damaged unit it is.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _GstElement GstElement;

namespace quartz {

// Marks, in place, every end-of-sequence or end-of-stream unit of a byte
// stream that is not followed by a start code or the data's end; how many.
size_t RepairEndUnits(uint8_t* data, size_t size);

// Repairs every buffer of a byte stream that reaches the parser's sink pad.
void WatchByteStream(GstElement* parser);

}  // namespace quartz
