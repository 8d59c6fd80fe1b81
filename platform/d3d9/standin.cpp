// The stand-in calls of the software device: pixel read-out for the host,
// device loss, and counters for the tests.
#include "d3d9_objects.h"

#include <standin/d3d9_standin.h>

#include <cstdint>
#include <cstring>

using namespace swd3d;

namespace {

// Validates the texture and level and reports the description and size of a
// read-out with `bytesOut` bytes per texel (0: the level's own format).
HRESULT Prepare(IDirect3DTexture9* pTexture, UINT level, UINT bytesOut, Texture** pOut,
                UINT* pWidth, UINT* pHeight, UINT* pSize) {
    // Both failures return before an output is written, so callers can leave at once on a failed
    // result.
    Texture* t = Texture::From(pTexture);
    if (!t || level >= t->levelCount()) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    t->Describe(level, &d);
    // For a 64 x 64 level of a 16-bit format, 0 gives 8192 bytes and 4 gives 16384.
    const UINT bpp = bytesOut ? bytesOut : t->bytesPerTexel();
    *pOut = t;
    // The outputs from here on are optional; the single-row read passes no size pointer.
    if (pWidth) *pWidth = d.Width;
    if (pHeight) *pHeight = d.Height;
    // At most 8192 x 8192 x 4 bytes: fits in a UINT.
    if (pSize) *pSize = d.Width * d.Height * bpp;
    return D3D_OK;
}

// The texels of an 8-bit-per-channel level (little-endian 0xAARRGGBB) as
// red, green, blue, alpha bytes: a whole picture read back for a snapshot is
// millions of texels, which a call per texel would take tens of milliseconds
// over on the host's thread.
void ArgbRowToRgba(const BYTE* row, BYTE* out, UINT width, bool opaque) {
    // OR-ing this in forces alpha to 255 when opaque is set and otherwise leaves the stored alpha
    // as it is, so the loop needs no branch.
    const uint32_t alpha = opaque ? 0xFF000000u : 0u;
    for (UINT x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
        // Swaps red and blue while green and alpha stay in place: 0x80112233 becomes 0x80332211,
        // which lies in memory as 11 22 33 80.
        const uint32_t rgba = ((v >> 16) & 0xFFu) | (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | alpha;
        std::memcpy(out + static_cast<size_t>(x) * 4, &rgba, 4);
    }
}

}  // namespace

extern "C" {

// Meant to be called twice: first with a null buffer to learn the format and size, then with a
// buffer of at least that size. Texels come out in the level's own format.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureLevel(IDirect3DTexture9* pTexture, UINT Level,
                                                    D3DFORMAT* pFormat, UINT* pWidth, UINT* pHeight,
                                                    void* pBuffer, UINT BufferSize, UINT* pSize) {
    Texture* t = nullptr;
    UINT w = 0, h = 0, size = 0;
    HRESULT hr = Prepare(pTexture, Level, 0, &t, &w, &h, &size);
    if (FAILED(hr)) return hr;
    if (pFormat) *pFormat = t->format();
    if (pWidth) *pWidth = w;
    if (pHeight) *pHeight = h;
    // Set before the buffer checks, so a caller whose buffer is too small still learns the size
    // needed.
    if (pSize) *pSize = size;
    if (!pBuffer) return D3D_OK;
    if (BufferSize < size) return D3DERR_INVALIDCALL;
    // Held until return, so code that takes the same mutex cannot change texels in the middle of
    // the copy.
    std::lock_guard lock(t->mutex());
    const Texture::Level& l = t->level(Level);
    const size_t rowBytes = static_cast<size_t>(w) * t->bytesPerTexel();
    BYTE* out = static_cast<BYTE*>(pBuffer);
    // Goes row by row because the pitch may differ from the row's bytes; the output is packed
    // without gaps.
    for (UINT y = 0; y < h; ++y)
        std::memcpy(out + y * rowBytes, l.bits.get() + static_cast<size_t>(y) * l.pitch, rowBytes);
    return D3D_OK;
}

// Follows the same two-call pattern as StandInD3D9ReadTextureLevel, but the size is always four
// bytes per texel whatever the stored format.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureLevelRGBA(IDirect3DTexture9* pTexture, UINT Level,
                                                        UINT* pWidth, UINT* pHeight, void* pBuffer,
                                                        UINT BufferSize, UINT* pSize) {
    Texture* t = nullptr;
    UINT w = 0, h = 0, size = 0;
    HRESULT hr = Prepare(pTexture, Level, 4, &t, &w, &h, &size);
    if (FAILED(hr)) return hr;
    if (pWidth) *pWidth = w;
    if (pHeight) *pHeight = h;
    if (pSize) *pSize = size;
    if (!pBuffer) return D3D_OK;
    if (BufferSize < size) return D3DERR_INVALIDCALL;
    std::lock_guard lock(t->mutex());
    const Texture::Level& l = t->level(Level);
    const UINT bpp = t->bytesPerTexel();
    BYTE* out = static_cast<BYTE*>(pBuffer);
    const D3DFORMAT format = t->format();
    // These two formats share a byte layout and take the fast row conversion; the 16-bit ones go
    // texel by texel through TexelToRGBA.
    const bool eightBit = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    for (UINT y = 0; y < h; ++y) {
        const BYTE* row = l.bits.get() + static_cast<size_t>(y) * l.pitch;
        // Source rows step by the pitch, output rows by exactly w * 4 bytes.
        BYTE* outRow = out + static_cast<size_t>(y) * w * 4;
        if (eightBit)
            ArgbRowToRgba(row, outRow, w, format == D3DFMT_X8R8G8B8);
        else
            for (UINT x = 0; x < w; ++x)
                TexelToRGBA(format, row + static_cast<size_t>(x) * bpp, outRow + x * 4);
    }
    return D3D_OK;
}

