// Device-side copies: UpdateSurface, UpdateTexture, GetRenderTargetData, ColorFill.
#include "d3d9_fixture.h"

namespace {

// Exercises the device's copy calls twice over: first which combinations of pool, format, size,
// rectangle, point, lock and device are accepted, then which pixels a copy leaves behind.
// UpdateSurfaceTest makes nine surfaces afresh for each test, and the UpdateCase rows pick source
// and destination from them by index. For the pixel checks, Fill writes Pattern into a
// system-memory source, the device copies it, and Read32 fetches the result to be compared with
// Pattern at the shifted coordinates. Tests that need other sizes, mip chains or a filled render
// target build on D3D9Test directly and make their own textures.
struct UpdateCase {
    const char* name;
    int src;  // index into the fixture's surfaces
    int dst;
    // When false, the call gets a null rectangle, meaning the whole source, and rect is ignored.
    // usePoint works the same way for the destination point.
    bool useRect;
    RECT rect;
    bool usePoint;
    POINT point;
    HRESULT hr;
};

}  // namespace

class UpdateSurfaceTest : public D3D9Test {
protected:
    // Runs before each test, so a copy made by one test can't be seen by another.
    void SetUp() override {
        D3D9Test::SetUp();
        sysTex_ = Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
        defTex_ = Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
        // Only surface 0 gets known pixels here; tests that compare contents copy from it.
        Fill(sysTex_, 0, Pattern);
        // The position in this list is the number used in UpdateCase and in the tests, so a new
        // surface belongs at the end; inserting one would silently redirect existing cases.
        surfaces_ = {
            Level(sysTex_),                                               // 0 sys 64x32
            Level(defTex_),                                               // 1 def 64x32
            Level(Texture(32, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT)),     // 2 def 32x16
            Level(Texture(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT)),     // 3 def other fmt
            Level(Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)),     // 4 managed
            Level(Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH)),     // 5 scratch
            Level(Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)),   // 6 sys 64x32
            Level(Texture(128, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)),  // 7 sys 128x64
            Level(Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET)),  // 8
        };
    }

    // The textures behind surfaces 0 and 1 are kept because locking and reading back go through
    // the texture, not the surface.
    IDirect3DTexture9* sysTex_ = nullptr;
    IDirect3DTexture9* defTex_ = nullptr;
    std::vector<IDirect3DSurface9*> surfaces_;
};

