// The software Direct3D device a benchmark plays onto, made as a host makes
// its device: windowed, one back buffer of the given size.
#pragma once

#include <d3d9.h>

#include <cstdio>

namespace bench {

// The device, with *d3d its Direct3D object (both released by the caller,
// device first), or null after a line on stderr naming `program`.
inline IDirect3DDevice9* MakeDevice(const char* program, UINT width, UINT height,
                                    IDirect3D9** d3d) {
    *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (!*d3d || FAILED((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                             &device))) {
        std::fprintf(stderr, "%s: no Direct3D device\n", program);
        return nullptr;
    }
    return device;
}

}  // namespace bench
