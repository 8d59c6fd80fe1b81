// The turn a video file asks for when it is shown (a phone's portrait video
// is stored sideways with a display matrix), read from the file's own track
// header. Neither platform's splitters apply it, so the module shows the
// picture as stored; the host only reports it.
#pragma once

#include <optional>
#include <string>

namespace vantor {

// The clockwise turn in degrees (90, 180 or 270) that the first video track
// of an MP4 or QuickTime file asks for; nothing for another kind of file, a
// track with no turn, a matrix that is no quarter turn, or a file that
// cannot be read.
std::optional<int> ReadDisplayRotation(const std::string& path);

}  // namespace vantor
