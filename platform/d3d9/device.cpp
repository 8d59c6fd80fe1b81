// The software device: texture creation, surface copies, texture bindings,
// device loss and Reset. It keeps state that a host may set, but draws
// nothing; the host looks at textures through the stand-in read-out calls.
#include "d3d9_objects.h"

#include <standin/com_standin.h>

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace swd3d {

namespace {

// Implements the Direct3D 9 device as validated state plus memory copies. Textures are created
// here and register back with the device, whose counts decide when it may be reset and when it is
// deleted. Copies check their arguments first, then take the textures' mutexes, then refuse locked
// levels, and move data only while the device is operational. Loss moves the device from
// operational to lost or resettable, and a successful Reset brings it back with default state and
// empty bindings. Calls outside this scope return E_NOTIMPL.
D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Copies bytes with streaming stores for every whole 64-byte destination
// line (SSE2, part of every x86-64 processor), and ordinary stores for the
// bytes before the first line boundary and after the last whole line, so no
// line gets both kinds. The caller fences once after a run of these.
void CopyStreaming(const BYTE* src, BYTE* dst, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
    // Bytes up to the next 64-byte boundary: an address ending in 48 needs 16, and one already on
    // a boundary gives 64, which the outer mask turns into 0.
    size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    // A short run may end before the boundary. Then the head takes it all, the loop is skipped and
    // the last memcpy copies 0 bytes.
    if (head > bytes) head = bytes;
    std::memcpy(dst, src, head);
    src += head;
    dst += head;
    bytes -= head;
    // With 200 bytes and a head of 16, two lines take 128 and the final memcpy takes the remaining
    // 56. The streaming stores need a destination aligned to 16 bytes, which the head has ensured;
    // the source may have any alignment, hence the unaligned loads.
    for (; bytes >= 64; bytes -= 64, src += 64, dst += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
#endif
    // On processors without the block above, this one call copies the whole run.
    std::memcpy(dst, src, bytes);
}

// A copy of this many bytes or more is written past the cache: a video
// frame uploaded every frame is not read back soon, and ordinary stores
// would first read every destination line in and evict the source.
constexpr size_t kStreamingCopyBytes = size_t{1} << 20;

// Copies a rectangle of rows between two levels of the same format.
void CopyRect(const Texture::Level& src, const RECT& r, Texture::Level& dst, LONG dx, LONG dy,
              UINT bpp) {
    // The caller must have checked that the rectangle fits both levels and must hold both
    // textures' mutexes; nothing is checked here. The subtraction relies on right not being less
    // than left, and bottom not less than top.
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bpp;
    const size_t rows = static_cast<size_t>(r.bottom - r.top);
    const BYTE* s =
        src.bits.get() + static_cast<size_t>(r.top) * src.pitch + static_cast<size_t>(r.left) * bpp;
    BYTE* d = dst.bits.get() + static_cast<size_t>(dy) * dst.pitch + static_cast<size_t>(dx) * bpp;
    // A 512 x 512 rectangle at 4 bytes per texel is exactly 1,048,576 bytes and is streamed; one
    // row fewer takes this plain path. Plain stores need no fence, so returning early is fine.
    if (rowBytes * rows < kStreamingCopyBytes) {
        for (size_t y = 0; y < rows; ++y, s += src.pitch, d += dst.pitch)
            std::memcpy(d, s, rowBytes);
        return;
    }
    // Whole rows of equal pitch are one block: no break at each row's end.
    if (rowBytes == src.pitch && rowBytes == dst.pitch) {
        CopyStreaming(s, d, rowBytes * rows);
    } else {
        // Only rowBytes are written per row, so texels beside the rectangle and any padding at the
        // end of a row keep their contents. Each row finds its own 64-byte boundary.
        for (size_t y = 0; y < rows; ++y, s += src.pitch, d += dst.pitch)
            CopyStreaming(s, d, rowBytes);
    }
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();  // the streaming stores are complete before the texture's lock is released
#endif
}

// Relies on the four pools being numbered in sequence from D3DPOOL_DEFAULT (0) to D3DPOOL_SCRATCH
// (3).
bool IsPool(D3DPOOL pool) { return pool >= D3DPOOL_DEFAULT && pool <= D3DPOOL_SCRATCH; }

}  // namespace

// Holds a reference on the Direct3D9 object until the destructor, because GetDisplayMode and
// GetDirect3D use it at any time. The present parameters must be stored before ResetStates runs,
// as it takes the viewport size from them.
Device::Device(Direct3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
               const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), creation_{adapter, type, focus, flags}, present_(pp) {
    d3d_->AddRef();
    softwareVertexProcessing_ = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    ResetStates();
    StandInObjectCreated();
}

Device::~Device() {
    // Release() normally has emptied the stages by now, in which case this finds nothing to do.
    UnbindAllStages();
    d3d_->Release();
    StandInObjectDestroyed();
}

// Gives null both for a null pointer and for a device interface implemented by some other class,
// so a caller needs just one test.
Device* Device::From(IDirect3DDevice9* p) { return p ? dynamic_cast<Device*>(p) : nullptr; }

// Shared by the constructor and Reset. It leaves the texture bindings alone, since those carry
// references and must go through UnbindAllStages, and it also leaves the software vertex
// processing choice as it was.
void Device::ResetStates() {
    // Any state not named below reads back as 0.
    renderStates_.fill(0);
    renderStates_[D3DRS_ZENABLE] = FALSE;
    renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    renderStates_[D3DRS_SHADEMODE] = 2;  // D3DSHADE_GOURAUD
    renderStates_[D3DRS_ZWRITEENABLE] = TRUE;
    renderStates_[D3DRS_LASTPIXEL] = TRUE;
    renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
    renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    renderStates_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    renderStates_[D3DRS_CLIPPING] = TRUE;
    renderStates_[D3DRS_LIGHTING] = TRUE;
    renderStates_[D3DRS_COLORVERTEX] = TRUE;
    renderStates_[D3DRS_COLORWRITEENABLE] = 0x0000000f;
    renderStates_[D3DRS_BLENDOP] = 1;  // D3DBLENDOP_ADD
    renderStates_[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    renderStates_[D3DRS_MULTISAMPLEMASK] = 0xffffffff;
    renderStates_[D3DRS_STENCILMASK] = 0xffffffff;
    renderStates_[D3DRS_STENCILWRITEMASK] = 0xffffffff;
    renderStates_[D3DRS_TEXTUREFACTOR] = 0xffffffff;
    // Only stage 0 starts enabled; the others are D3DTOP_DISABLE until the host sets them. Each
    // stage begins with the texture coordinate set of its own number.
    for (DWORD s = 0; s < kTextureStages; ++s) {
        auto& st = stageStates_[s];
        st.fill(0);
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_TEXCOORDINDEX] = s;
        st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& smp : samplerStates_) {
        smp.fill(0);
        smp[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        smp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // An absent entry counts as the identity matrix in GetTransform, so emptying the map resets
    // every transform at once.
    transforms_.clear();
    // Covers the whole back buffer: for 1280 x 720 the viewport is 0, 0, 1280, 720 with depth 0 to
    // 1, and the scissor rectangle matches it. Reset must therefore store the new present
    // parameters first.
    viewport_ = {0, 0, present_.BackBufferWidth, present_.BackBufferHeight, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<LONG>(present_.BackBufferWidth),
                static_cast<LONG>(present_.BackBufferHeight)};
    fvf_ = 0;
    // A scene left open across a Reset is dropped, so the next BeginScene succeeds.
    inScene_ = false;
}

// --- Lifetime ---------------------------------------------------------------------

void Device::AddInternalRef() { ++internalRefs_; }

// Two counts keep the object alive: refs_ for the application and internalRefs_ for resources.
// Deletion happens only here, when the internal count falls to zero with no application reference
// left. Callers must not touch the device afterwards.
void Device::ReleaseInternalRef() {
    if (--internalRefs_ == 0 && refs_.load() == 0) delete this;
}

// Must be paired with RemoveResource for the same pool. The defaultPool count it keeps is what
// Reset tests.
void Device::AddResource(D3DPOOL pool) {
    AddInternalRef();
    ++stats_.live;
    if (pool == D3DPOOL_DEFAULT) ++stats_.defaultPool;
}

void Device::RemoveResource(D3DPOOL pool) {
    if (pool == D3DPOOL_DEFAULT) --stats_.defaultPool;
    --stats_.live;
    // Comes last because it may delete the device, and stats_ with it.
    ReleaseInternalRef();
}

void Device::UnbindAllStages() {
    for (auto& stage : stages_) {
        // The slot is cleared before the old texture is released, so whatever that release sets
        // off never finds a stale pointer in the table.
        IDirect3DBaseTexture9* old = stage;
        stage = nullptr;
        if (old) old->Release();
    }
}

STDMETHODIMP Device::QueryInterface(REFIID riid, void** ppv) {
    // Only these two interfaces are offered; asking for any other, the 9Ex device included, yields
    // null and E_NOINTERFACE.
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
        *ppv = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Device::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) Device::Release() {
    // The count is kept in a local variable because the object may be gone by the return.
    ULONG n = --refs_;
    if (n == 0) {
        // The application is done with the device: give up the bindings, then
        // go when no resource keeps the object alive any more.
        AddInternalRef();
        // Unbinding can destroy a texture and so drop its internal reference. The extra reference
        // taken above keeps the device from being deleted in the middle of the walk. With one
        // resource still registered, the internal count goes from 1 to 2 and back to 1, and that
        // resource's RemoveResource later deletes the device.
        UnbindAllStages();
        ReleaseInternalRef();
    }
    return n;
}

// --- Device loss --------------------------------------------------------------------

Device::State Device::state() const { return state_.load(); }

// A resettable loss skips the Lost state, so Reset can be tried at once; otherwise MakeResettable
// must be called first.
void Device::Lose(bool resettable) { state_ = resettable ? State::NotReset : State::Lost; }

void Device::MakeResettable() {
    // Changes Lost to NotReset in one atomic step. In any other state the exchange fails and
    // nothing happens, so an operational device is not put out of use by a late call.
    State expected = State::Lost;
    state_.compare_exchange_strong(expected, State::NotReset);
}

STDMETHODIMP Device::TestCooperativeLevel() {
    switch (state_.load()) {
        case State::Operational:
            return D3D_OK;
        case State::Lost:
            return D3DERR_DEVICELOST;
        case State::NotReset:
            return D3DERR_DEVICENOTRESET;
    }
    // Reached only if the state holds a value outside the enumeration.
    return D3D_OK;
}

STDMETHODIMP Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    if (!pp) return D3DERR_INVALIDCALL;
    // A null argument or a lost device is refused without changing the state; the failures further
    // down move the device to NotReset.
    if (state_.load() == State::Lost) return D3DERR_DEVICELOST;
    // Tested before the stages are unbound, so a default-pool texture that only a binding keeps
    // alive still makes Reset fail. The host has to clear such bindings itself.
    if (stats_.defaultPool.load() != 0) {
        // Every default-pool resource must be released first. A refused
        // Reset leaves the device waiting for one that succeeds.
        state_ = State::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // The check works on a copy, so the caller's structure is changed only on success, when it
    // receives the parameters as checked.
    D3DPRESENT_PARAMETERS checked = *pp;
    HRESULT hr = CheckPresentParameters(&checked);
    if (FAILED(hr)) {
        // Even a device that was operational stops being so after refused parameters.
        state_ = State::NotReset;
        return hr;
    }
    *pp = checked;
    // Stored before ResetStates, which sizes the viewport and scissor rectangle from it. The state
    // turns operational only after the bindings and defaults are in place.
    present_ = checked;
    UnbindAllStages();
    ResetStates();
    state_ = State::Operational;
    ++stats_.resets;
    return D3D_OK;
}

STDMETHODIMP Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    // Both Lost and NotReset are reported as D3DERR_DEVICELOST; a host tells them apart with
    // TestCooperativeLevel.
    return state_.load() == State::Operational ? D3D_OK : D3DERR_DEVICELOST;
}

// --- Simple queries ---------------------------------------------------------------

STDMETHODIMP_(UINT) Device::GetAvailableTextureMem() { return 512u * 1024u * 1024u; }

STDMETHODIMP Device::EvictManagedResources() { return D3D_OK; }

STDMETHODIMP Device::GetDirect3D(IDirect3D9** pp) {
    if (!pp) return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    d3d_->AddRef();
    *pp = d3d_;
    return D3D_OK;
}

STDMETHODIMP Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    // Of the abilities, what texture sizes depend on: any size up to the
    // largest side, in any aspect ratio; the rest reads as none.
    *pCaps = D3DCAPS9{};
    pCaps->DeviceType = creation_.DeviceType;
    pCaps->AdapterOrdinal = creation_.AdapterOrdinal;
    pCaps->MaxTextureWidth = kMaxTextureSide;
    pCaps->MaxTextureHeight = kMaxTextureSide;
    // An aspect limit equal to the largest side allows even a strip one texel high. TextureCaps
    // stays 0, so neither a power-of-two nor a square-only restriction is reported.
    pCaps->MaxTextureAspectRatio = kMaxTextureSide;
    pCaps->MaxSimultaneousTextures = 8;
    pCaps->MaxTextureBlendStages = 8;
    return D3D_OK;
}

STDMETHODIMP Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    // The device has a single swap chain, number 0, in line with GetNumberOfSwapChains.
    if (iSwapChain != 0 || !pMode) return D3DERR_INVALIDCALL;
    return d3d_->GetAdapterDisplayMode(creation_.AdapterOrdinal, pMode);
}

STDMETHODIMP Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    if (!p) return D3DERR_INVALIDCALL;
    *p = creation_;
    return D3D_OK;
}

