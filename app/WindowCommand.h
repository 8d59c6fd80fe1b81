// What a person asks for in the window while watching: the keys of both
// window forms (SDL on Linux, a Win32 window on Windows) mean these.
#pragma once

namespace vantor {

enum class WindowCommand {
    kQuit,         // Esc, or the window was closed
    kTogglePause,  // space
    kSeekBack,     // left arrow: 5 s back
    kSeekForward,  // right arrow: 5 s on
    kToggleLoop,   // L
    kToggleSound,  // M
    kRateUp,       // +
    kRateDown,     // -
};

}  // namespace vantor
