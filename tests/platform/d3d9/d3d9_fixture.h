// A software device per test, with the live-object count checked at the end.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>
#include <standin/d3d9_standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// Gives each test its own Direct3D object and device, and fails the test if the live-object count
// at the end differs from the start. Textures and surfaces obtained through the helpers go into
// owned_, one reference per entry, and are released before the device. A test must itself release
// whatever it gets by other means, including extra devices from CreateDevice. RefCount reads a
// count by adding a reference and returning what Release reports, so its argument must not be
// null.
inline ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

inline D3DPRESENT_PARAMETERS WindowedParameters() {
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    return pp;
}

class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the first object is created, so that the Direct3D object and device are
        // part of the balance.
        baseline_ = StandInLiveObjectCount();
        StandInD3DXResetHooks();
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        device_ = CreateDevice();
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override {
        StandInD3DXResetHooks();
        for (IUnknown* p : owned_) p->Release();
        owned_.clear();
        // The null checks matter because TearDown also runs after a fatal assertion in SetUp, when
        // either pointer may be unset.
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        EXPECT_EQ(StandInLiveObjectCount(), baseline_) << "an object was not released";
    }

    IDirect3DDevice9* CreateDevice() {
        D3DPRESENT_PARAMETERS pp = WindowedParameters();
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
        EXPECT_EQ(hr, D3D_OK);
        return device;
    }

    // A texture released by TearDown.
    IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0,
                               UINT levels = 1, IDirect3DDevice9* device = nullptr) {
        IDirect3DTexture9* t = nullptr;
        HRESULT hr = (device ? device : device_)
                         ->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr);
        EXPECT_EQ(hr, D3D_OK);
        if (t) owned_.push_back(t);
        return t;
    }

    // GetSurfaceLevel hands out a new reference on each call, so asking for the same level twice
    // adds two entries to owned_, each released once.
    IDirect3DSurface9* Level(IDirect3DTexture9* t, UINT level = 0) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(level, &s), D3D_OK);
        if (s) owned_.push_back(s);
        return s;
    }

    // Writes texel (x, y) = f(x, y) through a lock, rows stepped by the pitch.
    static void Fill(IDirect3DTexture9* t, UINT level, const std::function<DWORD(UINT, UINT)>& f) {
        D3DSURFACE_DESC d;
        ASSERT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
        // Formats other than these two are written as 2-byte texels. On a little-endian machine
        // the copy below then keeps the low half of the value: 0xff003005 is stored as 0x3005.
        const UINT bpp = d.Format == D3DFMT_A8R8G8B8 || d.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < d.Height; ++y) {
            BYTE* row = static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch;
            for (UINT x = 0; x < d.Width; ++x) {
                DWORD v = f(x, y);
                std::memcpy(row + x * bpp, &v, bpp);
            }
        }
        ASSERT_EQ(t->UnlockRect(level), D3D_OK);
    }

    // Level 0 as 32-bit texels (4-byte formats only), top row first.
    static std::vector<DWORD> Read32(IDirect3DTexture9* t, UINT level = 0) {
        StandInTexturePixels px;
        EXPECT_TRUE(StandInReadTexturePixels(t, level, &px));
        std::vector<DWORD> out(px.Bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), px.Bytes.data(), px.Bytes.size());
        return out;
    }

    // Opaque alpha with y above x, so that a texel reveals its position: (5, 3) gives 0xff003005.
    // Values stay distinct while both coordinates are below 4096.
    static DWORD Pattern(UINT x, UINT y) { return 0xff000000u | (y << 12) | x; }

    LONG baseline_ = 0;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<IUnknown*> owned_;
};
