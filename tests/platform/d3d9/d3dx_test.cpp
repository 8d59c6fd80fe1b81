// D3DXCreateTexture: its own adjustments and the test hooks.
#include "d3d9_fixture.h"

namespace {
// Reads level 0, whose size and format are those of the texture as a whole. The zeroed structure
// gives the caller defined values even when the check inside fails.
D3DSURFACE_DESC Desc(IDirect3DTexture9* t) {
    D3DSURFACE_DESC d{};
    EXPECT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    return d;
}
}  // namespace

class D3DXTest : public D3D9Test {
protected:
    // Calls D3DXCreateTexture and checks its result against the expected one. A texture that was
    // made goes into owned_, so tests use the returned pointer without releasing it; an expected
    // failure returns null.
    IDirect3DTexture9* Create(UINT w, UINT h, UINT levels, D3DFORMAT f, D3DPOOL pool,
                              HRESULT expect = D3D_OK) {
        // A non-null start value makes the null check below meaningful: a failing call has to
        // clear the output pointer, not merely leave it alone.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTexture(device_, w, h, levels, 0, f, pool, &t), expect);
        if (FAILED(expect)) {
            EXPECT_EQ(t, nullptr);
            return nullptr;
        }
        if (t) owned_.push_back(t);
        return t;
    }
};