STDMETHODIMP Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9*) { return E_NOTIMPL; }
STDMETHODIMP_(void) Device::SetCursorPosition(int, int, DWORD) {}
STDMETHODIMP_(BOOL) Device::ShowCursor(BOOL) { return FALSE; }
// As with the other E_NOTIMPL calls, the output pointer is not written, so a caller must test the
// result and not the pointer.
STDMETHODIMP Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9**) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::GetSwapChain(UINT, IDirect3DSwapChain9**) { return E_NOTIMPL; }
STDMETHODIMP_(UINT) Device::GetNumberOfSwapChains() { return 1; }
STDMETHODIMP Device::GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* p) {
    if (iSwapChain != 0 || !p) return D3DERR_INVALIDCALL;
    p->InVBlank = FALSE;
    p->ScanLine = 0;
    return D3D_OK;
}
STDMETHODIMP Device::SetDialogBoxMode(BOOL) { return D3D_OK; }
STDMETHODIMP_(void) Device::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP*) {}
STDMETHODIMP_(void) Device::GetGammaRamp(UINT, D3DGAMMARAMP* p) {
    if (!p) return;
    // Multiplying by 257 spreads 0 to 255 evenly over 16 bits: 128 gives 32896 and 255 gives
    // 65535. SetGammaRamp stores nothing, so this straight ramp is what a caller reads back every
    // time.
    for (int i = 0; i < 256; ++i) p->red[i] = p->green[i] = p->blue[i] = static_cast<WORD>(i * 257);
}

