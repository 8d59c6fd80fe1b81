// Asks GStreamer what a file or URL holds, apart from the module: the video's
// nominal frame rate, which the module does not report and the dropped-frames
// estimate needs.
#pragma once

#include <string>

namespace vantor {

// The nominal frames per second of the first video stream of `media` (a file
// path or an URL), or 0.0 when it is not known (no video stream, a variable
// rate, the media cannot be read within the time-out).
double ProbeVideoFrameRate(const std::string& media, bool isUrl);

}  // namespace vantor