TEST_F(UpdateSurfaceTest, ValidAndInvalidCalls) {
    // The limits are tested exactly. A 32x16 part at (32,16) ends at (64,32), the destination's
    // corner, and passes; at x 33 it would end at 65, and at y 17 it would end at 33. The huge
    // point adds 8 to 0x7ffffff8, which overflows a signed 32-bit sum, so a check that merely adds
    // and compares could let it through.
    const UpdateCase cases[] = {
        {"whole to whole", 0, 1, false, {}, false, {}, D3D_OK},
        {"whole into a render target", 0, 8, false, {}, false, {}, D3D_OK},
        {"default to default", 1, 1, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"system to system", 0, 6, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"managed source", 4, 1, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"scratch source", 5, 1, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"managed destination", 0, 4, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"format mismatch", 0, 3, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"whole source larger than destination", 0, 2, false, {}, false, {}, D3DERR_INVALIDCALL},
        {"larger source, part that fits", 7, 1, true, {64, 32, 128, 64}, false, {}, D3D_OK},
        {"part to smaller", 0, 2, true, {0, 0, 32, 16}, false, {}, D3D_OK},
        {"part to the far corner", 0, 1, true, {0, 0, 32, 16}, true, {32, 16}, D3D_OK},
        {"point pushes past the right",
         0,
         1,
         true,
         {0, 0, 32, 16},
         true,
         {33, 16},
         D3DERR_INVALIDCALL},
        {"point pushes past the bottom",
         0,
         1,
         true,
         {0, 0, 32, 16},
         true,
         {0, 17},
         D3DERR_INVALIDCALL},
        {"whole with a point", 0, 1, false, {}, true, {1, 0}, D3DERR_INVALIDCALL},
        {"negative point", 0, 1, true, {0, 0, 8, 8}, true, {-1, 0}, D3DERR_INVALIDCALL},
        {"huge point", 0, 1, true, {0, 0, 8, 8}, true, {0x7ffffff8, 0}, D3DERR_INVALIDCALL},
        {"rect past the source", 0, 1, true, {0, 0, 65, 32}, false, {}, D3DERR_INVALIDCALL},
        {"negative rect", 0, 1, true, {-1, 0, 8, 8}, false, {}, D3DERR_INVALIDCALL},
        {"empty rect", 0, 1, true, {8, 8, 8, 16}, false, {}, D3DERR_INVALIDCALL},
        {"inverted rect", 0, 1, true, {8, 8, 4, 16}, false, {}, D3DERR_INVALIDCALL},
    };
    // Only the result codes are compared here; the cases share the same surfaces, and their pixels
    // are checked in the next test.
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device_->UpdateSurface(surfaces_[c.src], c.useRect ? &c.rect : nullptr,
                                         surfaces_[c.dst], c.usePoint ? &c.point : nullptr),
                  c.hr);
    }
    // A null source and a null destination stand outside the table because its rows always name
    // two surfaces.
    EXPECT_EQ(device_->UpdateSurface(nullptr, nullptr, surfaces_[1], nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->UpdateSurface(surfaces_[0], nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(UpdateSurfaceTest, CopiesTheRectangleToThePoint) {
    ASSERT_EQ(device_->UpdateSurface(surfaces_[0], nullptr, surfaces_[1], nullptr), D3D_OK);
    std::vector<DWORD> px = Read32(defTex_);
    ASSERT_EQ(px.size(), 64u * 32u);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 64; ++x) ASSERT_EQ(px[y * 64 + x], Pattern(x, y)) << x << "," << y;

    // The source's (4,2)-(14,7) lands at (50,20) of a fresh target.
    IDirect3DTexture9* target = Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // The rectangle is 10 wide and 5 high, its right and bottom edges excluded, so it covers x 50
    // to 59 and y 20 to 24 of the target.
    const RECT r{4, 2, 14, 7};
    const POINT p{50, 20};
    ASSERT_EQ(device_->UpdateSurface(surfaces_[0], &r, Level(target), &p), D3D_OK);
    px = Read32(target);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 64; ++x) {
            const bool inside = x >= 50 && x < 60 && y >= 20 && y < 25;
            // Subtracting the shift gives the source pixel: (50,20) must hold Pattern(4,2).
            // Outside the rectangle the new texture must still read zero, which catches a copy
            // that writes too much.
            ASSERT_EQ(px[y * 64 + x], inside ? Pattern(x - 46, y - 18) : 0u) << x << "," << y;
        }
    StandInD3D9DeviceStats stats{};
    ASSERT_EQ(StandInD3D9GetDeviceStats(device_, &stats), D3D_OK);
    // One whole copy and one partial copy; filling and reading back must not add to the count.
    EXPECT_EQ(stats.SurfaceUpdates, 2u);
}

// Frames of a megabyte and more take the streaming copy: whole surfaces as
// one block, and a rectangle row by row with unaligned starts and ends.
TEST_F(D3D9Test, UpdateSurfaceCopiesLargeSurfacesExactly) {
    // At 4 bytes a pixel this is 2,402,400 bytes, and the odd width makes a row 4004 bytes, not a
    // multiple of 16.
    constexpr UINT w = 1001, h = 600;
    IDirect3DTexture9* src = Texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    Fill(src, 0, Pattern);
    IDirect3DTexture9* whole = Texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_EQ(device_->UpdateSurface(Level(src), nullptr, Level(whole), nullptr), D3D_OK);
    std::vector<DWORD> px = Read32(whole);
    ASSERT_EQ(px.size(), size_t{w} * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) ASSERT_EQ(px[y * w + x], Pattern(x, y)) << x << "," << y;

    IDirect3DTexture9* part = Texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Each row copies 995 pixels, from byte 12 of the source row to byte 20 of the destination
    // row. Column 1000 and row 599 stay untouched, so an overrun at either end shows.
    const RECT r{3, 1, 998, 599};
    const POINT p{5, 1};
    ASSERT_EQ(device_->UpdateSurface(Level(src), &r, Level(part), &p), D3D_OK);
    px = Read32(part);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const bool inside = x >= 5 && x < 1000 && y >= 1 && y < 599;
            ASSERT_EQ(px[y * w + x], inside ? Pattern(x - 2, y) : 0u) << x << "," << y;
        }
}

