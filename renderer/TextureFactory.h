// Textures made the way D3DX makes them, on a machine with or without D3DX.
//
// D3DX comes with the DirectX end-user runtime, not with the system, so the
// module never imports it: the library is looked up once, at the first
// texture, with LoadLibraryA and GetProcAddress. Where it is missing the same
// choices are made with core Direct3D 9: the size the device's abilities
// allow (powers of two, square, the largest size) and the texture created
// at that size.
#pragma once

#include <windows.h>
#include <d3d9.h>

namespace mt_texture {

// The size a texture of *pWidth x *pHeight with one level gets on a device
// with these abilities, as D3DX chooses it: a side of 0 takes the other's
// (both 0: 256); each side rounded up to a power of two where the device
// needs that (D3DPTEXTURECAPS_POW2, unless D3DPTEXTURECAPS_NONPOW2CONDITIONAL
// allows other sizes for a texture of one level); both sides the larger of
// the two where it takes only squares; each side at most the device's
// largest, and the shorter side lengthened so that the sides keep within the
// device's largest aspect ratio.
void FitSizeToCaps(const D3DCAPS9& caps, UINT* pWidth, UINT* pHeight);

// D3DXCheckTextureRequirements for one level and no usage: the size and
// format a texture would get. Without D3DX, the device's abilities decide
// the size (FitSizeToCaps) and the format stays.
HRESULT CheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight,
                                 D3DFORMAT* pFormat, D3DPOOL pool);

// D3DXCreateTexture for one level and no usage; without D3DX,
// IDirect3DDevice9::CreateTexture at the size CheckTextureRequirements
// gives.
HRESULT CreateTexture(IDirect3DDevice9* pDevice, UINT width, UINT height, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DTexture9** ppTexture);

// The same two without D3DX, whether it is there or not.
HRESULT CheckTextureRequirementsWithoutD3dx(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight,
                                            D3DFORMAT* pFormat, D3DPOOL pool);
HRESULT CreateTextureWithoutD3dx(IDirect3DDevice9* pDevice, UINT width, UINT height,
                                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture);

// Whether the D3DX library and both of its entry points were found.
bool HaveD3dx();

}  // namespace mt_texture
