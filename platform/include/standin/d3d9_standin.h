// Stand-in only (no counterpart on Windows): what the host application and the
// tests need of the software Direct3D 9 device beyond Direct3D itself.
//
// How the software device behaves where Direct3D leaves room:
// - Row pitch. Every level's rows are padded: pitch = (Width x bytes per texel,
//   rounded up to a multiple of 64) + 64. Code that steps rows by
//   Width x bytes per texel instead of the pitch shows a sheared picture.
// - Device loss. StandInD3D9LoseDevice makes the device lost. As on Windows,
//   a lost device keeps answering: resource creation (every pool) succeeds,
//   locks succeed, UpdateSurface checks its arguments and reports D3D_OK but
//   copies nothing, SetTexture binds; Present gives D3DERR_DEVICELOST.
//   TestCooperativeLevel gives D3DERR_DEVICELOST while the device cannot be
//   reset and D3DERR_DEVICENOTRESET once it can ("the window is back"). Reset
//   gives D3DERR_DEVICELOST while the device cannot be reset, and
//   D3DERR_INVALIDCALL while any D3DPOOL_DEFAULT resource of the device lives
//   (a texture bound with SetTexture lives: unbind stages before Reset); a
//   refused Reset leaves the device needing a Reset (D3DERR_DEVICENOTRESET).
//   A Reset that succeeds makes the device operational and unbinds all stages.
// - References. A resource keeps its device alive but does not count in the
//   device's reference count; when the device's last reference is released it
//   unbinds all texture stages (releasing what they held).
// - SetTexture takes textures of D3DPOOL_DEFAULT and D3DPOOL_MANAGED on stages
//   0 to 7; system-memory and scratch textures, other stages, or a texture of
//   another device give D3DERR_INVALIDCALL.
#pragma once

#include <d3d9.h>

#include <vector>

extern "C" {

// --- Reading pixels ---------------------------------------------------------------

// Copies level Level of a texture of this device (any pool, also D3DPOOL_DEFAULT,
// and also while the level is locked) into pBuffer: rows top row first, each
// Width x bytes-per-texel bytes without padding, texels in the level's own
// format. *pFormat, *pWidth, *pHeight and *pSize (bytes needed) are set when
// not null. pBuffer null: only the description. D3DERR_INVALIDCALL for a null
// or foreign texture, a level out of range or a buffer smaller than *pSize.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureLevel(IDirect3DTexture9* pTexture, UINT Level,
                                                    D3DFORMAT* pFormat, UINT* pWidth, UINT* pHeight,
                                                    void* pBuffer, UINT BufferSize, UINT* pSize);

// As StandInD3D9ReadTextureLevel, with every texel converted to four bytes
// red, green, blue, alpha (formats without alpha give 255; 5- and 6-bit
// channels are widened by replicating their top bits). *pSize = Width x
// Height x 4.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureLevelRGBA(IDirect3DTexture9* pTexture, UINT Level,
                                                        UINT* pWidth, UINT* pHeight, void* pBuffer,
                                                        UINT BufferSize, UINT* pSize);

// One row of a level as StandInD3D9ReadTextureLevelRGBA gives it, Width x 4
// bytes, for a host that needs a few texels of every frame without reading
// the whole picture. D3DERR_INVALIDCALL for a row outside the level or a
// buffer shorter than the row.
WIN_STANDIN_API HRESULT StandInD3D9ReadTextureRowRGBA(IDirect3DTexture9* pTexture, UINT Level,
                                                      UINT Row, void* pBuffer, UINT BufferSize,
                                                      UINT* pWidth);

// --- Device loss ------------------------------------------------------------------

// Makes the device lost. bResettable FALSE: TestCooperativeLevel gives
// D3DERR_DEVICELOST until StandInD3D9MakeDeviceResettable; TRUE: the window is
// back at once and it gives D3DERR_DEVICENOTRESET. D3DERR_INVALIDCALL for a
// null or foreign device.
WIN_STANDIN_API HRESULT StandInD3D9LoseDevice(IDirect3DDevice9* pDevice, BOOL bResettable);

// "The window is back": a lost device can now be reset (TestCooperativeLevel
// gives D3DERR_DEVICENOTRESET). No effect on an operational device.
WIN_STANDIN_API HRESULT StandInD3D9MakeDeviceResettable(IDirect3DDevice9* pDevice);

// --- Counters -------------------------------------------------------------------------

