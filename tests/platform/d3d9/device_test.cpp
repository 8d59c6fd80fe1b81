// The Direct3D object and the device: creation, texture bindings, device loss.
#include "d3d9_fixture.h"

// The version passed by the caller must equal D3D_SDK_VERSION, which is 32 in Direct3D 9; 31
// yields no object at all. The final Release returns 0 because the caller holds the sole
// reference.
TEST(Direct3DCreate, RefusesAnotherSdkVersion) {
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(D3D9Test, CreateDeviceChecksItsArgumentsAndFillsWindowedDefaults) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    // A pointer that is not null at the start shows that the first refused call clears its output.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    // No vertex processing kind, two kinds, a second adapter, no parameters.
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(d3d_->CreateDevice(
                  0, D3DDEVTYPE_HAL, nullptr,
                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                  &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &pp, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 nullptr, &device),
              D3DERR_INVALIDCALL);

    // Windowed without a window: the back buffer gets a size and a format.
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &pp, &device),
              D3D_OK);
    // CreateDevice writes its choices back into the caller's structure, so pp now describes the
    // real back buffer. Code that reuses pp for a Reset passes these values and not its original
    // zeros.
    EXPECT_GT(pp.BackBufferWidth, 0u);
    EXPECT_GT(pp.BackBufferHeight, 0u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);

    // GetDirect3D hands out a counted reference to the creating object, so it is released here;
    // keeping it would leave the parent's count one too high.
    IDirect3D9* parent = nullptr;
    ASSERT_EQ(device->GetDirect3D(&parent), D3D_OK);
    EXPECT_EQ(parent, d3d_);
    parent->Release();

    IUnknown* unk = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    // COM identity: asking for IUnknown must give the same pointer for the life of the object,
    // here the device itself.
    EXPECT_EQ(unk, static_cast<IUnknown*>(device));
    unk->Release();
    void* none = nullptr;
    EXPECT_EQ(device->QueryInterface(IID_IDirect3DTexture9, &none), E_NOINTERFACE);
    // Zero confirms that the QueryInterface reference was given back and that the refused query
    // for a texture interface added none.
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(D3D9Test, SceneCallsPairAndUnimplementedCallsSayNotImplemented) {
    // The scene state is a simple pair: ending needs an open scene and beginning needs none open.
    // A refused BeginScene leaves the first scene open, so the EndScene further down still
    // succeeds.
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // E_NOTIMPL is distinct from D3DERR_INVALIDCALL, so a caller can tell a missing feature of
    // this device from a wrong argument.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), E_NOTIMPL);
    EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), E_NOTIMPL);
}

// --- Texture bindings -------------------------------------------------------------

TEST_F(D3D9Test, SetTextureHoldsOneReferencePerStage) {
    IDirect3DTexture9* a = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DTexture9* b = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // The base for all counts below: a new texture has one reference, and everything above 1 is
    // held by a stage or by a GetTexture result.
    ASSERT_EQ(RefCount(a), 1u);

    ASSERT_EQ(device_->SetTexture(0, a), D3D_OK);
    EXPECT_EQ(RefCount(a), 2u);
    ASSERT_EQ(device_->SetTexture(0, a), D3D_OK);  // the same again: still one
    EXPECT_EQ(RefCount(a), 2u);
    ASSERT_EQ(device_->SetTexture(7, a), D3D_OK);  // a second stage holds its own
    EXPECT_EQ(RefCount(a), 3u);

    IDirect3DBaseTexture9* got = nullptr;
    ASSERT_EQ(device_->GetTexture(0, &got), D3D_OK);
    EXPECT_EQ(got, static_cast<IDirect3DBaseTexture9*>(a));
    EXPECT_EQ(RefCount(a), 4u);  // GetTexture adds one
    got->Release();

    // Stage 0 swaps its reference from a to b. Texture a falls from 3 to 2 because stage 7 still
    // holds it, and b rises from 1 to 2.
    ASSERT_EQ(device_->SetTexture(0, b), D3D_OK);  // rebinding releases the old one
    EXPECT_EQ(RefCount(a), 2u);
    EXPECT_EQ(RefCount(b), 2u);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device_->SetTexture(7, nullptr), D3D_OK);
    EXPECT_EQ(RefCount(a), 1u);
    EXPECT_EQ(RefCount(b), 1u);
    // An empty stage is not an error: the call succeeds and overwrites the stale pointer in got
    // with null.
    ASSERT_EQ(device_->GetTexture(0, &got), D3D_OK);
    EXPECT_EQ(got, nullptr);
}

