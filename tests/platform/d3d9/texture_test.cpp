// Textures: creation, level chains, locks with the pools' rules, pitch,
// level surfaces and the pixel read-out.
#include "d3d9_fixture.h"

#include <algorithm>
#include <thread>
#include <vector>

TEST_F(D3D9Test, CreateTextureFormatsAndLevelChains) {
    struct Case {
        UINT w, h, levels;
        D3DFORMAT format;
        HRESULT hr;
        UINT expectLevels;
    };
    // The longer side sets the chain: 256x1 has nine levels although its height is 1 from the
    // start, and 64x64 has exactly seven (64, 32, 16, 8, 4, 2, 1), so asking for eight fails.
    // Unlike D3DXCreateTexture, the device adjusts nothing: a zero size, an excess of levels or an
    // unsupported format is refused.
    const Case cases[] = {
        {320, 240, 0, D3DFMT_A8R8G8B8, D3D_OK, 9},  // 320 160 80 40 20 10 5 2 1
        {320, 240, 1, D3DFMT_X8R8G8B8, D3D_OK, 1},
        {256, 1, 0, D3DFMT_R5G6B5, D3D_OK, 9},
        {1, 1, 0, D3DFMT_X1R5G5B5, D3D_OK, 1},
        {64, 64, 7, D3DFMT_A1R5G5B5, D3D_OK, 7},
        {64, 64, 8, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},  // more than the full chain
        {0, 64, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {8193, 64, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DFMT_R8G8B8, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DFMT_DXT1, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DFMT_D16, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DFMT_UNKNOWN, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " levels " << c.levels << " format " << c.format);
        // The false pointer shows whether a refused creation sets its output to null.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        ASSERT_EQ(
            device_->CreateTexture(c.w, c.h, c.levels, 0, c.format, D3DPOOL_SYSTEMMEM, &t, nullptr),
            c.hr);
        if (FAILED(c.hr)) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        EXPECT_EQ(t->GetLevelCount(), c.expectLevels);
        for (UINT i = 0; i < c.expectLevels; ++i) {
            D3DSURFACE_DESC d;
            ASSERT_EQ(t->GetLevelDesc(i, &d), D3D_OK);
            // Each side halves, rounding down, and stops at 1. At level 8 of 320x240 the width is
            // 320 >> 8 = 1, while 240 >> 8 = 0 is raised to 1.
            EXPECT_EQ(d.Width, std::max(1u, c.w >> i));
            EXPECT_EQ(d.Height, std::max(1u, c.h >> i));
            EXPECT_EQ(d.Format, c.format);
            EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
            EXPECT_EQ(d.Type, D3DRTYPE_SURFACE);
        }
        D3DSURFACE_DESC d;
        // Levels are numbered from 0, so the level count itself is the first index that must be
        // refused.
        EXPECT_EQ(t->GetLevelDesc(c.expectLevels, &d), D3DERR_INVALIDCALL);
        EXPECT_EQ(t->GetType(), D3DRTYPE_TEXTURE);
        t->Release();
    }
}

TEST_F(D3D9Test, CreateTextureRefusesBadPoolUsageCombinations) {
    IDirect3DTexture9* t = nullptr;
    HANDLE shared = nullptr;
    // Each call below has one thing wrong: a render target outside the default pool, a dynamic
    // texture in the managed pool, depth-stencil usage with a colour format, a number that is no
    // pool, a shared handle, and no output pointer.
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_SYSTEMMEM, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(4), &t, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, &shared),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, nullptr, nullptr),
        D3DERR_INVALIDCALL);
    // The pointer passed to the refused calls must still be null: none of them may hand out an
    // object.
    EXPECT_EQ(t, nullptr);
}