// Reads one row, so the buffer needs only w * 4 bytes: 2560 for a level 640 wide.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureRowRGBA(IDirect3DTexture9* pTexture, UINT Level,
                                                      UINT Row, void* pBuffer, UINT BufferSize,
                                                      UINT* pWidth) {
    Texture* t = nullptr;
    UINT w = 0, h = 0;
    HRESULT hr = Prepare(pTexture, Level, 4, &t, &w, &h, nullptr);
    if (FAILED(hr)) return hr;
    if (pWidth) *pWidth = w;
    // A width query ends here, before Row is looked at, so it succeeds for any row number.
    if (!pBuffer) return D3D_OK;
    // Row is zero-based, so h itself is already out of range.
    if (Row >= h || BufferSize < w * 4) return D3DERR_INVALIDCALL;
    std::lock_guard lock(t->mutex());
    const Texture::Level& l = t->level(Level);
    const UINT bpp = t->bytesPerTexel();
    const BYTE* row = l.bits.get() + static_cast<size_t>(Row) * l.pitch;
    BYTE* out = static_cast<BYTE*>(pBuffer);
    for (UINT x = 0; x < w; ++x)
        TexelToRGBA(t->format(), row + static_cast<size_t>(x) * bpp,
                    out + static_cast<size_t>(x) * 4);
    return D3D_OK;
}

WIN_STANDIN_API HRESULT StandInD3D9LoseDevice(IDirect3DDevice9* pDevice, BOOL bResettable) {
    Device* d = Device::From(pDevice);
    if (!d) return D3DERR_INVALIDCALL;
    // Any nonzero BOOL counts as true, not just TRUE.
    d->Lose(bResettable != FALSE);
    return D3D_OK;
}

WIN_STANDIN_API HRESULT StandInD3D9MakeDeviceResettable(IDirect3DDevice9* pDevice) {
    Device* d = Device::From(pDevice);
    if (!d) return D3DERR_INVALIDCALL;
    d->MakeResettable();
    return D3D_OK;
}

// Copies the device's live counters into the caller's structure, which is left untouched on
// failure.
WIN_STANDIN_API HRESULT StandInD3D9GetDeviceStats(IDirect3DDevice9* pDevice,
                                                  StandInD3D9DeviceStats* pStats) {
    Device* d = Device::From(pDevice);
    if (!d || !pStats) return D3DERR_INVALIDCALL;
    Device::Stats& s = d->stats();
    // Each counter is loaded by itself, so while other threads use the device the values may not
    // all belong to the same moment.
    pStats->DefaultPoolResources = s.defaultPool.load();
    pStats->LiveResources = s.live.load();
    pStats->TexturesCreated = s.texturesCreated.load();
    pStats->SurfaceUpdates = s.surfaceUpdates.load();
    pStats->TextureUpdates = s.textureUpdates.load();
    pStats->SetTextureCalls = s.setTextureCalls.load();
    pStats->Locks = s.locks.load();
    pStats->Resets = s.resets.load();
    return D3D_OK;
}

// There is no error code to return, so 0 means either no default-pool resources or a pointer that
// Device::From did not accept.
WIN_STANDIN_API UINT StandInD3D9DefaultPoolResourceCount(IDirect3DDevice9* pDevice) {
    Device* d = Device::From(pDevice);
    return d ? d->stats().defaultPool.load() : 0;
}

}  // extern "C"
