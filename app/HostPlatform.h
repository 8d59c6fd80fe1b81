// What `vantor` needs of the machine it runs on, apart from the module: file
// system and process facts, interrupt handling, and the display -- the
// Direct3D 9 device the channel draws with, the window that shows its
// texture, and reading that texture back as pixels.
//
// Everything else of the host application (the command line, the session,
// the frame loop, progress, PNG files) is the same code on every platform.
// Implemented per platform:
//   HostPlatformPosix.cpp, HostDisplayStandIn.cpp   Linux: the software device, SDL window
//   HostPlatformWin32.cpp, HostDisplayWin32.cpp     Windows: the system's Direct3D 9, a Win32 window
//
// Threads: host thread only, except the interrupt flag, which a signal
// handler or the console's control thread sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WindowCommand.h"

struct IDirect3DDevice9;
struct IDirect3DTexture9;

namespace vantor {

// A picture read back from a texture: tightly packed rows, top row first,
// four bytes per pixel (red, green, blue, alpha).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    size_t Pitch() const { return static_cast<size_t>(width) * 4; }
};

// --- Files and the process ----------------------------------------------------

// The directory holding the running program, without a trailing separator.
std::string ProgramDirectory();
std::string CurrentDirectory();
// `directory` and `name` joined with the platform's separator.
std::string JoinPath(const std::string& directory, const std::string& name);
bool IsAbsolutePath(const std::string& path);
// A regular file (not a directory, device or pipe) that can be read.
bool FileReadable(const std::string& path);
// Makes `path` and its missing parents; false with *error when that fails or
// `path` is not a directory afterwards.
bool MakeDirectories(const std::string& path, std::string* error);
// The module's file name beside the program ("MediaTexture.so", ".dll").
const char* ModuleFileName();
// Whether standard output is a terminal (progress then updates one line).
bool StdoutIsTerminal();
// An exported symbol of a loaded module (its loader handle), or null.
void* ModuleSymbol(void* handle, const char* name);
// The text the platform gives for a result code (AMGetErrorText), and the
// line of detail the platform's graph manager wrote about the calling
// thread's last failed build (empty where it writes none: the real one).
std::string ResultCodeText(long code);
std::string GraphFailureDetail();
// Sets an environment variable of this process (for the platform layer's
// own settings, such as the number of virtual cameras).
void SetProcessEnvironment(const std::string& name, const std::string& value);
// From now on, an interrupt (Ctrl+C, a termination request) sets `*flag`
// instead of ending the process, so that the loop ends in order.
void InstallInterruptHandlers(std::atomic<bool>* flag);
// The calling thread runs below the others of the process (the snapshot
// writer: on a machine with few cores, playback comes first).
void LowerThisThreadsPriority();

// --- The display ----------------------------------------------------------------

class HostDisplay {
public:
    // Makes the Direct3D device, on a window that is shown when `window` is
    // true (hidden otherwise; Linux needs none then). Null with *error when
    // there is no device or no display.
    static std::unique_ptr<HostDisplay> Create(bool window, const std::string& title,
                                               std::string* error);
    virtual ~HostDisplay() = default;

    virtual IDirect3DDevice9* Device() = 0;

    // How many surface copies (UpdateSurface) the device has made so far. The
    // channel uploads a new frame with one and only then, so a change across
    // its SetTexture means the bind brought a new frame.
    virtual uint64_t SurfaceUploads() = 0;

    // Level 0 of `texture` as pixels; false when it cannot be read.
    virtual bool ReadTexture(IDirect3DTexture9* texture, Picture* picture) = 0;
    // Row `row` (counted from the top) of level 0 of `texture`, as Picture's
    // rows are; false when it cannot be read or there is no such row. For
    // what is read every frame (the upload log), where the whole picture would
    // cost too much.
    virtual bool ReadTextureRow(IDirect3DTexture9* texture, int row,
                                std::vector<uint8_t>* rgba) = 0;

    // Gives the device up and makes it again with the same settings, as a host
    // does after its device was lost. Every resource of the default pool must
    // have been released before (the channel's InvalidateDeviceObjects).
    // False with *error when the device refused.
    virtual bool ResetDevice(std::string* error) = 0;

    // --- The window (each does nothing without one) ---
    virtual bool HasWindow() const = 0;
    // Draws `texture` (null: black) letter-boxed into the window and shows it.
    // `newFrame`: the texture changed since the last call.
    virtual void Present(IDirect3DTexture9* texture, bool newFrame) = 0;
    // Draws several textures (a null one: black) side by side, each stretched
    // into its cell of a grid (GridLayout.h) over the window, and shows them.
    // `newFrame`: one of them changed since the last call.
    virtual void PresentGrid(const std::vector<IDirect3DTexture9*>& textures, bool newFrame) = 0;
    // Sets the client area to width x height (the video's size, once known).
    virtual void Resize(int width, int height) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // Events since the last call, in the order they came.
    virtual std::vector<WindowCommand> PollCommands() = 0;
};

}  // namespace vantor