TEST_F(D3D9Test, LockRulesFollowThePool) {
    struct Case {
        D3DPOOL pool;
        DWORD usage;
        bool lockable;
    };
    // A default-pool texture can be locked only when it was created as dynamic; in the three other
    // pools a lock works without that usage.
    const Case cases[] = {
        {D3DPOOL_SYSTEMMEM, 0, true},
        {D3DPOOL_SCRATCH, 0, true},
        {D3DPOOL_MANAGED, 0, true},
        {D3DPOOL_SYSTEMMEM, D3DUSAGE_DYNAMIC, true},
        {D3DPOOL_DEFAULT, 0, false},
        {D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, false},
        {D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pool " << c.pool << " usage " << c.usage);
        IDirect3DTexture9* t = Texture(16, 8, D3DFMT_A8R8G8B8, c.pool, c.usage);
        ASSERT_NE(t, nullptr);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), c.lockable ? D3D_OK : D3DERR_INVALIDCALL);
        if (!c.lockable) {
            // lr was not initialised, so a null pBits proves that the refused lock cleared it. A
            // caller that ignores the result then gets no stale address.
            EXPECT_EQ(lr.pBits, nullptr);
            // The level's surface must apply the same rule, or it would offer a way round the
            // texture's refusal.
            EXPECT_EQ(Level(t)->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
            continue;
        }
        // A level can have one lock at a time. The refused second lock leaves the first in force,
        // so the first unlock succeeds and the next finds nothing to release.
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // second lock
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);  // not locked any more
    }
}

