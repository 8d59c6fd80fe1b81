// Textures with and without D3DX: the size rules of a device's abilities, and
// the core Direct3D path against D3DX on the software device.
#include <TextureFactory.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/d3d9_standin.h>

#include <gtest/gtest.h>

#include "tests/support/TestDevice.h"

namespace {

// Both sides get the same limit, and a limit of 0 means none: with maxSide 0 a side of 1 << 20
// passes unchanged, and with maxRatio 0 a size of 256 x 1 stays as it is.
D3DCAPS9 Caps(DWORD textureCaps, DWORD maxSide, DWORD maxRatio = 0) {
    D3DCAPS9 caps = {};
    caps.TextureCaps = textureCaps;
    caps.MaxTextureWidth = maxSide;
    caps.MaxTextureHeight = maxSide;
    caps.MaxTextureAspectRatio = maxRatio;
    return caps;
}

// Expected sizes grow to meet a rule and shrink only at the largest side. With powers of two, 320
// x 240 becomes 512 x 256; with a ratio limit of 8, 4096 x 16 has its short side raised to 4096 /
// 8 = 512. Sides are clamped one by one, so 3840 x 1080 under a limit of 2048 gives 2048 x 1080
// and the picture's proportions are not kept.
TEST(TextureSizeRules, FollowTheDevicesAbilities) {
    const DWORD pow2 = D3DPTEXTURECAPS_POW2;
    // The conditional flag is set together with POW2 and lifts its rounding: 321 x 241 stays,
    // where POW2 alone would round up.
    const DWORD conditional = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    const DWORD square = D3DPTEXTURECAPS_SQUAREONLY;
    struct Case {
        const char* what;
        D3DCAPS9 caps;
        UINT width, height, fitWidth, fitHeight;
    } cases[] = {
        {"any size", Caps(0, 8192), 320, 240, 320, 240},
        {"powers of two", Caps(pow2, 8192), 320, 240, 512, 256},
        {"a power of two stays", Caps(pow2, 8192), 256, 1, 256, 1},
        {"conditional: one level takes any size", Caps(conditional, 8192), 321, 241, 321, 241},
        {"square only", Caps(square, 8192), 320, 240, 320, 320},
        {"powers of two and square", Caps(pow2 | square, 8192), 320, 100, 512, 512},
        {"largest side", Caps(0, 2048), 1920 * 2, 1080, 2048, 1080},
        {"largest of powers of two", Caps(pow2, 2048), 3000, 3000, 2048, 2048},
        {"no largest side given", Caps(0, 0), 1u << 20, 1u << 20, 1u << 20, 1u << 20},
        {"aspect ratio", Caps(0, 8192, 8), 4096, 16, 4096, 512},
        {"aspect ratio, tall", Caps(0, 8192, 4), 10, 100, 25, 100},
        {"no size: 256", Caps(0, 8192), 0, 0, 256, 256},
        {"one side: the other's", Caps(0, 8192), 0, 64, 64, 64},
    };
    for (const Case& c : cases) {
        // The function rewrites the size in place, so it works on copies and the table row stays
        // intact.
        UINT w = c.width, h = c.height;
        mt_texture::FitSizeToCaps(c.caps, &w, &h);
        EXPECT_EQ(w, c.fitWidth) << c.what;
        EXPECT_EQ(h, c.fitHeight) << c.what;
    }
}

class TextureFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // D3DX is the reference here, so a texture override or forced failure set through the
        // hooks must not be active.
        StandInD3DXResetHooks();
        device_ = test_support::CreateTestDevice(&d3d_);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when either pointer may still be
        // null.
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(TextureFactoryTest, TheModuleFindsD3dxAtRunTime) { EXPECT_TRUE(mt_texture::HaveD3dx()); }

// D3DX is the oracle: without it, the same sizes, format and pool.
TEST_F(TextureFactoryTest, WithoutD3dxTexturesAreMadeAsD3dxMakesThem) {
    // Besides common video sizes: the smallest texture, odd sides, and a 256 to 1 ratio.
    const UINT sizes[][2] = {{320, 240}, {1, 1}, {321, 241}, {1920, 1080}, {4096, 16}};
    for (const D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM}) {
        for (const auto& size : sizes) {
            IDirect3DTexture9* viaD3dx = nullptr;
            IDirect3DTexture9* core = nullptr;
            // One level is asked for explicitly, since D3DX would build a whole mipmap chain for
            // 0; the core path must match with a single level.
            ASSERT_EQ(
                D3DXCreateTexture(device_, size[0], size[1], 1, 0, D3DFMT_A8R8G8B8, pool, &viaD3dx),
                D3D_OK);
            ASSERT_EQ(mt_texture::CreateTextureWithoutD3dx(device_, size[0], size[1],
                                                           D3DFMT_A8R8G8B8, pool, &core),
                      D3D_OK);
            D3DSURFACE_DESC a = {}, b = {};
            viaD3dx->GetLevelDesc(0, &a);
            core->GetLevelDesc(0, &b);
            EXPECT_EQ(b.Width, a.Width) << size[0] << "x" << size[1];
            EXPECT_EQ(b.Height, a.Height) << size[0] << "x" << size[1];
            EXPECT_EQ(b.Format, a.Format);
            EXPECT_EQ(b.Pool, a.Pool);
            EXPECT_EQ(core->GetLevelCount(), 1u);
            viaD3dx->Release();
            core->Release();
        }
    }
    // The largest texture the renderer asks for with a size no device reaches.
    UINT w = 1u << 20, h = 1u << 20, dw = w, dh = h, levels = 1;
    // Both checks write their answer back through the pointers, so each needs its own size and
    // format.
    D3DFORMAT format = D3DFMT_A8R8G8B8, dformat = format;
    ASSERT_EQ(
        mt_texture::CheckTextureRequirementsWithoutD3dx(device_, &w, &h, &format, D3DPOOL_DEFAULT),
        D3D_OK);
    ASSERT_EQ(
        D3DXCheckTextureRequirements(device_, &dw, &dh, &levels, 0, &dformat, D3DPOOL_DEFAULT),
        D3D_OK);
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    EXPECT_EQ(format, dformat);
}

TEST_F(TextureFactoryTest, WithoutADeviceNothingIsMade) {
    // The 1 is only a non-null marker and must never be dereferenced or released.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(mt_texture::CreateTextureWithoutD3dx(nullptr, 16, 16, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_DEFAULT, &texture),
              D3DERR_INVALIDCALL);
}

}  // namespace
