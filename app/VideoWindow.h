// An SDL2 window that shows the channel's texture, and the keys a person uses
// to steer playback while watching it.
//
// Implements: a resizable window at the video's size, a streaming texture
// updated from a picture in host memory, letter-boxed drawing, key and close
// events. Does not: talk to the module or Direct3D (the caller reads the
// texture's pixels and hands them over).
//
// Threads: host thread only (SDL's video calls belong to the thread that
// initialised it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WindowCommand.h"

namespace vantor {

class VideoWindow {
public:
    VideoWindow();
    ~VideoWindow();
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    // Opens the window with a client area of width x height. False with *error
    // when there is no display or SDL fails.
    bool Open(const std::string& title, int width, int height, std::string* error);

    // New picture: rows of RGBA pixels (four bytes red, green, blue, alpha),
    // top row first, `pitch` bytes apart. A size change recreates the texture.
    void SetPicture(const uint8_t* pixels, int width, int height, size_t pitch);

    // Draws the last picture and presents it. Returns false on an SDL failure.
    bool Present();

    // Sets the client area to width x height (the video's size, once known).
    void Resize(int width, int height);

    void SetTitle(const std::string& title);

    // Events since the last call, in the order they came.
    std::vector<WindowCommand> PollCommands();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantor
