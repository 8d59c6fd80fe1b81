// The display on Linux: the platform's software Direct3D 9 device, which
// needs no window, and an SDL window that shows the channel's texture from
// its pixels, read through the software device's own read-out call.
#include <d3d9.h>
#include <standin/d3d9_standin.h>

#include <algorithm>
#include <cstdio>

#include "GridLayout.h"
#include "HostPlatform.h"
#include "HostPresentParameters.h"
#include "VideoWindow.h"

namespace vantor {
namespace {

// Owns the Direct3D object, the device and, when asked for, a window. The device never draws to
// the window: Present and PresentGrid copy texture pixels into a Picture and hand that to the
// window. Without a window the device and the texture reading still work, and the window methods
// do nothing.
class StandInDisplay final : public HostDisplay {
public:
    // Released in the reverse order of Start. The tests for null let a display whose Start stopped
    // half way be destroyed as well.
    ~StandInDisplay() override {
        window_.reset();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }

    // On failure the members made so far stay set; Create then drops the display and the
    // destructor releases them.
    bool Start(bool window, const std::string& title, std::string* error) {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_) {
            *error = "cannot make the Direct3D object";
            return false;
        }
        // Kept for ResetDevice, which asks for the same settings again. There is no window handle
        // to give, hence the null.
        present_ = HostPresentParameters(nullptr);
        const HRESULT hr =
            d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present_, &device_);
        if (FAILED(hr) || !device_) {
            char text[64];
            std::snprintf(text, sizeof text, "cannot make the Direct3D device (0x%08X)",
                          static_cast<unsigned>(hr));
            *error = text;
            device_ = nullptr;
            return false;
        }
        if (window) {
            window_ = std::make_unique<VideoWindow>();
            if (!window_->Open(title, 320, 240, error)) return false;
        }
        return true;
    }

    IDirect3DDevice9* Device() override { return device_; }

    // Asks the device for its running count; a failed query reads as 0, so it looks the same as no
    // uploads.
    uint64_t SurfaceUploads() override {
        StandInD3D9DeviceStats stats = {};
        if (FAILED(StandInD3D9GetDeviceStats(device_, &stats))) return 0;
        return stats.SurfaceUpdates;
    }

    // Into the picture's own buffer when it is large enough (a snapshot
    // reads into one made ready beforehand).
    bool ReadTexture(IDirect3DTexture9* texture, Picture* picture) override {
        // The first call passes no buffer and only learns the dimensions and the byte count; the
        // second one fills the buffer.
        UINT width = 0, height = 0, size = 0;
        if (!texture || FAILED(StandInD3D9ReadTextureLevelRGBA(texture, 0, &width, &height, nullptr,
                                                               0, &size))) {
            return false;
        }
        // Four bytes per pixel with no padding between rows is what the users of the picture count
        // on: 320 x 240 must give 307200 bytes.
        if (width == 0 || height == 0 || size != static_cast<size_t>(width) * height * 4) {
            return false;
        }
        // A vector that already has the capacity is not reallocated here. Width and height are set
        // only after the read succeeds, so on failure the picture must not be used.
        picture->rgba.resize(size);
        if (FAILED(StandInD3D9ReadTextureLevelRGBA(texture, 0, nullptr, nullptr,
                                                   picture->rgba.data(), size, nullptr))) {
            return false;
        }
        picture->width = static_cast<int>(width);
        picture->height = static_cast<int>(height);
        return true;
    }

    // Reads one row without fetching the whole texture. The first call only asks for the width,
    // which sizes the buffer. Negative rows are refused before the cast to UINT would turn them
    // into huge ones.
    bool ReadTextureRow(IDirect3DTexture9* texture, int row, std::vector<uint8_t>* rgba) override {
        UINT width = 0;
        if (!texture || row < 0 ||
            FAILED(StandInD3D9ReadTextureRowRGBA(texture, 0, 0, nullptr, 0, &width)) ||
            width == 0) {
            return false;
        }
        rgba->resize(static_cast<size_t>(width) * 4);
        return SUCCEEDED(StandInD3D9ReadTextureRowRGBA(texture, 0, static_cast<UINT>(row),
                                                       rgba->data(),
                                                       static_cast<UINT>(rgba->size()), nullptr));
    }