TEST_F(D3D9Test, SetTextureRefusesBadStagesPoolsAndForeignTextures) {
    IDirect3DTexture9* def = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DBaseTexture9* got = nullptr;
    // Stage 7 was accepted in the test above, so 8 is the first index out of range, for setting
    // and getting alike.
    EXPECT_EQ(device_->SetTexture(8, def), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->GetTexture(8, &got), D3DERR_INVALIDCALL);
    // Textures in system memory or scratch hold data for the processor and cannot be bound for
    // drawing, unlike the default and managed pools.
    EXPECT_EQ(device_->SetTexture(0, Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetTexture(0, Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH)),
              D3DERR_INVALIDCALL);

    // A texture belongs to the device that created it. Binding it to a second device must fail
    // without taking a reference, which the count of 1 below confirms.
    IDirect3DDevice9* other = CreateDevice();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SetTexture(0, def), D3DERR_INVALIDCALL);
    EXPECT_EQ(RefCount(def), 1u);
    other->Release();
}

TEST_F(D3D9Test, ReleasingTheDeviceReleasesItsBindings) {
    // Created directly and not through the Texture helper, because this test gives up the last
    // reference itself and checks the result.
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->SetTexture(3, t), D3D_OK);
    // The texture keeps the device object alive, but not its reference count.
    EXPECT_EQ(device_->Release(), 0u);
    // The fixture's one reference is gone, so its pointer is cleared to keep it from being
    // released a second time.
    device_ = nullptr;
    // Stage 3 held the second reference; the device dropped it when its own count reached zero,
    // leaving only the test's.
    EXPECT_EQ(RefCount(t), 1u);
    IDirect3DDevice9* owner = nullptr;
    // GetDevice must still find a valid device although its public count was zero. The call adds a
    // reference that is returned at once, so the texture is again the one thing keeping the
    // device.
    ASSERT_EQ(t->GetDevice(&owner), D3D_OK);
    ASSERT_NE(owner, nullptr);
    owner->Release();
    EXPECT_EQ(t->Release(), 0u);  // last one: texture and device go (checked in TearDown)
}

// --- Device loss -----------------------------------------------------------------------

TEST_F(D3D9Test, LostDeviceRefusesResetUntilDefaultPoolResourcesAreGone) {
    // def and more are created directly since the test releases them at chosen moments; the
    // managed and system-memory textures live on to the end.
    IDirect3DTexture9* def = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def, nullptr),
              D3D_OK);
    IDirect3DTexture9* managed = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);  // survives a Reset
    ASSERT_EQ(device_->SetTexture(0, def), D3D_OK);
    ASSERT_EQ(device_->SetTexture(1, managed), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

    // FALSE puts the device in the first stage of loss, in which even a correct Reset is refused
    // with D3DERR_DEVICELOST. The caller has to wait until TestCooperativeLevel answers
    // D3DERR_DEVICENOTRESET.
    ASSERT_EQ(StandInD3D9LoseDevice(device_, FALSE), D3D_OK);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Reset(&pp), D3DERR_DEVICELOST);  // the window is not back yet

    // Creating default-pool resources goes on working while lost.
    IDirect3DTexture9* more = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &more, nullptr),
        D3D_OK);
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 2u);

    // The second stage: Reset is now allowed, so from here on a refusal comes from the
    // default-pool textures still alive and is reported as D3DERR_INVALIDCALL.
    ASSERT_EQ(StandInD3D9MakeDeviceResettable(device_), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    more->Release();
    def->Release();  // still bound to stage 0: alive
    // The count follows the life of the resource and not the caller's references: more is gone,
    // while def lives through its binding to stage 0.
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 1u);
    // A refused Reset does not clear the stages, so it cannot free def by itself. The caller must
    // unbind default-pool textures before calling Reset, as the next step does.
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    // Unbinding dropped the last reference to def, so the texture is destroyed at this moment and
    // nothing blocks the Reset any more.
    EXPECT_EQ(StandInD3D9DefaultPoolResourceCount(device_), 0u);
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Reset clears the stages, releasing what they held.
    EXPECT_EQ(RefCount(managed), 1u);
    StandInD3D9DeviceStats stats{};
    ASSERT_EQ(StandInD3D9GetDeviceStats(device_, &stats), D3D_OK);
    // Three Resets were refused before this one; only the successful call is counted.
    EXPECT_EQ(stats.Resets, 1u);
    EXPECT_EQ(stats.LiveResources, 2u);  // the managed and the system-memory texture
}

TEST_F(D3D9Test, ResettableLossAndRefusedResetOnAnOperationalDevice) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    // TRUE skips the waiting stage and makes the device resettable at once, so the first Reset
    // succeeds.
    ASSERT_EQ(StandInD3D9LoseDevice(device_, TRUE), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

    // A Reset refused for a live default-pool texture leaves the device needing one.
    Texture(4, 4, D3DFMT_R5G6B5, D3DPOOL_DEFAULT);
    // The device was working before this call. Trying a Reset with a default-pool texture alive is
    // therefore not harmless: the device stays unusable until a later Reset succeeds.
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Reset(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(StandInD3D9LoseDevice(nullptr, FALSE), D3DERR_INVALIDCALL);
}
