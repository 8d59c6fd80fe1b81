// The machine's video-capture devices as the module sees them: the system
// device enumerator's video-input category, in its order, so that entry N is
// the device that `device:N` opens. A device whose friendly name cannot be
// read keeps its place (no name).
//
// Also `vantor devices`, and the --virtual-cameras option of play and
// devices, which sets up virtual cameras (the platform's test pictures)
// through VANTOR_VIRTUAL_CAMERAS before anything of the platform starts.
//
// Threads: the host's thread; COM is initialised on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace vantor {

// The devices in enumeration order; an empty list when there is none.
// False with *error when the enumerator cannot be created.
bool ListCaptureDevices(std::vector<std::optional<std::string>>* devices, std::string* error);

// Makes the platform add options.virtualCameras virtual cameras (when given).
// Must run before the module or the platform is first used.
void ApplyVirtualCameras(const PlayOptions& options);

// Checks that device:N names a device; false with *error (naming how many
// devices there are) when it does not.
bool CheckCaptureIndex(int index, std::string* error);

// `vantor devices`: one line per device, "  N  name", or a line saying that
// there is none. Returns the exit status.
int RunDevices(const PlayOptions& options);

}  // namespace vantor
