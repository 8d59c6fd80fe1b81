// The video's nominal frame rate, which the module does not report and the
// host needs for its dropped-frames estimate and for `info`: asked of
// DirectShow, as the module itself would see it, by connecting the media's
// video to a renderer of the host's own that only records the media type it
// is given (the AvgTimePerFrame of its VIDEOINFOHEADER).
//
// Threads: host thread; the graph is built and released within the call.
#pragma once

#include <string>

namespace vantor {

// The nominal frames per second of the video of `media` (a file path or an
// URL, as the channel opens it), or 0.0 when it is not known: no video, a
// type without a frame duration, or the media does not open.
double ProbeVideoFrameRate(const std::string& media);

}  // namespace vantor