typedef struct StandInD3D9DeviceStats {
    UINT DefaultPoolResources;  // D3DPOOL_DEFAULT resources of the device alive now
    UINT LiveResources;         // resources of any pool alive now
    UINT TexturesCreated;       // successful CreateTexture calls (D3DX included)
    UINT SurfaceUpdates;        // UpdateSurface calls that succeeded (copied or not)
    UINT TextureUpdates;        // UpdateTexture calls that succeeded
    UINT SetTextureCalls;       // SetTexture calls that succeeded
    UINT Locks;                 // successful LockRect calls on textures and surfaces
    UINT Resets;                // successful Reset calls
} StandInD3D9DeviceStats;

// The counters of one device since its creation. D3DERR_INVALIDCALL for a null
// or foreign device or a null pStats.
WIN_STANDIN_API HRESULT StandInD3D9GetDeviceStats(IDirect3DDevice9* pDevice,
                                                  StandInD3D9DeviceStats* pStats);

// Number of D3DPOOL_DEFAULT resources of the device alive now (0 for a null or
// foreign device). Reset succeeds only when this is 0.
WIN_STANDIN_API UINT StandInD3D9DefaultPoolResourceCount(IDirect3DDevice9* pDevice);

// --- D3DX test hooks (process-wide, for every device) ---------------------------------

// Bit of a pool in the PoolMask fields below; a mask of 0 means every pool.
#define STANDIN_D3DPOOL_BIT(pool) (1u << (unsigned)(pool))

// What D3DXCreateTexture (and D3DXCheckTextureRequirements) hand back in place
// of their own choice, as the real D3DX may for a device with other abilities.
// Applied after D3DX's own adjustments, to calls whose pool is in PoolMask.
typedef struct StandInD3DXTextureOverride {
    D3DFORMAT Format;  // D3DFMT_UNKNOWN: keep D3DX's choice; else one of A8R8G8B8,
                       // X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5
    BOOL PowerOfTwo;   // round each side up to a power of two
    UINT ExtraWidth;   // then add this to the width
    UINT ExtraHeight;  // and this to the height
    DWORD PoolMask;    // pools affected (STANDIN_D3DPOOL_BIT); 0: every pool
} StandInD3DXTextureOverride;

// Installs the override (copied); null removes it. D3DERR_INVALIDCALL for a
// format the device cannot create (the override then stays as it was).
WIN_STANDIN_API HRESULT StandInD3DXSetTextureOverride(const StandInD3DXTextureOverride* pOverride);

// The next Count calls of D3DXCreateTexture whose pool is in PoolMask (0: any)
// fail with hr and create nothing; other calls are not counted. Count 0 (or a
// succeeding hr) clears the hook.
WIN_STANDIN_API void StandInD3DXFailCreateTexture(UINT Count, HRESULT hr, DWORD PoolMask);

// Removes the override and the failure hook.
WIN_STANDIN_API void StandInD3DXResetHooks(void);

}  // extern "C"

// A texture level's pixels, for the host's display and snapshots.
struct StandInTexturePixels {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    UINT Width = 0;
    UINT Height = 0;
    std::vector<BYTE> Bytes;  // top row first, Width x bytes per texel each, no padding
};

// Reads a level in its own format; false (and an empty result) on failure.
inline bool StandInReadTexturePixels(IDirect3DTexture9* pTexture, UINT Level,
                                     StandInTexturePixels* pOut) {
    *pOut = StandInTexturePixels{};
    UINT size = 0;
    if (FAILED(StandInD3D9ReadTextureLevel(pTexture, Level, &pOut->Format, &pOut->Width,
                                           &pOut->Height, nullptr, 0, &size)))
        return false;
    pOut->Bytes.resize(size);
    if (FAILED(StandInD3D9ReadTextureLevel(pTexture, Level, nullptr, nullptr, nullptr,
                                           pOut->Bytes.data(), size, nullptr))) {
        *pOut = StandInTexturePixels{};
        return false;
    }
    return true;
}

// Reads a level as red, green, blue, alpha bytes (Format is D3DFMT_UNKNOWN in
// the result, Bytes holds Width x Height x 4); false on failure.
inline bool StandInReadTexturePixelsRGBA(IDirect3DTexture9* pTexture, UINT Level,
                                         StandInTexturePixels* pOut) {
    *pOut = StandInTexturePixels{};
    UINT size = 0;
    if (FAILED(StandInD3D9ReadTextureLevelRGBA(pTexture, Level, &pOut->Width, &pOut->Height,
                                               nullptr, 0, &size)))
        return false;
    pOut->Bytes.resize(size);
    if (FAILED(StandInD3D9ReadTextureLevelRGBA(pTexture, Level, nullptr, nullptr,
                                               pOut->Bytes.data(), size, nullptr))) {
        *pOut = StandInTexturePixels{};
        return false;
    }
    return true;
}
