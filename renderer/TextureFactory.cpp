#include "TextureFactory.h"

namespace mt_texture {
namespace {

// The D3DX entry points the module uses, with the library's own signatures.
typedef HRESULT(WINAPI* PfnCreateTexture)(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                          D3DPOOL, IDirect3DTexture9**);
typedef HRESULT(WINAPI* PfnCheckTextureRequirements)(IDirect3DDevice9*, UINT*, UINT*, UINT*, DWORD,
                                                     D3DFORMAT*, D3DPOOL);

struct D3dxEntries {
    PfnCreateTexture pfnCreateTexture = nullptr;
    PfnCheckTextureRequirements pfnCheckTextureRequirements = nullptr;
};

// An entry point as its own type: through a function type of no arguments,
// which every function pointer converts to and from without a warning.
template <typename Pfn>
Pfn EntryPoint(HMODULE hLibrary, const char* pszName) {
    return reinterpret_cast<Pfn>(reinterpret_cast<void (*)()>(GetProcAddress(hLibrary, pszName)));
}

// Looked up once for the process; the library, when found, stays loaded for
// as long as the module (it is never freed from DllMain, where that is not
// allowed).
const D3dxEntries& D3dx() {
    static const D3dxEntries entries = [] {
        D3dxEntries found;
        HMODULE hLibrary = LoadLibraryA("d3dx9_43.dll");
        if (!hLibrary) return found;
        found.pfnCreateTexture = EntryPoint<PfnCreateTexture>(hLibrary, "D3DXCreateTexture");
        found.pfnCheckTextureRequirements =
            EntryPoint<PfnCheckTextureRequirements>(hLibrary, "D3DXCheckTextureRequirements");
        if (!found.pfnCreateTexture || !found.pfnCheckTextureRequirements) {
            FreeLibrary(hLibrary);
            return D3dxEntries{};
        }
        return found;
    }();
    return entries;
}

UINT RoundUpToPowerOfTwo(UINT v) {
    UINT p = 1;
    while (p < v && p <= 0x7FFFFFFFu) p <<= 1;
    return p;
}

}  // namespace

void FitSizeToCaps(const D3DCAPS9& caps, UINT* pWidth, UINT* pHeight) {
    UINT w = *pWidth;
    UINT h = *pHeight;
    if (w == 0 && h == 0) w = h = 256;
    if (w == 0) w = h;
    if (h == 0) h = w;
    // One level: a device with conditional non-power-of-two support takes
    // any size.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
        !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)) {
        w = RoundUpToPowerOfTwo(w);
        h = RoundUpToPowerOfTwo(h);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = w > h ? w : h;
    if (caps.MaxTextureWidth > 0 && w > caps.MaxTextureWidth) w = caps.MaxTextureWidth;
    if (caps.MaxTextureHeight > 0 && h > caps.MaxTextureHeight) h = caps.MaxTextureHeight;
    const UINT ratio = caps.MaxTextureAspectRatio;
    if (ratio > 0) {
        if (w / ratio > h) h = (w + ratio - 1) / ratio;
        if (h / ratio > w) w = (h + ratio - 1) / ratio;
    }
    *pWidth = w;
    *pHeight = h;
}

HRESULT CheckTextureRequirementsWithoutD3dx(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight,
                                            D3DFORMAT* pFormat, D3DPOOL) {
    if (!pDevice) return D3DERR_INVALIDCALL;
    D3DCAPS9 caps = {};
    // A device that tells nothing of its abilities sets no rule.
    if (FAILED(pDevice->GetDeviceCaps(&caps))) caps = D3DCAPS9{};
    UINT w = pWidth ? *pWidth : 0;
    UINT h = pHeight ? *pHeight : 0;
    FitSizeToCaps(caps, &w, &h);
    if (pWidth) *pWidth = w;
    if (pHeight) *pHeight = h;
    if (pFormat && *pFormat == D3DFMT_UNKNOWN) *pFormat = D3DFMT_A8R8G8B8;
    return D3D_OK;
}

HRESULT CreateTextureWithoutD3dx(IDirect3DDevice9* pDevice, UINT width, UINT height,
                                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture) {
    if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    const HRESULT hr = CheckTextureRequirementsWithoutD3dx(pDevice, &width, &height, &format, pool);
    if (FAILED(hr)) return hr;
    return pDevice->CreateTexture(width, height, 1, 0, format, pool, ppTexture, nullptr);
}

HRESULT CheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight,
                                 D3DFORMAT* pFormat, D3DPOOL pool) {
    const D3dxEntries& d3dx = D3dx();
    if (!d3dx.pfnCheckTextureRequirements)
        return CheckTextureRequirementsWithoutD3dx(pDevice, pWidth, pHeight, pFormat, pool);
    UINT levels = 1;
    return d3dx.pfnCheckTextureRequirements(pDevice, pWidth, pHeight, &levels, 0, pFormat, pool);
}

HRESULT CreateTexture(IDirect3DDevice9* pDevice, UINT width, UINT height, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DTexture9** ppTexture) {
    const D3dxEntries& d3dx = D3dx();
    if (!d3dx.pfnCreateTexture)
        return CreateTextureWithoutD3dx(pDevice, width, height, format, pool, ppTexture);
    return d3dx.pfnCreateTexture(pDevice, width, height, 1, 0, format, pool, ppTexture);
}

bool HaveD3dx() { return D3dx().pfnCreateTexture != nullptr; }

}  // namespace mt_texture
