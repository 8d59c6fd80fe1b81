// The two commands that open media: `play` (the host's frame loop, headless
// or in a window) and `info`.
#pragma once

#include "CommandLine.h"

namespace vantor {

// Each returns the process's exit status (ExitStatus).
int RunPlay(const PlayOptions& options);
int RunInfo(const PlayOptions& options);

}  // namespace vantor
