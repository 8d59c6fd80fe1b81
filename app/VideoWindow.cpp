/*
 * Shows pictures from host memory in an SDL window and turns its key and close events into
 * playback commands. Open builds the window and its renderer, SetPicture copies pixels into a
 * texture, and Present scales that texture into the window, so one picture can be presented many
 * times. Everything is kept in one State, where a null handle means the object does not exist;
 * SetPicture, Resize and SetTitle do nothing while the one they need is missing.
 */
#include "VideoWindow.h"

#include <SDL.h>

#include <algorithm>

namespace vantor {

// The texture sizes are set only once a texture was created, and havePicture only after that, so
// Present never divides by zero.
struct VideoWindow::State {
    bool sdlStarted = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool havePicture = false;
};

VideoWindow::VideoWindow() : state_(std::make_unique<State>()) {}

// Goes backwards through the order of creation: destroying a renderer also frees its textures, so
// the texture must go first. Each handle is tested because Open may have stopped at any step.
VideoWindow::~VideoWindow() {
    if (state_->texture) SDL_DestroyTexture(state_->texture);
    if (state_->renderer) SDL_DestroyRenderer(state_->renderer);
    if (state_->window) SDL_DestroyWindow(state_->window);
    if (state_->sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool VideoWindow::Open(const std::string& title, int width, int height, std::string* error) {
    // The host keeps its own frame clock; SDL must not wait for vertical sync.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    state_->sdlStarted = true;
    state_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    // A failed step undoes nothing here; what was made so far stays in state_ for the destructor.
    if (!state_->window) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    state_->renderer = SDL_CreateRenderer(state_->window, -1, 0);
    if (!state_->renderer) {
        // No accelerated renderer (a virtual display, say): draw in software.
        state_->renderer = SDL_CreateRenderer(state_->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!state_->renderer) {
        *error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    // Black is what SDL_RenderClear fills with in Present, hence the colour of the bars around the
    // picture.
    SDL_SetRenderDrawColor(state_->renderer, 0, 0, 0, 255);
    return true;
}

void VideoWindow::SetPicture(const uint8_t* pixels, int width, int height, size_t pitch) {
    // Unusable input is ignored, so the previous picture stays on show.
    if (!state_->renderer || !pixels || width < 1 || height < 1) return;
    if (!state_->texture || width != state_->textureWidth || height != state_->textureHeight) {
        if (state_->texture) SDL_DestroyTexture(state_->texture);
        // RGBA32: the bytes red, green, blue, alpha in memory, whatever the endianness.
        state_->texture = SDL_CreateTexture(state_->renderer, SDL_PIXELFORMAT_RGBA32,
                                            SDL_TEXTUREACCESS_STREAMING, width, height);
        // The sizes stay as they were, and the null texture makes the next call try again.
        if (!state_->texture) return;
        state_->textureWidth = width;
        state_->textureHeight = height;
    }
    SDL_UpdateTexture(state_->texture, nullptr, pixels, static_cast<int>(pitch));
    state_->havePicture = true;
}

bool VideoWindow::Present() {
    if (!state_->renderer) return false;
    // Clearing each time matters because the back buffer's contents are undefined after a present,
    // and the picture may not cover the bars.
    SDL_RenderClear(state_->renderer);
    if (state_->havePicture) {
        // Keep the video's aspect inside whatever size the window has now.
        int outW = 0, outH = 0;
        SDL_GetRendererOutputSize(state_->renderer, &outW, &outH);
        SDL_Rect dst{0, 0, outW, outH};
        if (outW > 0 && outH > 0) {
            // The smaller ratio makes both sides fit. A 1280x720 picture in a 1000x800 window
            // gives 0.78125 and 1.11, so it is drawn 1000x563 (562.5 rounded up) at y = 237 / 2 =
            // 118.
            const double scale = std::min(static_cast<double>(outW) / state_->textureWidth,
                                          static_cast<double>(outH) / state_->textureHeight);
            dst.w = static_cast<int>(state_->textureWidth * scale + 0.5);
            dst.h = static_cast<int>(state_->textureHeight * scale + 0.5);
            dst.x = (outW - dst.w) / 2;
            dst.y = (outH - dst.h) / 2;
        }
        if (SDL_RenderCopy(state_->renderer, state_->texture, nullptr, &dst) != 0) return false;
    }
    SDL_RenderPresent(state_->renderer);
    return true;
}

void VideoWindow::Resize(int width, int height) {
    if (state_->window && width > 0 && height > 0) {
        SDL_SetWindowSize(state_->window, width, height);
        // Centred after the resize, since the centred position depends on the window's size.
        SDL_SetWindowPosition(state_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void VideoWindow::SetTitle(const std::string& title) {
    if (state_->window) SDL_SetWindowTitle(state_->window, title.c_str());
}

std::vector<WindowCommand> VideoWindow::PollCommands() {
    std::vector<WindowCommand> commands;
    SDL_Event event;
    // Empties the whole queue; events that match no command are dropped.
    while (SDL_PollEvent(&event)) {
        // Closing the last window can raise both events, so one close may yield two kQuit entries.
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            commands.push_back(WindowCommand::kQuit);
            continue;
        }
        if (event.type != SDL_KEYDOWN) continue;
        // The key code follows the keyboard layout, not the key's physical place. A held key
        // repeats SDL_KEYDOWN, and each repeat adds another command.
        switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
                commands.push_back(WindowCommand::kQuit);
                break;
            case SDLK_SPACE:
                commands.push_back(WindowCommand::kTogglePause);
                break;
            case SDLK_LEFT:
                commands.push_back(WindowCommand::kSeekBack);
                break;
            case SDLK_RIGHT:
                commands.push_back(WindowCommand::kSeekForward);
                break;
            case SDLK_l:
                commands.push_back(WindowCommand::kToggleLoop);
                break;
            case SDLK_m:
                commands.push_back(WindowCommand::kToggleSound);
                break;
            // '+' is shift and '=' on most keyboards; take the unshifted key too.
            case SDLK_PLUS:
            case SDLK_EQUALS:
            case SDLK_KP_PLUS:
                commands.push_back(WindowCommand::kRateUp);
                break;
            case SDLK_MINUS:
            case SDLK_KP_MINUS:
                commands.push_back(WindowCommand::kRateDown);
                break;
            default:
                break;
        }
    }
    return commands;
}

}  // namespace vantor
