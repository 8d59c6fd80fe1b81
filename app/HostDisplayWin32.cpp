// The display on Windows: the system's Direct3D 9 on a window of our own,
// hidden unless the video is to be seen, the texture drawn as one quad into
// the back buffer, and a texture read back through a render target
// (StretchRect, then GetRenderTargetData into system memory).
#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "GridLayout.h"
#include "HostPlatform.h"
#include "HostPresentParameters.h"

namespace vantor {
namespace {

constexpr char kWindowClass[] = "VantorVideoWindow";

// Adds the code in hexadecimal to the message; snprintf cuts a text that would not fit the buffer.
std::string HResultText(const char* what, HRESULT hr) {
    char text[128];
    std::snprintf(text, sizeof text, "%s (0x%08lX)", what, static_cast<unsigned long>(hr));
    return text;
}

// --- Counting the device's surface copies ---------------------------------------
//
// The channel uploads a new frame with the device's UpdateSurface and only
// then; the module reports no upload of its own. The host counts them by
// giving its device object a copy of its method table in which the
// UpdateSurface entry counts and then calls the device's own. The object and
// every other entry stay the system's; the original table is put back before
// the device goes.

// Entries of IDirect3DDevice9's table: IUnknown's 3 and its own 116; a
// device object that is also an IDirect3DDevice9Ex has that interface's 15
// more in the same table, which the system itself may call.
constexpr size_t kDeviceMethods = 119;
// Also the size of countingTable_, so the larger of the two layouts fits: 119 + 15 = 134 entries.
constexpr size_t kDeviceExMethods = kDeviceMethods + 15;

using UpdateSurfaceFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, IDirect3DSurface9*,
                                                    const RECT*, IDirect3DSurface9*, const POINT*);

// One device per process: the counter and the original entry are the
// process's, written before the table is installed and read on the host
// thread only.
UpdateSurfaceFn gOriginalUpdateSurface = nullptr;
// Set back to 0 when the counter is installed, so it counts from the making of the current device.
uint64_t gSurfaceUploads = 0;

// Must keep the exact signature and calling convention of the method it replaces, with the device
// as an explicit first argument, because callers reach it through the table. Only copies that
// succeed are counted, and the caller gets the device's own result.
HRESULT STDMETHODCALLTYPE CountingUpdateSurface(IDirect3DDevice9* device, IDirect3DSurface9* source,
                                                const RECT* sourceRect,
                                                IDirect3DSurface9* destination,
                                                const POINT* destinationPoint) {
    const HRESULT hr =
        gOriginalUpdateSurface(device, source, sourceRect, destination, destinationPoint);
    if (SUCCEEDED(hr)) ++gSurfaceUploads;
    return hr;
}

// The table slot of UpdateSurface, from the member pointer (the compiler's
// ABI stores a virtual member as 1 + its byte offset in the table).
size_t UpdateSurfaceSlot() {
    // Entry 30 in a table of 8-byte pointers would be stored as 1 + 240 = 241, and (241 - 1) / 8
    // gives 30 again. Only the first pointer-sized part of the member pointer is needed; the
    // assertion makes sure that there is that much to copy.
    auto member = &IDirect3DDevice9::UpdateSurface;
    ptrdiff_t encoded = 0;
    static_assert(sizeof member >= sizeof encoded, "member pointer layout");
    std::memcpy(&encoded, &member, sizeof encoded);
    return static_cast<size_t>(encoded - 1) / sizeof(void*);
}

// A vertex already in screen pixels, so no matrices are applied. The fields must stay in this
// order, position, rhw, then one texture coordinate pair, because kVertexFvf describes that layout
// to the device.
struct VertexTL {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Owns the window, the Direct3D object and the device. The window is made even when it is not to
// be shown, since the device is created on it; shown_ then turns presenting, resizing and titles
// off. Drawing goes through DrawInto or DrawGridInto, which put the earlier render target back, so
// a texture can be read between two presents. WindowProc finds the object through the window's
// user data and queues commands that PollCommands hands over.
class Win32Display final : public HostDisplay {
public:
    // The table goes back before Release, because the device would otherwise run its last calls
    // through countingTable_, a member of the object being destroyed. The window goes last, as the
    // device was created on it. Null members are skipped, so a display whose Start failed can be
    // destroyed too.
    ~Win32Display() override {
        if (device_) {
            if (originalTable_) *reinterpret_cast<void***>(device_) = originalTable_;
            device_->Release();
        }
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
    }