TEST_F(UpdateSurfaceTest, RefusesLockedSurfacesAndOtherDevices) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sysTex_->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(device_->UpdateSurface(surfaces_[0], nullptr, surfaces_[1], nullptr),
              D3DERR_INVALIDCALL);
    // Unlocked again so that the refusals below can only come from the mixed devices.
    ASSERT_EQ(sysTex_->UnlockRect(0), D3D_OK);

    IDirect3DDevice9* other = CreateDevice();
    ASSERT_NE(other, nullptr);
    IDirect3DTexture9* foreign = Texture(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 1, other);
    EXPECT_EQ(device_->UpdateSurface(surfaces_[0], nullptr, Level(foreign), nullptr),
              D3DERR_INVALIDCALL);
    // The destination now belongs to the called device and the source doesn't, so both sides of
    // the ownership check are covered.
    EXPECT_EQ(other->UpdateSurface(surfaces_[0], nullptr, Level(foreign), nullptr),
              D3DERR_INVALIDCALL);
    other->Release();
}

TEST_F(UpdateSurfaceTest, LostDeviceAcceptsTheCopyButCopiesNothing) {
    ASSERT_EQ(StandInD3D9LoseDevice(device_, FALSE), D3D_OK);
    EXPECT_EQ(device_->UpdateSurface(surfaces_[0], nullptr, surfaces_[1], nullptr), D3D_OK);
    EXPECT_EQ(device_->UpdateSurface(surfaces_[1], nullptr, surfaces_[1], nullptr),
              D3DERR_INVALIDCALL);  // still checked
    // The last of the 2048 pixels, index 2047, is still zero although the call reported success.
    EXPECT_EQ(Read32(defTex_)[64 * 31 + 63], 0u);
}

TEST_F(D3D9Test, UpdateTextureCopiesEveryLevel) {
    // A level count of 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1. The destination has
    // just the first two, and a source with more levels is accepted.
    IDirect3DTexture9* src = Texture(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, 0);
    IDirect3DTexture9* dst = Texture(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 2);
    // Adding the level number to the top byte makes the levels differ, so copying the wrong one is
    // noticed.
    for (UINT i = 0; i < src->GetLevelCount(); ++i)
        Fill(src, i, [i](UINT x, UINT y) { return Pattern(x, y) + (i << 24); });
    ASSERT_EQ(device_->UpdateTexture(src, dst), D3D_OK);
    EXPECT_EQ(Read32(dst, 0)[16 * 2 + 3], Pattern(3, 2));
    // Level 1 is 8x4, so this is its last pixel.
    EXPECT_EQ(Read32(dst, 1)[8 * 3 + 7], Pattern(7, 3) + (1u << 24));

    EXPECT_EQ(device_->UpdateTexture(dst, src), D3DERR_INVALIDCALL);  // wrong way round
    // The reverse case: five destination levels can't be supplied by a source that has one.
    IDirect3DTexture9* deeper = Texture(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 0);
    IDirect3DTexture9* shallow = Texture(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, 1);
    EXPECT_EQ(device_->UpdateTexture(shallow, deeper), D3DERR_INVALIDCALL);
    IDirect3DTexture9* wider = Texture(32, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 1);
    EXPECT_EQ(device_->UpdateTexture(src, wider), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, RenderTargetFillAndReadBack) {
    IDirect3DTexture9* rt = Texture(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DTexture9* sys = Texture(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* plain = Texture(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    const RECT r{2, 1, 4, 3};
    ASSERT_EQ(device_->ColorFill(Level(rt), &r, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
    // In the default pool a texture must have render target usage to be filled; the system-memory
    // one is refused as well.
    EXPECT_EQ(device_->ColorFill(Level(plain), nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->ColorFill(Level(sys), nullptr, 0), D3DERR_INVALIDCALL);

    ASSERT_EQ(device_->GetRenderTargetData(Level(rt), Level(sys)), D3D_OK);
    std::vector<DWORD> px = Read32(sys);
    // The first and last pixels of the 2x2 rectangle, (2,1) and (3,2). D3DCOLOR_XRGB sets the top
    // byte to 0xff.
    EXPECT_EQ(px[1 * 8 + 2], 0xffff0000u);
    EXPECT_EQ(px[2 * 8 + 3], 0xffff0000u);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(device_->GetRenderTargetData(Level(plain), Level(sys)), D3DERR_INVALIDCALL);

    ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
    // Unlike UpdateSurface, which reports success on a lost device, the readback reports the loss.
    EXPECT_EQ(device_->GetRenderTargetData(Level(rt), Level(sys)), D3DERR_DEVICELOST);
}