TEST_F(D3D9Test, LockRectanglesAndLevelsAreChecked) {
    IDirect3DTexture9* t = Texture(16, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, 0, 2);
    D3DLOCKED_RECT whole, part;
    // Locking the whole level first records the base address and the pitch against which the
    // partial lock is measured.
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // Right and bottom are exclusive: 16 and 8 equal the size of the level and are still inside.
    const RECT inside{3, 2, 16, 8};
    ASSERT_EQ(t->LockRect(0, &part, &inside, 0), D3D_OK);
    // pBits points at the top left texel of the rectangle: two full rows down and three texels of
    // two bytes across, so 2 * Pitch + 6 bytes. The pitch itself stays that of the whole level.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits),
              2 * whole.Pitch + 3 * 2);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);

    // In order: one column too wide, one row too high, a negative left, a negative top, an empty
    // width, left beyond right, and a huge bottom that would overflow careless size arithmetic. A
    // rectangle needs 0 <= left < right <= width, and the same for its rows.
    const RECT bad[] = {
        {0, 0, 17, 8}, {0, 0, 16, 9}, {-1, 0, 4, 4},          {0, -1, 4, 4},
        {4, 4, 4, 8},  {5, 1, 4, 8},  {0, 0, 16, 0x7fffffff},
    };
    for (const RECT& r : bad) {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        EXPECT_EQ(t->LockRect(0, &part, &r, 0), D3DERR_INVALIDCALL);
    }
    // Bounds come from the level being locked: 16x8 halves to 8x4 at level 1. The texture was made
    // with two levels, so level 2 does not exist.
    const RECT level1Whole{0, 0, 8, 4};
    EXPECT_EQ(t->LockRect(1, &part, &level1Whole, 0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(1), D3D_OK);
    EXPECT_EQ(t->LockRect(2, &part, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->UnlockRect(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);  // not dynamic
}

TEST_F(D3D9Test, PitchIsWiderThanTheRowAndMustBeHonoured) {
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
        SCOPED_TRACE(f);
        const UINT bpp = f == D3DFMT_A8R8G8B8 ? 4 : 2;
        // A level count of 0 asks for the full chain, here seven levels: 100, 50, 25, 12, 6, 3 and
        // 1 wide.
        IDirect3DTexture9* t = Texture(100, 20, f, D3DPOOL_SYSTEMMEM, 0, 0);
        for (UINT i = 0; i < t->GetLevelCount(); ++i) {
            D3DSURFACE_DESC d;
            D3DLOCKED_RECT lr;
            ASSERT_EQ(t->GetLevelDesc(i, &d), D3D_OK);
            ASSERT_EQ(t->LockRect(i, &lr, nullptr, 0), D3D_OK);
            // Strictly greater, so there is padding after the texels of each row at every level.
            // Code that takes width times texel size for the pitch goes wrong here instead of
            // working by luck.
            EXPECT_GT(static_cast<UINT>(lr.Pitch), d.Width * bpp) << "level " << i;
            EXPECT_EQ(lr.Pitch % 4, 0);
            ASSERT_EQ(t->UnlockRect(i), D3D_OK);
        }
    }
    // A picture written row by row at the pitch reads back unchanged; one
    // written as if rows were packed does not.
    IDirect3DTexture9* t = Texture(100, 20, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    Fill(t, 0, Pattern);
    // The read-out is packed without padding, hence exactly 2000 values, and texel (x, y) sits at
    // y * 100 + x whatever the pitch was.
    std::vector<DWORD> px = Read32(t);
    ASSERT_EQ(px.size(), 100u * 20u);
    for (UINT y = 0; y < 20; ++y)
        for (UINT x = 0; x < 100; ++x) ASSERT_EQ(px[y * 100 + x], Pattern(x, y));

    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Writes 2000 texels as one unbroken run of 8000 bytes, ignoring the padding. As the pitch is
    // more than 400 bytes, the run ends before the last row is complete.
    DWORD* packed = static_cast<DWORD*>(lr.pBits);
    for (UINT i = 0; i < 100 * 20; ++i) packed[i] = 0xff0000ff;  // stays within the level
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    px = Read32(t);
    // The last texel starts at 19 * Pitch + 396. With a pitch of at least 404 that is byte 8072 or
    // later, beyond the 8000 bytes written, so it still holds its value from the pattern.
    EXPECT_NE(px[19 * 100 + 99], 0xff0000ffu);
}

TEST_F(D3D9Test, LevelSurfacesShareTheTexturesLifeAndLock) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr),
              D3D_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
    EXPECT_EQ(RefCount(t), 2u);  // the surface holds the texture
    IDirect3DSurface9* none = reinterpret_cast<IDirect3DSurface9*>(1);
    // An index one past the last level is refused and the output is cleared, which the false start
    // value makes visible.
    EXPECT_EQ(t->GetSurfaceLevel(t->GetLevelCount(), &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    D3DSURFACE_DESC d;
    ASSERT_EQ(s->GetDesc(&d), D3D_OK);
    // Level 1 of a 32x16 texture measures 16x8: the surface describes its own level and not the
    // texture.
    EXPECT_EQ(d.Width, 16u);
    EXPECT_EQ(d.Height, 8u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(s->GetType(), D3DRTYPE_SURFACE);

    IDirect3DTexture9* container = nullptr;
    // GetContainer returns a counted reference, released at once so that the counts checked at the
    // end of the test come out right.
    ASSERT_EQ(s->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), S_OK);
    EXPECT_EQ(container, t);
    container->Release();
    void* wrong = nullptr;
    EXPECT_EQ(s->GetContainer(IID_IDirect3DDevice9, &wrong), E_NOINTERFACE);

    // A lock through the texture is a lock of the surface and back.
    D3DLOCKED_RECT lr;
    // The lock state belongs to the level. A lock taken through the texture blocks the surface,
    // and the surface's unlock ends it, so the texture's own UnlockRect then finds nothing to
    // release.
    ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    EXPECT_EQ(t->UnlockRect(1), D3DERR_INVALIDCALL);

    // The surface keeps the texture alive after the texture's own reference.
    EXPECT_EQ(t->Release(), 1u);
    // The one reference left is the surface's, and t must no longer be used to reach the texture.
    // The description stays readable because the surface still holds its level's texture.
    ASSERT_EQ(s->GetDesc(&d), D3D_OK);
    // Releasing the surface gives up the last hold on the texture as well, so both are gone after
    // this line.
    EXPECT_EQ(s->Release(), 0u);
}

TEST_F(D3D9Test, SystemMemoryLocksWorkFromAnotherThread) {
    IDirect3DTexture9* t = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    std::thread worker([&] {
        D3DLOCKED_RECT lr;
        // A failed ASSERT inside the lambda only returns from the lambda. The thread still ends
        // normally and can be joined.
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        static_cast<DWORD*>(lr.pBits)[0] = 0xff123456;
    });
    // The join orders the worker's write before everything below, so reading the texel here is not
    // a data race.
    worker.join();
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // still locked by it
    // The lock belongs to the level and not to the thread that took it, so this thread may release
    // it. The read-out follows once the level is unlocked.
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(Read32(t)[0], 0xff123456u);
}

TEST_F(D3D9Test, ReadOutConvertsEveryFormatToRGBA) {
    struct Case {
        D3DFORMAT format;
        DWORD texel;
        BYTE rgba[4];
    };
    // Narrow channels are widened by repeating their top bits, so full scale becomes 0xff. For
    // 0x8410 red and blue are 16, giving (16 << 3) | (16 >> 2) = 0x84, and green is 32, giving (32
    // << 2) | (32 >> 4) = 0x82. Formats without alpha read as opaque whatever the unused bits
    // hold, and a single alpha bit becomes 0 or 0xff.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80112233, {0x11, 0x22, 0x33, 0x80}},
        {D3DFMT_X8R8G8B8, 0x00112233, {0x11, 0x22, 0x33, 0xff}},
        {D3DFMT_R5G6B5, 0xF800, {0xff, 0x00, 0x00, 0xff}},
        {D3DFMT_R5G6B5, 0x07E0, {0x00, 0xff, 0x00, 0xff}},
        {D3DFMT_R5G6B5, 0x8410, {0x84, 0x82, 0x84, 0xff}},
        {D3DFMT_X1R5G5B5, 0x7C00, {0xff, 0x00, 0x00, 0xff}},
        {D3DFMT_A1R5G5B5, 0x03E0, {0x00, 0xff, 0x00, 0x00}},
        {D3DFMT_A1R5G5B5, 0x801F, {0x00, 0x00, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " texel " << std::hex << c.texel);
        IDirect3DTexture9* t = Texture(3, 2, c.format, D3DPOOL_SYSTEMMEM);
        // All six texels get the same value, so each one in the read-out can be checked against
        // the same four bytes.
        Fill(t, 0, [&](UINT, UINT) { return c.texel; });
        StandInTexturePixels own, rgba;
        ASSERT_TRUE(StandInReadTexturePixels(t, 0, &own));
        EXPECT_EQ(own.Format, c.format);
        EXPECT_EQ(own.Width, 3u);
        EXPECT_EQ(own.Height, 2u);
        const UINT bpp = c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8 ? 4 : 2;
        // The read-out in the texture's own format is packed too: 24 bytes for a 32-bit format and
        // 12 for a 16-bit one, without the padding of the pitch.
        ASSERT_EQ(own.Bytes.size(), 3u * 2u * bpp);
        ASSERT_TRUE(StandInReadTexturePixelsRGBA(t, 0, &rgba));
        ASSERT_EQ(rgba.Bytes.size(), 3u * 2u * 4u);
        for (UINT i = 0; i < 6; ++i)
            for (UINT k = 0; k < 4; ++k) ASSERT_EQ(rgba.Bytes[i * 4 + k], c.rgba[k]);
    }
}

TEST_F(D3D9Test, ReadOutRefusesBadArguments) {
    // A plain default-pool texture cannot be locked, yet the read-out works on it, so tests can
    // inspect textures that the program itself cannot read.
    IDirect3DTexture9* t = Texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    UINT size = 0;
    // A 4x4 level at four bytes per texel needs 64 bytes, so this buffer is short by exactly one.
    BYTE small[63];
    // A null buffer with size 0 is a question for the size needed and succeeds; a real buffer that
    // is too small is an error.
    ASSERT_EQ(StandInD3D9ReadTextureLevel(t, 0, nullptr, nullptr, nullptr, nullptr, 0, &size),
              D3D_OK);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(
        StandInD3D9ReadTextureLevel(t, 0, nullptr, nullptr, nullptr, small, sizeof small, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(StandInD3D9ReadTextureLevel(t, 1, nullptr, nullptr, nullptr, nullptr, 0, &size),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(StandInD3D9ReadTextureLevelRGBA(nullptr, 0, nullptr, nullptr, nullptr, 0, &size),
              D3DERR_INVALIDCALL);
    StandInTexturePixels px;
    EXPECT_FALSE(StandInReadTexturePixels(nullptr, 0, &px));
    EXPECT_TRUE(px.Bytes.empty());
}

// The one-row read-out (the host's upload log reads a row every frame) gives
// exactly that row of the whole read-out, past the texture's pitch, and
// refuses a row outside the level or a buffer shorter than the row.
TEST_F(D3D9Test, RowReadOutIsThatRowOfTheWholeReadOut) {
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        IDirect3DTexture9* t = Texture(5, 4, format, D3DPOOL_SYSTEMMEM);
        // The sum stays far below bit 31: its largest value, at x = 4 and y = 3, is 0x1C3AF. In
        // the 32-bit format alpha is therefore 0x80 everywhere, while the other channels change
        // with x and y, so a wrong row would be noticed.
        Fill(t, 0, [](UINT x, UINT y) { return 0x80000000u | (x * 0x2345u + y * 0x6789u); });
        StandInTexturePixels whole;
        ASSERT_TRUE(StandInReadTexturePixelsRGBA(t, 0, &whole));
        for (UINT row = 0; row < 4; ++row) {
            // The buffer is exactly one row of five RGBA texels, and the 0xEE filling would show
            // any byte that the call failed to write.
            std::vector<BYTE> line(5 * 4, 0xEE);
            UINT width = 0;
            ASSERT_EQ(StandInD3D9ReadTextureRowRGBA(t, 0, row, line.data(),
                                                    static_cast<UINT>(line.size()), &width),
                      D3D_OK);
            EXPECT_EQ(width, 5u);
            // A row of the packed whole takes 20 bytes, so row 2 starts at byte 40.
            const auto first = whole.Bytes.begin() + row * 5 * 4;
            EXPECT_EQ(line, std::vector<BYTE>(first, first + 5 * 4)) << "row " << row;
        }
        BYTE buffer[5 * 4];
        // The three refusals each break one rule: row 4 of a level with rows 0 to 3, a buffer of
        // 19 bytes where 20 are needed, and a level that does not exist.
        EXPECT_EQ(StandInD3D9ReadTextureRowRGBA(t, 0, 4, buffer, sizeof buffer, nullptr),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(StandInD3D9ReadTextureRowRGBA(t, 0, 0, buffer, sizeof buffer - 1, nullptr),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(StandInD3D9ReadTextureRowRGBA(t, 1, 0, buffer, sizeof buffer, nullptr),
                  D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(StandInD3D9ReadTextureRowRGBA(nullptr, 0, 0, nullptr, 0, nullptr),
              D3DERR_INVALIDCALL);
}

// A block of private data as Direct3D keeps it: asked without a buffer it
// gives its size and D3D_OK; into a buffer too small, its size and
// D3DERR_MOREDATA; a GUID without a block, D3DERR_NOTFOUND.
TEST_F(D3D9Test, PrivateDataAnswersItsSizeAndItsBytes) {
    IDirect3DTexture9* t = Texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    const GUID kGuid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Differs from kGuid in its first field only, so the lookup has to compare that part of the
    // GUID as well.
    const GUID kOther = {0x87654321, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const BYTE block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(t->SetPrivateData(kGuid, block, sizeof block, 0), D3D_OK);
    DWORD size = 0;
    EXPECT_EQ(t->GetPrivateData(kGuid, nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof block);
    BYTE small[8] = {};
    // The size argument works both ways: it carries the buffer's capacity in and the block's
    // length out. Here it goes in as 8 and comes back as 12.
    size = sizeof small;
    EXPECT_EQ(t->GetPrivateData(kGuid, small, &size), D3DERR_MOREDATA);
    EXPECT_EQ(size, sizeof block);
    BYTE out[16] = {};
    // The size has to be set again before each call, since the last one left the block's length in
    // it. The buffer is larger than needed, and the answer is still the 12 bytes of the block.
    size = sizeof out;
    ASSERT_EQ(t->GetPrivateData(kGuid, out, &size), D3D_OK);
    EXPECT_EQ(size, sizeof block);
    EXPECT_TRUE(std::equal(block, block + sizeof block, out));
    EXPECT_EQ(t->GetPrivateData(kOther, nullptr, &size), D3DERR_NOTFOUND);
    // Freeing removes the block itself, so even the size query that succeeded earlier now answers
    // D3DERR_NOTFOUND.
    ASSERT_EQ(t->FreePrivateData(kGuid), D3D_OK);
    EXPECT_EQ(t->GetPrivateData(kGuid, nullptr, &size), D3DERR_NOTFOUND);
}