// --- Resources -------------------------------------------------------------------------

STDMETHODIMP Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                   D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                   HANDLE* pSharedHandle) {
    // The device state is not consulted, so textures can be created while the device is lost. The
    // output is nulled before the other checks, so every later failure leaves a null pointer.
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (pSharedHandle) return D3DERR_INVALIDCALL;  // shared resources are a 9Ex feature
    if (Width == 0 || Height == 0 || Width > kMaxTextureSide || Height > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    if (!IsTextureFormat(Format) || !IsPool(Pool)) return D3DERR_INVALIDCALL;
    // A list of accepted flags, so any usage bit not named here makes the call fail instead of
    // being ignored.
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    if ((Usage & ~known) != 0) return D3DERR_INVALIDCALL;  // depth-stencil etc.
    if ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Dynamic textures may be in the default, system memory or scratch pool, but not managed, and
    // may not also be render targets.
    if ((Usage & D3DUSAGE_DYNAMIC) && (Pool == D3DPOOL_MANAGED || (Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    const UINT full = FullChainLevels(Width, Height);
    // Levels 0 asks for the full chain. A larger count than the size allows is refused further
    // down, not shortened.
    UINT levels = Levels == 0 ? full : Levels;
    if (Usage & D3DUSAGE_AUTOGENMIPMAP) {
        // The sub-levels are the driver's; the application sees one level.
        if (Levels > 1 || Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        // A request for 0 or 1 levels ends up here as 1, replacing the full chain worked out
        // above.
        levels = 1;
    }
    if (levels > full) return D3DERR_INVALIDCALL;

    Texture* texture = nullptr;
    try {
        texture = new Texture(this, Width, Height, levels, Usage, Format, Pool);
    } catch (const std::bad_alloc&) {
        return Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    ++stats_.texturesCreated;
    *ppTexture = texture;
    return D3D_OK;
}

STDMETHODIMP Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                         IDirect3DVolumeTexture9**, HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                       IDirect3DCubeTexture9**, HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**,
                                        HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**,
                                       HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                        IDirect3DSurface9**, HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD,
                                               BOOL, IDirect3DSurface9**, HANDLE*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL,
                                                 IDirect3DSurface9**, HANDLE*) {
    return E_NOTIMPL;
}

// --- Copies ---------------------------------------------------------------------------------

STDMETHODIMP Device::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                   IDirect3DSurface9* pDestinationSurface,
                                   const POINT* pDestPoint) {
    Surface* src = Surface::From(pSourceSurface);
    Surface* dst = Surface::From(pDestinationSurface);
    // Also turns away surfaces that are null or not of this library's Surface class.
    if (!src || !dst) return D3DERR_INVALIDCALL;
    Texture* st = src->owner();
    Texture* dt = dst->owner();
    if (st->device() != this || dt->device() != this) return D3DERR_INVALIDCALL;
    // Uploads go only from system memory to the default pool. The two textures are therefore never
    // the same object, which matters below: locking one mutex twice would not work.
    if (st->pool() != D3DPOOL_SYSTEMMEM || dt->pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (st->format() != dt->format()) return D3DERR_INVALIDCALL;

    D3DSURFACE_DESC sd, dd;
    st->Describe(src->levelIndex(), &sd);
    dt->Describe(dst->levelIndex(), &dd);
    RECT r = pSourceRect ? *pSourceRect
                         : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    // Must come before the size arithmetic: a rectangle inside the level has small coordinates, so
    // right minus left cannot overflow.
    if (!RectInside(r, sd.Width, sd.Height)) return D3DERR_INVALIDCALL;
    const LONG dx = pDestPoint ? pDestPoint->x : 0;
    const LONG dy = pDestPoint ? pDestPoint->y : 0;
    // In 64 bits: a point near the end of the LONG range must not wrap round.
    if (dx < 0 || dy < 0 ||
        static_cast<LONGLONG>(dx) + (r.right - r.left) > static_cast<LONGLONG>(dd.Width) ||
        static_cast<LONGLONG>(dy) + (r.bottom - r.top) > static_cast<LONGLONG>(dd.Height))
        return D3DERR_INVALIDCALL;

    // Takes both mutexes without risk of deadlock, even if another thread locks the same pair in
    // the opposite order. The locked flags are read only under them, so a level cannot become
    // locked between the test and the copy.
    std::scoped_lock lock(st->mutex(), dt->mutex());
    Texture::Level& sl = st->level(src->levelIndex());
    Texture::Level& dl = dt->level(dst->levelIndex());
    if (sl.locked || dl.locked) return D3DERR_INVALIDCALL;
    // A lost device accepts the call but copies nothing.
    if (state_.load() == State::Operational) CopyRect(sl, r, dl, dx, dy, st->bytesPerTexel());
    // Counts accepted calls, including those on a lost device that copied nothing.
    ++stats_.surfaceUpdates;
    return D3D_OK;
}

STDMETHODIMP Device::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                   IDirect3DBaseTexture9* pDestinationTexture) {
    Texture* st = Texture::From(pSourceTexture);
    Texture* dt = Texture::From(pDestinationTexture);
    if (!st || !dt || st->device() != this || dt->device() != this) return D3DERR_INVALIDCALL;
    if (st->pool() != D3DPOOL_SYSTEMMEM || dt->pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // The source may have more levels than the destination; the surplus is ignored. With equal
    // formats and top sizes, each pair of levels below has equal dimensions too.
    if (st->format() != dt->format() || st->levelCount() < dt->levelCount())
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC sd, dd;
    st->Describe(0, &sd);
    dt->Describe(0, &dd);
    if (sd.Width != dd.Width || sd.Height != dd.Height) return D3DERR_INVALIDCALL;

    std::scoped_lock lock(st->mutex(), dt->mutex());
    // Every level is tested before the first is copied, so a refusal leaves the destination
    // untouched instead of half updated.
    for (UINT i = 0; i < dt->levelCount(); ++i)
        if (st->level(i).locked || dt->level(i).locked) return D3DERR_INVALIDCALL;
    // As in UpdateSurface, a device that is not operational reports success, and the call is
    // counted, without any copying.
    if (state_.load() == State::Operational) {
        for (UINT i = 0; i < dt->levelCount(); ++i) {
            Texture::Level& sl = st->level(i);
            const RECT whole{0, 0, static_cast<LONG>(sl.width), static_cast<LONG>(sl.height)};
            CopyRect(sl, whole, dt->level(i), 0, 0, st->bytesPerTexel());
        }
    }
    ++stats_.textureUpdates;
    return D3D_OK;
}

STDMETHODIMP Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                         IDirect3DSurface9* pDestSurface) {
    Surface* src = Surface::From(pRenderTarget);
    Surface* dst = Surface::From(pDestSurface);
    if (!src || !dst) return D3DERR_INVALIDCALL;
    Texture* st = src->owner();
    Texture* dt = dst->owner();
    if (st->device() != this || dt->device() != this) return D3DERR_INVALIDCALL;
    // The reverse of UpdateSurface: from a default-pool render target to system memory. The
    // differing pools again guarantee two separate mutexes.
    if (st->pool() != D3DPOOL_DEFAULT || !(st->usage() & D3DUSAGE_RENDERTARGET) ||
        dt->pool() != D3DPOOL_SYSTEMMEM || st->format() != dt->format())
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC sd, dd;
    st->Describe(src->levelIndex(), &sd);
    dt->Describe(dst->levelIndex(), &dd);
    // Whole levels only, so the sizes must match exactly.
    if (sd.Width != dd.Width || sd.Height != dd.Height) return D3DERR_INVALIDCALL;
    // Unlike the uploads, a read-back reports the loss, because the caller would otherwise take
    // old memory for the rendered image.
    if (state_.load() != State::Operational) return D3DERR_DEVICELOST;

    std::scoped_lock lock(st->mutex(), dt->mutex());
    Texture::Level& sl = st->level(src->levelIndex());
    Texture::Level& dl = dt->level(dst->levelIndex());
    if (sl.locked || dl.locked) return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    CopyRect(sl, whole, dl, 0, 0, st->bytesPerTexel());
    return D3D_OK;
}

STDMETHODIMP Device::GetFrontBufferData(UINT, IDirect3DSurface9*) { return E_NOTIMPL; }

STDMETHODIMP Device::StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*,
                                 D3DTEXTUREFILTERTYPE) {
    return E_NOTIMPL;
}

STDMETHODIMP Device::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
    Surface* s = Surface::From(pSurface);
    if (!s) return D3DERR_INVALIDCALL;
    Texture* t = s->owner();
    // Only render targets in the default pool can be filled.
    if (t->device() != this || t->pool() != D3DPOOL_DEFAULT ||
        !(t->usage() & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    t->Describe(s->levelIndex(), &d);
    RECT r = pRect ? *pRect : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    if (!RectInside(r, d.Width, d.Height)) return D3DERR_INVALIDCALL;
    std::lock_guard lock(t->mutex());
    Texture::Level& l = t->level(s->levelIndex());
    if (l.locked) return D3DERR_INVALIDCALL;
    // All argument checks come first, so a lost device still reports a bad call but accepts a
    // valid one without filling.
    if (state_.load() != State::Operational) return D3D_OK;
    // Room for four bytes, so any format that can be a texture must need no more than that per
    // texel. The colour is converted once and then repeated.
    BYTE texel[4] = {};
    ColorToTexel(t->format(), color, texel);
    const UINT bpp = t->bytesPerTexel();
    // The right and bottom edges are excluded: a rectangle from 2 to 5 fills columns 2, 3 and 4.
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* row = l.bits.get() + static_cast<size_t>(y) * l.pitch;
        for (LONG x = r.left; x < r.right; ++x)
            std::memcpy(row + static_cast<size_t>(x) * bpp, texel, bpp);
    }
    return D3D_OK;
}

STDMETHODIMP Device::SetRenderTarget(DWORD, IDirect3DSurface9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetRenderTarget(DWORD, IDirect3DSurface9**) { return E_NOTIMPL; }
STDMETHODIMP Device::SetDepthStencilSurface(IDirect3DSurface9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetDepthStencilSurface(IDirect3DSurface9**) { return E_NOTIMPL; }

// --- Scene --------------------------------------------------------------------------------

STDMETHODIMP Device::BeginScene() {
    // Scenes do not nest: a second BeginScene without EndScene fails, and so does an EndScene with
    // no scene open.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

STDMETHODIMP Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

STDMETHODIMP Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR, float,
                           DWORD) {
    // Only the arguments are checked; no surface changes, and the colour, depth and stencil values
    // are ignored. A count of 0 is valid with or without a rectangle pointer.
    if (Count != 0 && !pRects) return D3DERR_INVALIDCALL;
    if (Flags & ~static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// --- State ------------------------------------------------------------------------------------

STDMETHODIMP Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    // Direct3D numbers the world matrices from 256 to 511, so 511 is the highest state there is.
    // The limit also bounds how large the map can grow.
    if (!pMatrix || static_cast<DWORD>(State) > 511) return D3DERR_INVALIDCALL;
    transforms_[static_cast<DWORD>(State)] = *pMatrix;
    return D3D_OK;
}

STDMETHODIMP Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix || static_cast<DWORD>(State) > 511) return D3DERR_INVALIDCALL;
    // Looked up with find, so reading a state that was never set does not add an entry.
    auto it = transforms_.find(static_cast<DWORD>(State));
    *pMatrix = it == transforms_.end() ? Identity() : it->second;
    return D3D_OK;
}

STDMETHODIMP Device::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    D3DMATRIX current;
    // Checks the state's range too, and supplies the identity for a state never set, so a first
    // multiplication stores the given matrix itself.
    HRESULT hr = GetTransform(State, &current);
    if (FAILED(hr)) return hr;
    // The new matrix is pMatrix x current, as Direct3D multiplies.
    D3DMATRIX out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out.m[i][j] += pMatrix->m[i][k] * current.m[k][j];
    transforms_[static_cast<DWORD>(State)] = out;
    return D3D_OK;
}

STDMETHODIMP Device::SetViewport(const D3DVIEWPORT9* p) {
    if (!p) return D3DERR_INVALIDCALL;
    // Stored as given, without comparing it with the back buffer. The next successful Reset
    // replaces it.
    viewport_ = *p;
    return D3D_OK;
}

STDMETHODIMP Device::GetViewport(D3DVIEWPORT9* p) {
    if (!p) return D3DERR_INVALIDCALL;
    *p = viewport_;
    return D3D_OK;
}

STDMETHODIMP Device::SetMaterial(const D3DMATERIAL9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetMaterial(D3DMATERIAL9*) { return E_NOTIMPL; }
STDMETHODIMP Device::SetLight(DWORD, const D3DLIGHT9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetLight(DWORD, D3DLIGHT9*) { return E_NOTIMPL; }
STDMETHODIMP Device::LightEnable(DWORD, BOOL) { return E_NOTIMPL; }
STDMETHODIMP Device::GetLightEnable(DWORD, BOOL*) { return E_NOTIMPL; }
STDMETHODIMP Device::SetClipPlane(DWORD, const float*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetClipPlane(DWORD, float*) { return E_NOTIMPL; }

STDMETHODIMP Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // Only the index is checked, to stay inside the array; the cast turns a negative state into a
    // large number that fails too. Values are stored unexamined, and numbers in range that name no
    // state are accepted.
    if (static_cast<DWORD>(State) >= renderStates_.size()) return D3DERR_INVALIDCALL;
    renderStates_[State] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || static_cast<DWORD>(State) >= renderStates_.size()) return D3DERR_INVALIDCALL;
    *pValue = renderStates_[State];
    return D3D_OK;
}

STDMETHODIMP Device::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::BeginStateBlock() { return E_NOTIMPL; }
STDMETHODIMP Device::EndStateBlock(IDirect3DStateBlock9**) { return E_NOTIMPL; }
STDMETHODIMP Device::SetClipStatus(const D3DCLIPSTATUS9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetClipStatus(D3DCLIPSTATUS9*) { return E_NOTIMPL; }

STDMETHODIMP Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    // A bad stage also nulls the output, so the caller never holds a leftover pointer.
    if (Stage >= kTextureStages) {
        *ppTexture = nullptr;
        return D3DERR_INVALIDCALL;
    }
    *ppTexture = stages_[Stage];
    // The caller gets its own reference, apart from the one held by the binding, and must release
    // it.
    if (*ppTexture) (*ppTexture)->AddRef();
    return D3D_OK;
}

STDMETHODIMP Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    // Every refusal happens before the slot is touched, so the previous binding survives a failed
    // call. Null is valid and clears the stage.
    if (Stage >= kTextureStages) return D3DERR_INVALIDCALL;
    if (pTexture) {
        Texture* t = Texture::From(pTexture);
        // Textures of another device are refused, because this device's reference counts and
        // default-pool count do not cover them.
        if (!t || t->device() != this) return D3DERR_INVALIDCALL;
        // The device samples only video memory and managed textures.
        if (t->pool() == D3DPOOL_SYSTEMMEM || t->pool() == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        // Taken before the old binding is released: if the same texture is bound again and the
        // stage holds its last reference, releasing first would destroy it.
        pTexture->AddRef();
    }
    IDirect3DBaseTexture9* old = stages_[Stage];
    stages_[Stage] = pTexture;
    // The slot already holds the new texture here, so a destruction set off by this release sees a
    // consistent table.
    if (old) old->Release();
    // Successful calls alone are counted, including those that clear a stage or bind the same
    // texture again.
    ++stats_.setTextureCalls;
    return D3D_OK;
}

STDMETHODIMP Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                          DWORD* pValue) {
    // All stages have arrays of the same size, so the size of the first serves for each.
    if (!pValue || Stage >= kTextureStages || static_cast<DWORD>(Type) >= stageStates_[0].size())
        return D3DERR_INVALIDCALL;
    *pValue = stageStates_[Stage][Type];
    return D3D_OK;
}

STDMETHODIMP Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    if (Stage >= kTextureStages || static_cast<DWORD>(Type) >= stageStates_[0].size())
        return D3DERR_INVALIDCALL;
    stageStates_[Stage][Type] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    // Samplers have their own limit, kSamplers, separate from the number of texture stages.
    if (!pValue || Sampler >= kSamplers || static_cast<DWORD>(Type) >= samplerStates_[0].size())
        return D3DERR_INVALIDCALL;
    *pValue = samplerStates_[Sampler][Type];
    return D3D_OK;
}

STDMETHODIMP Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    if (Sampler >= kSamplers || static_cast<DWORD>(Type) >= samplerStates_[0].size())
        return D3DERR_INVALIDCALL;
    samplerStates_[Sampler][Type] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::ValidateDevice(DWORD* pNumPasses) {
    // Reports a single pass whatever the stage states are, as no combination of them is examined.
    if (!pNumPasses) return D3DERR_INVALIDCALL;
    *pNumPasses = 1;
    return D3D_OK;
}

STDMETHODIMP Device::SetPaletteEntries(UINT, const PALETTEENTRY*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetPaletteEntries(UINT, PALETTEENTRY*) { return E_NOTIMPL; }
STDMETHODIMP Device::SetCurrentTexturePalette(UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetCurrentTexturePalette(UINT*) { return E_NOTIMPL; }

STDMETHODIMP Device::SetScissorRect(const RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    // Kept unchecked like the viewport, and set back to the full back buffer by ResetStates.
    scissor_ = *pRect;
    return D3D_OK;
}

STDMETHODIMP Device::GetScissorRect(RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    *pRect = scissor_;
    return D3D_OK;
}

STDMETHODIMP Device::SetSoftwareVertexProcessing(BOOL bSoftware) {
    // Switching is allowed only on a device created for mixed processing. On others the value
    // chosen from the creation flags in the constructor stays fixed.
    if (!(creation_.BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    softwareVertexProcessing_ = bSoftware ? TRUE : FALSE;
    return D3D_OK;
}
STDMETHODIMP_(BOOL) Device::GetSoftwareVertexProcessing() { return softwareVertexProcessing_; }
STDMETHODIMP Device::SetNPatchMode(float) { return E_NOTIMPL; }
STDMETHODIMP_(float) Device::GetNPatchMode() { return 0.0f; }

// --- Drawing: not carried out ------------------------------------------------------------------

STDMETHODIMP Device::DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) { return E_NOTIMPL; }
// The draw calls fail even inside an open scene and leave all stored state as it was.
STDMETHODIMP Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*,
                                            D3DFORMAT, const void*, UINT) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*,
                                     IDirect3DVertexDeclaration9*, DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9*,
                                             IDirect3DVertexDeclaration9**) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::SetVertexDeclaration(IDirect3DVertexDeclaration9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetVertexDeclaration(IDirect3DVertexDeclaration9**) { return E_NOTIMPL; }

STDMETHODIMP Device::SetFVF(DWORD FVF) {
    // Any value is accepted and merely kept for GetFVF; ResetStates sets it back to 0.
    fvf_ = FVF;
    return D3D_OK;
}

STDMETHODIMP Device::GetFVF(DWORD* pFVF) {
    if (!pFVF) return D3DERR_INVALIDCALL;
    *pFVF = fvf_;
    return D3D_OK;
}

// No shader object can be created, so the calls below that would bind one or set its constants
// fail as well.
STDMETHODIMP Device::CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::SetVertexShader(IDirect3DVertexShader9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetVertexShader(IDirect3DVertexShader9**) { return E_NOTIMPL; }
STDMETHODIMP Device::SetVertexShaderConstantF(UINT, const float*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetVertexShaderConstantF(UINT, float*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::SetVertexShaderConstantI(UINT, const int*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetVertexShaderConstantI(UINT, int*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::SetVertexShaderConstantB(UINT, const BOOL*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetVertexShaderConstantB(UINT, BOOL*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::SetStreamSourceFreq(UINT, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetStreamSourceFreq(UINT, UINT*) { return E_NOTIMPL; }
STDMETHODIMP Device::SetIndices(IDirect3DIndexBuffer9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetIndices(IDirect3DIndexBuffer9**) { return E_NOTIMPL; }
STDMETHODIMP Device::CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) { return E_NOTIMPL; }
STDMETHODIMP Device::SetPixelShader(IDirect3DPixelShader9*) { return E_NOTIMPL; }
STDMETHODIMP Device::GetPixelShader(IDirect3DPixelShader9**) { return E_NOTIMPL; }
STDMETHODIMP Device::SetPixelShaderConstantF(UINT, const float*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetPixelShaderConstantF(UINT, float*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::SetPixelShaderConstantI(UINT, const int*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetPixelShaderConstantI(UINT, int*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::SetPixelShaderConstantB(UINT, const BOOL*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::GetPixelShaderConstantB(UINT, BOOL*, UINT) { return E_NOTIMPL; }
STDMETHODIMP Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) {
    return E_NOTIMPL;
}
STDMETHODIMP Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) { return E_NOTIMPL; }
STDMETHODIMP Device::DeletePatch(UINT) { return E_NOTIMPL; }
// A host that probes for a query type by passing a null output pointer gets a failure too, and so
// learns that no type is supported.
STDMETHODIMP Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9**) { return E_NOTIMPL; }

}  // namespace swd3d