    bool Start(bool show, const std::string& title, std::string* error) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &Win32Display::WindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kWindowClass;
        // The class stays registered for the life of the process, so a second display finds it
        // there; that is not an error.
        if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            *error = "cannot register the window class";
            return false;
        }
        // The 320 x 240 is the size of the client area. AdjustWindowRect grows the rectangle by
        // the frame and the caption and may make left and top negative, so the outer size is taken
        // as a difference.
        RECT area = {0, 0, 320, 240};
        AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
        window_ = CreateWindowExA(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, area.right - area.left,
                                  area.bottom - area.top, nullptr, nullptr, instance, nullptr);
        if (!window_) {
            *error = "cannot make a window";
            return false;
        }
        // Messages sent while the window is being created arrive before this and find no object;
        // WindowProc passes them to the default handler.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        shown_ = show;
        if (show) {
            ShowWindow(window_, SW_SHOWNORMAL);
            UpdateWindow(window_);
        }

        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_) {
            *error = "cannot make the Direct3D object";
            return false;
        }
        present_ = HostPresentParameters(window_);
        // CreateDevice may write into the structure it is given, so it works on a copy, and
        // ResetDevice can start from the original settings.
        D3DPRESENT_PARAMETERS present = present_;
        const HRESULT hr =
            d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present, &device_);
        if (FAILED(hr) || !device_) {
            *error = HResultText("cannot make the Direct3D device", hr);
            device_ = nullptr;
            return false;
        }
        // Comes last, once there is a device whose table can be copied. From here on the
        // destructor has to restore that table.
        InstallUploadCounter();
        return true;
    }

    IDirect3DDevice9* Device() override { return device_; }

    uint64_t SurfaceUploads() override { return gSurfaceUploads; }

    // The CPU cannot simply lock a default-pool texture, so level 0 is copied to a render target,
    // from there to a system-memory surface, and then out. The steps are chained: the first
    // failure skips the rest, and the three pointers start as null so that just the surfaces
    // obtained are released. Size and format of the target and the system surface must match, as
    // GetRenderTargetData demands. When StretchRect refuses the texture, it is drawn into the
    // target as a quad instead.
    bool ReadTexture(IDirect3DTexture9* texture, Picture* picture) override {
        D3DSURFACE_DESC desc = {};
        if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 ||
            desc.Height == 0) {
            return false;
        }
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* system = nullptr;
        bool read = false;
        if (SUCCEEDED(texture->GetSurfaceLevel(0, &level)) &&
            SUCCEEDED(device_->CreateRenderTarget(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                  D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                  nullptr)) &&
            (SUCCEEDED(device_->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE)) ||
             DrawInto(target, texture, desc.Width, desc.Height)) &&
            SUCCEEDED(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                           D3DPOOL_SYSTEMMEM, &system, nullptr)) &&
            SUCCEEDED(device_->GetRenderTargetData(target, system))) {
            read = CopyOut(system, desc.Width, desc.Height, picture);
        }
        if (system) system->Release();
        if (target) target->Release();
        if (level) level->Release();
        return read;
    }

    // A texture of the default pool is read through a render target whole;
    // the row is cut from that picture.
    bool ReadTextureRow(IDirect3DTexture9* texture, int row, std::vector<uint8_t>* rgba) override {
        Picture picture;
        // The upper bound is tested after the read, because the height is not known before it.
        if (row < 0 || !ReadTexture(texture, &picture) || row >= picture.height) return false;
        const auto first = picture.rgba.begin() + static_cast<std::ptrdiff_t>(row) *
                                                      static_cast<std::ptrdiff_t>(picture.Pitch());
        rgba->assign(first, first + static_cast<std::ptrdiff_t>(picture.Pitch()));
        return true;
    }

    bool ResetDevice(std::string* error) override {
        // Reset may write into its parameters; the copy keeps present_ unchanged.
        D3DPRESENT_PARAMETERS present = present_;
        const HRESULT hr = device_->Reset(&present);
        if (FAILED(hr)) {
            *error = HResultText("the device refused to reset", hr);
            return false;
        }
        return true;
    }

    bool HasWindow() const override { return shown_; }

    // The back buffer is drawn again on each call, whether or not the frame is new, so the flag is
    // not used. With no texture it is cleared to black.
    void Present(IDirect3DTexture9* texture, bool /*newFrame*/) override {
        if (!shown_) return;
        IDirect3DSurface9* backBuffer = nullptr;
        // GetBackBuffer adds a reference, which is released before the device presents. One left
        // behind would make a later Reset fail.
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return;
        if (texture) {
            DrawInto(backBuffer, texture, present_.BackBufferWidth, present_.BackBufferHeight);
        } else {
            device_->SetRenderTarget(0, backBuffer);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        }
        backBuffer->Release();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Works as Present does, with a cell for each texture; null entries keep their place in the
    // grid.
    void PresentGrid(const std::vector<IDirect3DTexture9*>& textures, bool /*newFrame*/) override {
        if (!shown_) return;
        IDirect3DSurface9* backBuffer = nullptr;
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return;
        DrawGridInto(backBuffer, textures, present_.BackBufferWidth, present_.BackBufferHeight);
        backBuffer->Release();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Takes the client size and adds the frame, as Start does. Only the window changes: the device
    // is not reset, so present_ still describes the back buffer.
    void Resize(int width, int height) override {
        if (!shown_ || width < 1 || height < 1) return;
        RECT area = {0, 0, width, height};
        AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(window_, nullptr, 0, 0, area.right - area.left, area.bottom - area.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void SetTitle(const std::string& title) override {
        if (shown_) SetWindowTextA(window_, title.c_str());
    }

    std::vector<WindowCommand> PollCommands() override {
        // The window's messages are handled even while it is hidden: the system
        // expects a window's thread to answer them.
        MSG message;
        // Takes whatever is waiting on this thread and does not block. DispatchMessageA calls
        // WindowProc, which fills commands_, so the queue has to be emptied before the swap.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        std::vector<WindowCommand> commands;
        // The swap hands over the commands in the order they came and leaves an empty list, so
        // none is delivered twice.
        commands.swap(commands_);
        return commands;
    }

private:
    // Runs on the thread that made the window. Handled messages return 0; the others go on to the
    // default handler.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Win32Display*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self) {
            switch (message) {
                case WM_CLOSE:
                    // Returning here keeps the default handler from destroying the window. It
                    // lives until the destructor, and the host decides when to quit.
                    self->commands_.push_back(WindowCommand::kQuit);
                    return 0;
                // Keyboard repeats are not filtered, so a key held down queues a command for each
                // repeated message.
                case WM_KEYDOWN:
                    switch (wParam) {
                        case VK_ESCAPE:
                            self->commands_.push_back(WindowCommand::kQuit);
                            return 0;
                        case VK_SPACE:
                            self->commands_.push_back(WindowCommand::kTogglePause);
                            return 0;
                        case VK_LEFT:
                            self->commands_.push_back(WindowCommand::kSeekBack);
                            return 0;
                        case VK_RIGHT:
                            self->commands_.push_back(WindowCommand::kSeekForward);
                            return 0;
                        // Letter keys have the code of their capital letter, so this matches with
                        // or without Shift.
                        case 'L':
                            self->commands_.push_back(WindowCommand::kToggleLoop);
                            return 0;
                        case 'M':
                            self->commands_.push_back(WindowCommand::kToggleSound);
                            return 0;
                        // The first is the plus key of the number pad, the second that of the main
                        // keyboard; the minus keys below are paired the same way.
                        case VK_ADD:
                        case VK_OEM_PLUS:
                            self->commands_.push_back(WindowCommand::kRateUp);
                            return 0;
                        case VK_SUBTRACT:
                        case VK_OEM_MINUS:
                            self->commands_.push_back(WindowCommand::kRateDown);
                            return 0;
                        default:
                            break;
                    }
                    break;
                default:
                    break;
            }
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    // The first pointer-sized field of a COM object points to its method table. That pointer is
    // redirected to a copy in this object, which leaves the system's shared table untouched, so
    // other devices are not affected. The display must therefore outlive the device's use of the
    // copy.
    void InstallUploadCounter() {
        void*** object = reinterpret_cast<void***>(device_);
        originalTable_ = *object;
        // Starts from the smaller count, since reading the 15 further entries is right only for a
        // table known to have them.
        size_t entries = kDeviceMethods;
        IDirect3DDevice9Ex* deviceEx = nullptr;
        if (SUCCEEDED(device_->QueryInterface(IID_IDirect3DDevice9Ex,
                                              reinterpret_cast<void**>(&deviceEx))) &&
            deviceEx) {
            // The same object answers for both only when it shares the table.
            if (reinterpret_cast<void*>(deviceEx) == reinterpret_cast<void*>(device_)) {
                entries = kDeviceExMethods;
            }
            // QueryInterface added a reference; only the address was needed.
            deviceEx->Release();
        }
        for (size_t i = 0; i < entries; ++i) countingTable_[i] = originalTable_[i];
        const size_t slot = UpdateSurfaceSlot();
        // The original entry and the counter are set before the object is switched over, because
        // CountingUpdateSurface calls through gOriginalUpdateSurface from its first use.
        gOriginalUpdateSurface = reinterpret_cast<UpdateSurfaceFn>(originalTable_[slot]);
        gSurfaceUploads = 0;
        countingTable_[slot] = reinterpret_cast<void*>(&CountingUpdateSurface);
        *object = countingTable_;
    }

    // Draws `texture` over the whole of `target` (width x height) as one quad.
    bool DrawInto(IDirect3DSurface9* target, IDirect3DTexture9* texture, UINT width, UINT height) {
        // GetRenderTarget adds a reference, released at the end once the target has been put back.
        // Without the restore, later drawing by other users of the device would land in this
        // target.
        IDirect3DSurface9* previous = nullptr;
        device_->GetRenderTarget(0, &previous);
        bool drawn = SUCCEEDED(device_->SetRenderTarget(0, target));
        if (drawn) {
            // Pixel centres: a -0.5 shift maps texels onto pixels one to one.
            const float w = static_cast<float>(width) - 0.5f;
            // For a 320 x 240 target the quad runs from -0.5 to 319.5 and from -0.5 to 239.5, so
            // the centre of pixel 0 falls on the centre of texel 0.
            const float h = static_cast<float>(height) - 0.5f;
            const VertexTL quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                      {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                      {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
                                      {w, h, 0.0f, 1.0f, 1.0f, 1.0f}};
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
            drawn = SUCCEEDED(device_->BeginScene());
            if (drawn) {
                // Sets the states this quad depends on each time, since the device is also used
                // outside this class and may have been left with others.
                device_->SetRenderState(D3DRS_LIGHTING, FALSE);
                device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
                device_->SetTexture(0, texture);
                device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                device_->SetFVF(kVertexFvf);
                // Four vertices in strip order, top left, top right, bottom left, bottom right,
                // make the 2 triangles.
                drawn = SUCCEEDED(
                    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]));
                // The device holds a reference to a bound texture; unbinding it here lets the
                // owner really free the texture.
                device_->SetTexture(0, nullptr);
                device_->EndScene();
            }
        }
        if (previous) {
            device_->SetRenderTarget(0, previous);
            previous->Release();
        }
        return drawn;
    }

    // Draws each of `textures` as one quad into its cell of a grid over
    // `target` (width x height); the cells of null textures stay black.
    bool DrawGridInto(IDirect3DSurface9* target, const std::vector<IDirect3DTexture9*>& textures,
                      UINT width, UINT height) {
        IDirect3DSurface9* previous = nullptr;
        device_->GetRenderTarget(0, &previous);
        bool drawn = SUCCEEDED(device_->SetRenderTarget(0, target));
        if (drawn) {
            // Clearing once before the loop blackens the cells that get no picture, including
            // those beyond the last texture.
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
            drawn = SUCCEEDED(device_->BeginScene());
        }
        if (drawn) {
            device_->SetRenderState(D3DRS_LIGHTING, FALSE);
            device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device_->SetFVF(kVertexFvf);
            // One scene holds all the cells, so the shared states are set once and only the
            // texture and the quad change.
            for (size_t i = 0; i < textures.size(); ++i) {
                if (!textures[i]) continue;
                // With three textures in 640 x 480 the grid is 2 x 2, and index 2 gets the cell at
                // x 0, y 240, 320 wide and 240 high. Its quad runs from -0.5 to 319.5 and from
                // 239.5 to 479.5.
                const GridCell cell = GridCellOf(i, textures.size(), static_cast<int>(width),
                                                 static_cast<int>(height));
                // Pixel centres: a -0.5 shift maps texels onto pixels one to one.
                const float x0 = static_cast<float>(cell.x) - 0.5f;
                const float y0 = static_cast<float>(cell.y) - 0.5f;
                const float x1 = static_cast<float>(cell.x + cell.width) - 0.5f;
                const float y1 = static_cast<float>(cell.y + cell.height) - 0.5f;
                const VertexTL quad[4] = {{x0, y0, 0.0f, 1.0f, 0.0f, 0.0f},
                                          {x1, y0, 0.0f, 1.0f, 1.0f, 0.0f},
                                          {x0, y1, 0.0f, 1.0f, 0.0f, 1.0f},
                                          {x1, y1, 0.0f, 1.0f, 1.0f, 1.0f}};
                device_->SetTexture(0, textures[i]);
                // A failed cell makes the result false, but the remaining cells are still drawn.
                if (FAILED(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0])))
                    drawn = false;
            }
            device_->SetTexture(0, nullptr);
            device_->EndScene();
        }
        if (previous) {
            device_->SetRenderTarget(0, previous);
            previous->Release();
        }
        return drawn;
    }

    // Converts the locked surface to tightly packed RGBA rows. The picture is changed only once
    // the lock has succeeded.
    static bool CopyOut(IDirect3DSurface9* system, UINT width, UINT height, Picture* picture) {
        D3DLOCKED_RECT locked = {};
        if (FAILED(system->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
        picture->width = static_cast<int>(width);
        picture->height = static_cast<int>(height);
        picture->rgba.resize(static_cast<size_t>(width) * height * 4);
        // A8R8G8B8 is blue, green, red, alpha in memory.
        for (UINT y = 0; y < height; ++y) {
            // Source rows are Pitch bytes apart, which can be more than width * 4, while the
            // picture's rows have no padding. Each row start is therefore worked out separately.
            const uint8_t* src = static_cast<const uint8_t*>(locked.pBits) +
                                 static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch);
            uint8_t* dst = picture->rgba.data() + static_cast<size_t>(y) * width * 4;
            for (UINT x = 0; x < width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                // The alpha that was read is dropped, and the picture is always opaque.
                dst[3] = 255;
            }
        }
        system->UnlockRect();
        return true;
    }

    HWND window_ = nullptr;
    bool shown_ = false;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // The settings as first asked for; creation and reset work on copies, and the present methods
    // take the drawing size from here.
    D3DPRESENT_PARAMETERS present_ = {};
    // Stays null until the counter is installed, which is how the destructor knows whether there
    // is a table to restore.
    void** originalTable_ = nullptr;
    void* countingTable_[kDeviceExMethods] = {};
    std::vector<WindowCommand> commands_;  // filled by WindowProc during PollCommands
};

}  // namespace

std::unique_ptr<HostDisplay> HostDisplay::Create(bool window, const std::string& title,
                                                 std::string* error) {
    auto display = std::make_unique<Win32Display>();
    // On failure the destructor takes down whatever Start had made, and *error holds the reason.
    if (!display->Start(window, title, error)) return nullptr;
    return display;
}

}  // namespace vantor