    bool ResetDevice(std::string* error) override {
        // Reset takes a pointer it may write through, so it gets a copy and present_ stays as it
        // was for the next reset.
        D3DPRESENT_PARAMETERS present = present_;
        const HRESULT hr = device_->Reset(&present);
        if (FAILED(hr)) {
            char text[96];
            std::snprintf(text, sizeof text, "the device refused to reset (0x%08X)",
                          static_cast<unsigned>(hr));
            *error = text;
            return false;
        }
        return true;
    }

    bool HasWindow() const override { return window_ != nullptr; }

    // Without a new frame, or when the read fails, the window is presented again with the picture
    // it was last given, which saves the read-out.
    void Present(IDirect3DTexture9* texture, bool newFrame) override {
        if (!window_) return;
        if (newFrame && texture && ReadTexture(texture, &picture_)) {
            window_->SetPicture(picture_.rgba.data(), picture_.width, picture_.height,
                                picture_.Pitch());
        }
        window_->Present();
    }

    void PresentGrid(const std::vector<IDirect3DTexture9*>& textures, bool newFrame) override {
        if (!window_) return;
        if (newFrame) {
            // One picture of the whole grid, each cell the size of the
            // largest texture, each texture stretched into its cell.
            std::vector<Picture> cells(textures.size());
            // Starting at 1 keeps the grid at least one pixel in size when there are no textures
            // or none can be read.
            int cellWidth = 1, cellHeight = 1;
            for (size_t i = 0; i < textures.size(); ++i) {
                if (!textures[i] || !ReadTexture(textures[i], &cells[i])) cells[i] = Picture{};
                cellWidth = std::max(cellWidth, cells[i].width);
                cellHeight = std::max(cellHeight, cells[i].height);
            }
            // Three textures, the largest 640 x 480, make 2 columns and 2 rows, so a picture of
            // 1280 x 960 whose fourth cell stays empty.
            const int width = cellWidth * GridColumns(textures.size());
            const int height = cellHeight * GridRows(textures.size());
            grid_.width = width;
            grid_.height = height;
            // Zeroing the whole buffer each time clears what an earlier frame left in cells that
            // are now skipped.
            grid_.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
            for (size_t i = 0; i < cells.size(); ++i) {
                const Picture& from = cells[i];
                if (from.width == 0 || from.height == 0) continue;
                const GridCell cell = GridCellOf(i, cells.size(), width, height);
                for (int y = 0; y < cell.height; ++y) {
                    const int sy = y * from.height / cell.height;
                    uint8_t* row =
                        grid_.rgba.data() + (static_cast<size_t>(cell.y + y) * width + cell.x) * 4;
                    for (int x = 0; x < cell.width; ++x) {
                        const int sx = x * from.width / cell.width;
                        std::copy_n(
                            from.rgba.data() + (static_cast<size_t>(sy) * from.width + sx) * 4, 4,
                            row + static_cast<size_t>(x) * 4);
                    }
                }
            }
            window_->SetPicture(grid_.rgba.data(), grid_.width, grid_.height, grid_.Pitch());
        }
        window_->Present();
    }

    void Resize(int width, int height) override {
        if (window_) window_->Resize(width, height);
    }

    void SetTitle(const std::string& title) override {
        if (window_) window_->SetTitle(title);
    }

    std::vector<WindowCommand> PollCommands() override {
        return window_ ? window_->PollCommands() : std::vector<WindowCommand>{};
    }

private:
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS present_ = {};
    std::unique_ptr<VideoWindow> window_;
    // Reused from frame to frame so that Present need not allocate a buffer each time.
    Picture picture_;
    Picture grid_;  // PresentGrid's picture of all the cells
};

}  // namespace

std::unique_ptr<HostDisplay> HostDisplay::Create(bool window, const std::string& title,
                                                 std::string* error) {
    // The display is handed out only when Start has succeeded; otherwise the caller gets null and
    // the reason in *error.
    auto display = std::make_unique<StandInDisplay>();
    if (!display->Start(window, title, error)) return nullptr;
    return display;
}

}  // namespace vantor
