// The D3DX texture helpers over the software device, with the test hooks
// that make them behave as D3DX does for devices of other abilities.
#include "d3d9_objects.h"

#include <d3dx9.h>
#include <standin/d3d9_standin.h>

#include <mutex>

namespace swd3d {
namespace {

// Fits a texture request to what the device can create, and lets a host change or fail such
// requests on purpose. Both D3DX entry points pass through CheckRequirements, which settles size,
// format and level count in place; D3DXCreateTexture then hands the result to the device. The
// host's override and planned failures live in one shared object, read and written under its
// mutex. A planned failure is used up before the request is adjusted, so a failed call never
// reaches the device.
struct Hooks {
    std::mutex mutex;
    bool overrideSet = false;
    StandInD3DXTextureOverride override{};
    UINT failCount = 0;
    HRESULT failResult = S_OK;
    DWORD failPools = 0;
};

// Built on first use, which C++ makes thread-safe, so a hook may be set before any texture call
// has run.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// A mask of 0 selects every pool. With any other mask, a pool value of 32 or more, which includes
// a negative one after the cast, matches nothing and never reaches the shift.
bool PoolSelected(DWORD mask, D3DPOOL pool) {
    return mask == 0 || (static_cast<unsigned>(pool) < 32 && (mask & STANDIN_D3DPOOL_BIT(pool)));
}

// 300 gives 512, 256 stays 256, and 0 or 1 gives 1. The loop also stops once p reaches
// kMaxTextureSide, so p cannot shift out to 0 and loop for ever on a huge v.
UINT RoundUpToPowerOfTwo(UINT v) {
    UINT p = 1;
    while (p < v && p < kMaxTextureSide) p <<= 1;
    return p;
}

// The nearest format the device can create, as D3DX picks one.
D3DFORMAT NearestFormat(D3DFORMAT f) {
    if (f == D3DFMT_UNKNOWN || static_cast<UINT>(f) == D3DX_DEFAULT) return D3DFMT_A8R8G8B8;
    if (IsTextureFormat(f)) return f;
    // Formats without alpha go to one without alpha, and those with alpha or luminance-alpha pairs
    // to A8R8G8B8, so no alpha channel is lost in the change.
    switch (f) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_G16R16:
        case D3DFMT_L8:
        case D3DFMT_L16:
            return D3DFMT_X8R8G8B8;
        case D3DFMT_R3G3B2:
            return D3DFMT_R5G6B5;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_A8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
            return D3DFMT_A8R8G8B8;
        default:
            return f;  // nothing near: the device refuses it
    }
}

UINT ClampSide(UINT v) { return v > kMaxTextureSide ? kMaxTextureSide : v; }

bool IsUnset(UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2; }

// Each pointer may be null: a missing value counts as unset and is not written back. The pool only
// decides whether the override applies.
void CheckRequirements(UINT* pWidth, UINT* pHeight, UINT* pLevels, D3DFORMAT* pFormat,
                       D3DPOOL pool) {
    UINT w = pWidth ? *pWidth : 0;
    UINT h = pHeight ? *pHeight : 0;
    // One given side makes a square: width unset with height 300 gives 300 x 300. Only when both
    // are unset does 256 x 256 apply.
    if (IsUnset(w) && IsUnset(h)) {
        w = h = 256;
    } else if (IsUnset(w)) {
        w = h;
    } else if (IsUnset(h)) {
        h = w;
    }
    w = ClampSide(w);
    h = ClampSide(h);
    UINT levels = pLevels ? *pLevels : 0;
    const bool fullChain = levels == 0 || levels == D3DX_DEFAULT;
    D3DFORMAT format = NearestFormat(pFormat ? *pFormat : D3DFMT_UNKNOWN);

    {
        Hooks& hk = hooks();
        std::lock_guard lock(hk.mutex);
        // The override works on the already settled request. Its extra size is added after
        // rounding, so width 300 with PowerOfTwo and ExtraWidth 16 becomes 512 and then 528, if
        // the largest side allows it.
        if (hk.overrideSet && PoolSelected(hk.override.PoolMask, pool)) {
            const StandInD3DXTextureOverride& o = hk.override;
            if (o.Format != D3DFMT_UNKNOWN) format = o.Format;
            if (o.PowerOfTwo) {
                w = RoundUpToPowerOfTwo(w);
                h = RoundUpToPowerOfTwo(h);
            }
            w = ClampSide(w + o.ExtraWidth);
            h = ClampSide(h + o.ExtraHeight);
        }
    }

    // Counted from the final size, because the override may have changed the sides. Too many
    // levels are cut down here, whereas Device::CreateTexture refuses them.
    const UINT full = FullChainLevels(w, h);
    if (fullChain || levels > full) levels = full;

    if (pWidth) *pWidth = w;
    if (pHeight) *pHeight = h;
    if (pLevels) *pLevels = levels;
    if (pFormat) *pFormat = format;
}

}  // namespace
}  // namespace swd3d

using namespace swd3d;

extern "C" {

WIN_STANDIN_API HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pWidth,
                                                            UINT* pHeight, UINT* pNumMipLevels,
                                                            DWORD, D3DFORMAT* pFormat,
                                                            D3DPOOL Pool) {
    if (!pDevice) return D3DERR_INVALIDCALL;
    CheckRequirements(pWidth, pHeight, pNumMipLevels, pFormat, Pool);
    return D3D_OK;
}

WIN_STANDIN_API HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height,
                                                 UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                                 D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture) {
    if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    {
        // The inner block ends the lock before CheckRequirements takes the same mutex, which is
        // not recursive; holding it across that call would deadlock.
        Hooks& hk = hooks();
        std::lock_guard lock(hk.mutex);
        if (hk.failCount > 0 && PoolSelected(hk.failPools, Pool)) {
            // Only a request for a selected pool uses up a failure. With a count of 2, the next
            // two matching calls fail and the third goes through.
            --hk.failCount;
            return hk.failResult;
        }
    }
    CheckRequirements(&Width, &Height, &MipLevels, &Format, Pool);
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture,
                                  nullptr);
}

WIN_STANDIN_API HRESULT StandInD3DXSetTextureOverride(const StandInD3DXTextureOverride* p) {
    Hooks& hk = hooks();
    std::lock_guard lock(hk.mutex);
    if (!p) {
        hk.overrideSet = false;
        return D3D_OK;
    }
    // D3DFMT_UNKNOWN means "keep the format already chosen". A refused format returns before
    // anything is stored, so an earlier override stays in force.
    if (p->Format != D3DFMT_UNKNOWN && !IsTextureFormat(p->Format)) return D3DERR_INVALIDCALL;
    hk.override = *p;
    hk.overrideSet = true;
    return D3D_OK;
}

WIN_STANDIN_API void StandInD3DXFailCreateTexture(UINT Count, HRESULT hr, DWORD PoolMask) {
    Hooks& hk = hooks();
    std::lock_guard lock(hk.mutex);
    // A success code cancels planned failures, since returning it would report a texture that was
    // never made. Each call replaces the earlier plan instead of adding to it.
    hk.failCount = SUCCEEDED(hr) ? 0 : Count;
    hk.failResult = hr;
    hk.failPools = PoolMask;
}

WIN_STANDIN_API void StandInD3DXResetHooks(void) {
    Hooks& hk = hooks();
    std::lock_guard lock(hk.mutex);
    hk.overrideSet = false;
    hk.override = {};
    hk.failCount = 0;
    hk.failResult = S_OK;
    hk.failPools = 0;
}

}  // extern "C"
