// The software Direct3D 9 device of the tests, benchmarks and fuzz targets:
// windowed, on no window, with a back buffer of a fixed size, as a host
// makes its device.
#pragma once

#include <d3d9.h>

namespace test_support {

constexpr UINT kTestBackBufferWidth = 640;
constexpr UINT kTestBackBufferHeight = 480;

inline D3DPRESENT_PARAMETERS TestPresentParameters() {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kTestBackBufferWidth;
    pp.BackBufferHeight = kTestBackBufferHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    return pp;
}

// Makes the Direct3D object (*d3d, null when it cannot be made) and a device
// on it with TestPresentParameters. Null when either fails; the caller
// releases both.
inline IDirect3DDevice9* CreateTestDevice(IDirect3D9** d3d) {
    *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!*d3d) return nullptr;
    D3DPRESENT_PARAMETERS pp = TestPresentParameters();
    IDirect3DDevice9* device = nullptr;
    if (FAILED((*d3d)->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device))) {
        return nullptr;
    }
    return device;
}

}  // namespace test_support
