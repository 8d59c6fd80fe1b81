// Bry_DX8_Texture on the software Direct3D 9 device: what the base does with
// pTexture_ (describe, bind, copy, share on copy, release) and its reload flag.
#include <Bry_DX8_Texture.h>
#include <standin/d3d9_standin.h>
#include <standin/host_standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/TestDevice.h"

namespace {

// Gives the test the protected members a derived channel works with.
class TestTexture : public Bry_DX8_Texture {
public:
    // Takes over the caller's reference without adding one. A texture already held is not
    // released, so the channel should be empty when this is called.
    void Give(IDirect3DTexture9* texture) { pTexture_ = texture; }
    LONG ReloadPending() const { return iReloadPending_; }
    void ClearReloadPending() { iReloadPending_ = 0; }
    int loads = 0;
    std::string lastName;
    // Counts and records each load, including those the base starts through the virtual call, then
    // lets the base do its work.
    bool LoadTextureFromFile(char* name) override {
        ++loads;
        lastName = name;
        return Bry_DX8_Texture::LoadTextureFromFile(name);
    }
};

class TextureOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test_support::CreateTestDevice(&d3d_);
        ASSERT_NE(device_, nullptr);
        // Channels get their device from the host, so it has to be set before a test uses one.
        HostSetDirect3dDevice(device_);
    }
    // GoogleTest runs this even when SetUp failed, hence the null checks. The host lets go of the
    // device before its last reference is released here.
    void TearDown() override {
        HostSetDirect3dDevice(nullptr);
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }
    // The caller receives the only reference and normally passes it straight to Give.
    IDirect3DTexture9* Make(UINT w, UINT h, D3DPOOL pool) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTexture(device_, w, h, 1, 0, D3DFMT_A8R8G8B8, pool, &t), D3D_OK);
        return t;
    }
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(TextureOnDevice, DescribesBindsAndReleasesItsTexture) {
    {
        TestTexture channel;
        EXPECT_EQ(channel.GetDirect3dDevice(), device_);
        EXPECT_FALSE(channel.GetIfValidTexture());
        EXPECT_EQ(channel.GetTextureDescription(0).Width, 0u) << "no texture: all zeros";
        D3DLOCKED_RECT locked;
        EXPECT_EQ(channel.LockTexture(0, locked), D3DERR_INVALIDCALL);

        channel.Give(Make(64, 32, D3DPOOL_DEFAULT));
        EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 1u);
        D3DSURFACE_DESC desc = channel.GetTextureDescription(0);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 32u);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(channel.LockTexture(0, locked), D3DERR_INVALIDCALL) << "default pool";

        channel.SetTexture(0);
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
        EXPECT_EQ(bound, channel.GetTexture());
        // GetTexture on the device added a reference, which has to be returned or the texture
        // would outlive the counts below.
        bound->Release();
        // The device holds a reference to a bound texture, so it is unbound before the test counts
        // who still keeps it alive.
        device_->SetTexture(0, nullptr);

        // The copy shares the texture with a reference of its own.
        TestTexture* copy = new TestTexture(channel);
        EXPECT_EQ(copy->GetTexture(), channel.GetTexture());
        channel.Release();
        EXPECT_EQ(channel.GetTexture(), nullptr);
        EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 1u) << "the copy still holds it";
        // The copy lives on the heap so that it can end here, after the original let go: the count
        // falls from 1 to 0 with the last holder.
        delete copy;
        EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 0u);

        // Held until the inner scope closes, so the count after it depends on the destructor
        // alone.
        channel.Give(Make(8, 8, D3DPOOL_DEFAULT));
    }
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 0u) << "the destructor releases";
}

TEST_F(TextureOnDevice, CopiesItsLevelIntoAnotherTexture) {
    TestTexture source, target;
    source.Give(Make(4, 2, D3DPOOL_SYSTEMMEM));
    target.Give(Make(4, 2, D3DPOOL_DEFAULT));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(source.LockTexture(0, locked), D3D_OK);
    // Each texel gets its own number under an opaque alpha: x = 1, y = 1 becomes 0xFF000005. Rows
    // are stepped by Pitch, which may be larger than the 16 bytes a row needs.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | static_cast<DWORD>(y * 4 + x);
    source.UnlockTexture(0);

    EXPECT_TRUE(source.CopyOurselvesIntoTexture(&target, false));
    StandInTexturePixels pixels;
    ASSERT_TRUE(StandInReadTexturePixels(target.GetTexture(), 0, &pixels));
    // 4 * 2 texels of 4 bytes give 32, so the rows come back without padding and texel i starts at
    // byte i * 4.
    ASSERT_EQ(pixels.Bytes.size(), 32u);
    for (int i = 0; i < 8; ++i) {
        DWORD texel;
        std::memcpy(&texel, &pixels.Bytes[static_cast<size_t>(i) * 4], 4);
        EXPECT_EQ(texel, 0xFF000000u | static_cast<DWORD>(i)) << i;
    }
    // Only from system memory into the default pool, as the device allows.
    EXPECT_FALSE(target.CopyOurselvesIntoTexture(&source, false));
    EXPECT_FALSE(source.CopyOurselvesIntoTexture(nullptr, false));
}

TEST_F(TextureOnDevice, WithoutADeviceNothingIsBound) {
    TestTexture channel;
    channel.Give(Make(8, 8, D3DPOOL_DEFAULT));
    // The texture was made while the device was set, so the channel still holds one; only its
    // access to the device is gone, and SetTexture must then do nothing.
    HostSetDirect3dDevice(nullptr);
    EXPECT_EQ(channel.GetDirect3dDevice(), nullptr);
    channel.SetTexture(0);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

// A pending reload makes the base load its file again, once; a derived channel
// that made its own texture clears the flag and nothing is loaded over it.
TEST(TextureReload, PendingFlagTriggersOneReload) {
    TestTexture channel;
    char name[] = "picture.png";
    // The load fails but the name is kept, and the later reload depends on it.
    EXPECT_FALSE(channel.LoadTextureFromFile(name)) << "the base decodes no images";
    channel.CheckBufferUpdate();
    EXPECT_EQ(channel.loads, 1) << "nothing pending yet";

    // Only marks the reload as pending. The load itself happens in the next CheckBufferUpdate.
    channel.ReloadTexture();
    EXPECT_NE(channel.ReloadPending(), 0);
    channel.CheckBufferUpdate();
    // The first call took the flag down although its load failed, so this one does nothing: the
    // count goes from 1 to 2, not 3.
    channel.CheckBufferUpdate();
    EXPECT_EQ(channel.loads, 2);
    EXPECT_EQ(channel.lastName, "picture.png");

    channel.RestoreTexture();
    // Plays the derived channel that has already rebuilt its texture; the next update must leave
    // the count at 2.
    channel.ClearReloadPending();
    channel.CheckBufferUpdate();
    EXPECT_EQ(channel.loads, 2);
}

}  // namespace
