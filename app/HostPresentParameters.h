// The present parameters of the host's Direct3D device, the same on every
// platform: a windowed back buffer of a fixed size, into which the window's
// picture is drawn letter-boxed, presented without waiting for the display.
#pragma once

#include <d3d9.h>

namespace vantor {

constexpr UINT kBackBufferWidth = 640;
constexpr UINT kBackBufferHeight = 480;

// `deviceWindow`: the window the device presents to (null where the device
// needs none).
inline D3DPRESENT_PARAMETERS HostPresentParameters(HWND deviceWindow) {
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = kBackBufferWidth;
    present.BackBufferHeight = kBackBufferHeight;
    present.BackBufferFormat = D3DFMT_A8R8G8B8;
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = deviceWindow;
    present.Windowed = TRUE;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return present;
}

}  // namespace vantor
