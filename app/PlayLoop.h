// The commands that open media: `play` (the host's frame loop, headless or in
// a window), `open` (the same loop on a loaded project) and `info`.
#pragma once

#include <string>

#include "CommandLine.h"

namespace vantor {

// Each returns the process's exit status (ExitStatus).
int RunPlay(const PlayOptions& options);
int RunInfo(const PlayOptions& options);

// Turns MEDIA into what the channel opens (an absolute path for a file, the
// bundled clip when none is named); false with *error for a name the channel
// would have to cut.
bool ResolvePlayMedia(PlayOptions* options, std::string* error);

}  // namespace vantor
