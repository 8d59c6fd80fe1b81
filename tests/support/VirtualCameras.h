// VirtualCameras: the virtual cameras of the graph manager's library for the
// life of one test. The constructor removes every camera there was (those of
// VANTOR_VIRTUAL_CAMERAS too) and adds one per entry, in order; a missing
// name (std::nullopt) makes a camera whose friendly name cannot be read. The
// destructor removes them all. Tests that use it link quartz.
#pragma once

#include <windows.h>
#include <standin/quartz_standin.h>

#include <optional>
#include <string>
#include <vector>

class VirtualCameras {
public:
    explicit VirtualCameras(const std::vector<std::optional<std::string>>& names) {
        StandInRemoveAllVirtualCameras();
        for (const auto& name : names)
            numbers_.push_back(StandInAddVirtualCamera(name ? name->c_str() : nullptr));
    }
    ~VirtualCameras() { StandInRemoveAllVirtualCameras(); }
    VirtualCameras(const VirtualCameras&) = delete;
    VirtualCameras& operator=(const VirtualCameras&) = delete;

    // The number of the i-th camera made here (drawn in its picture).
    int Number(size_t i) const { return numbers_.at(i); }
    bool Remove(size_t i) { return StandInRemoveVirtualCamera(numbers_.at(i)) != FALSE; }
    bool EndStream(size_t i) { return StandInEndVirtualCameraStream(numbers_.at(i)) != FALSE; }

private:
    std::vector<int> numbers_;
};