TEST_F(D3DXTest, ChoosesSizeLevelsAndFormatAsD3DXDoes) {
    struct Case {
        UINT w, h, levels;
        D3DFORMAT format;
        UINT ew, eh, elevels;
        D3DFORMAT eformat;
    };
    // Each row gives the request and then the expected result. For 320x240 the full chain is 320,
    // 160, 80, 40, 20, 10, 5, 2, 1, so level counts of 0, D3DX_DEFAULT and 20 all end as 9. Two
    // default sizes become 256x256, while a single zero takes the other side, so 0x100 becomes
    // 100x100. The last three rows replace an unknown or unsupported format with a 32-bit one,
    // keeping an alpha channel where the request had one.
    const Case cases[] = {
        {320, 240, 1, D3DFMT_A8R8G8B8, 320, 240, 1, D3DFMT_A8R8G8B8},
        {320, 240, 0, D3DFMT_A8R8G8B8, 320, 240, 9, D3DFMT_A8R8G8B8},
        {320, 240, D3DX_DEFAULT, D3DFMT_R5G6B5, 320, 240, 9, D3DFMT_R5G6B5},
        {320, 240, 20, D3DFMT_A8R8G8B8, 320, 240, 9, D3DFMT_A8R8G8B8},
        {D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, 256, 256, 1, D3DFMT_A8R8G8B8},
        {0, 100, 1, D3DFMT_A8R8G8B8, 100, 100, 1, D3DFMT_A8R8G8B8},
        {64, 32, 1, D3DFMT_UNKNOWN, 64, 32, 1, D3DFMT_A8R8G8B8},
        {64, 32, 1, D3DFMT_R8G8B8, 64, 32, 1, D3DFMT_X8R8G8B8},
        {64, 32, 1, D3DFMT_A8B8G8R8, 64, 32, 1, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " levels " << c.levels << " format " << c.format);
        // System memory keeps the pool out of the question, so just the adjustments to size,
        // levels and format are under test.
        IDirect3DTexture9* t = Create(c.w, c.h, c.levels, c.format, D3DPOOL_SYSTEMMEM);
        ASSERT_NE(t, nullptr);
        D3DSURFACE_DESC d = Desc(t);
        EXPECT_EQ(d.Width, c.ew);
        EXPECT_EQ(d.Height, c.eh);
        EXPECT_EQ(d.Format, c.eformat);
        EXPECT_EQ(t->GetLevelCount(), c.elevels);

        // The requirements check rewrites its arguments in place, so it works on copies. It must
        // arrive at the same values as the creation above, since a caller may use it to predict
        // what it will get.
        UINT w = c.w, h = c.h, levels = c.levels;
        D3DFORMAT f = c.format;
        ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &f, D3DPOOL_SYSTEMMEM),
                  D3D_OK);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(levels, c.elevels);
        EXPECT_EQ(f, c.eformat);
    }
    // Not every unsupported format is replaced: the compressed one is refused outright, and Create
    // also checks that the output is null.
    Create(64, 64, 1, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL);
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(nullptr, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTexture(device_, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(D3DXTest, OverrideHandsBackAnotherFormatForTheChosenPools) {
    StandInD3DXTextureOverride o{};
    o.Format = D3DFMT_A1R5G5B5;
    // The mask limits the override to the system-memory pool, so the same request in the default
    // pool below keeps its format.
    o.PoolMask = STANDIN_D3DPOOL_BIT(D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    EXPECT_EQ(Desc(Create(320, 240, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)).Format,
              D3DFMT_A1R5G5B5);
    EXPECT_EQ(Desc(Create(320, 240, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT)).Format, D3DFMT_A8R8G8B8);

    o.Format = D3DFMT_DXT1;  // not a format of this device: refused, old override stays
    EXPECT_EQ(StandInD3DXSetTextureOverride(&o), D3DERR_INVALIDCALL);
    EXPECT_EQ(Desc(Create(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)).Format, D3DFMT_A1R5G5B5);

    // A null pointer removes the override, and the next texture in the masked pool has the
    // requested format again.
    ASSERT_EQ(StandInD3DXSetTextureOverride(nullptr), D3D_OK);
    EXPECT_EQ(Desc(Create(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)).Format, D3DFMT_A8R8G8B8);
}

TEST_F(D3DXTest, OverrideHandsBackALargerSize) {
    // PoolMask stays zero throughout this test, and the override still applies to the default pool
    // and to system memory: a zero mask does not mean no pools.
    StandInD3DXTextureOverride o{};
    o.PowerOfTwo = TRUE;
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    IDirect3DTexture9* t = Create(320, 240, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Each side is rounded up on its own: 320 goes to 512 and 240 to 256. The chain from 512 down
    // to 1 has ten levels, where 320 would have given nine.
    EXPECT_EQ(Desc(t).Width, 512u);
    EXPECT_EQ(Desc(t).Height, 256u);
    EXPECT_EQ(t->GetLevelCount(), 10u);  // the full chain of the size handed back

    // The same structure is reused, so the rounding has to be switched off for the extra texels to
    // show alone: 320 + 3 = 323 and 240 + 1 = 241.
    o.PowerOfTwo = FALSE;
    o.ExtraWidth = 3;
    o.ExtraHeight = 1;
    o.Format = D3DFMT_X8R8G8B8;
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    D3DSURFACE_DESC d = Desc(Create(320, 240, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM));
    EXPECT_EQ(d.Width, 323u);
    EXPECT_EQ(d.Height, 241u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
}

TEST_F(D3DXTest, FailureHookFailsTheNextCallsOfItsPools) {
    // Arms two failures for the default pool. The system-memory call uses none of them, the next
    // two default-pool calls use both, and the third succeeds again.
    StandInD3DXFailCreateTexture(2, E_OUTOFMEMORY, STANDIN_D3DPOOL_BIT(D3DPOOL_DEFAULT));
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);  // other pool: not counted
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, E_OUTOFMEMORY);
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, E_OUTOFMEMORY);
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Only the successful creation may be counted; a failure from the hook must not leave a
    // resource behind, as that would later block a Reset.
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 1u);

    // A zero mask makes the hook cover system memory as well. One of the five failures is used, so
    // four would still be waiting if the count of 0 below did not clear them.
    StandInD3DXFailCreateTexture(5, D3DERR_OUTOFVIDEOMEMORY, 0);
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DERR_OUTOFVIDEOMEMORY);
    StandInD3DXFailCreateTexture(0, E_FAIL, 0);  // cleared
    Create(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
}
