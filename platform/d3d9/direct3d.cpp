// The Direct3D object: one software adapter, and device creation.
#include "d3d9_objects.h"

#include <standin/com_standin.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace swd3d {

namespace {

// Answers adapter and format queries from fixed tables and small predicates, and creates devices;
// the host's real display is not consulted. Direct3DCreate9 hands out the object, and its count in
// refs_ decides when it is deleted. The query methods that check an adapter accept index 0 alone.
// CreateDevice checks its flags, runs a copy of the present parameters through
// CheckPresentParameters, and gives the adjusted copy to both the caller and the new Device.
struct Mode {
    UINT width, height;
};
// The position in this table is the mode index of EnumAdapterModes, and kModeCount is derived from
// it, so adding a row extends both the count and the enumeration.
constexpr Mode kModes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
constexpr UINT kModeCount = sizeof(kModes) / sizeof(kModes[0]);
constexpr UINT kRefreshRate = 60;

// Has no format with alpha: D3DFMT_A8R8G8B8 is refused for a display mode, while back buffers are
// judged separately below.
bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}
// Tied to the texture formats, so a change to IsTextureFormat also changes what CheckDeviceType
// and CreateDevice accept.
bool IsBackBufferFormat(D3DFORMAT f) { return IsTextureFormat(f); }
bool IsDeviceType(D3DDEVTYPE t) {
    return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF || t == D3DDEVTYPE_NULLREF;
}

}  // namespace

// Fills in defaults and validates in one pass over *pp, so a failure can leave it partly changed;
// CreateDevice passes a copy for that reason. pp must not be null.
HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS* pp) {
    if (pp->Windowed) {
        // Windowed: unset sizes come from the window's client area; there is
        // no window here, so a fixed size stands in for it.
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = 640;
        // Width and height default independently: a windowed request for 0 x 720 becomes 640 x
        // 720.
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = 480;
        // Has to precede the format test below, which then judges the replacement instead of
        // D3DFMT_UNKNOWN.
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
        // A refresh rate can be chosen in full screen only, so a windowed request must leave it at
        // zero.
        if (pp->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    } else if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!IsBackBufferFormat(pp->BackBufferFormat)) return D3DERR_INVALIDCALL;
    // Zero sizes have been replaced or refused by now, so only the upper bound is left to test.
    if (pp->BackBufferWidth > kMaxTextureSide || pp->BackBufferHeight > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    // Zero counts as a request for one buffer; this runs before the limit test, and CreateDevice
    // reports the 1 back to the caller.
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (pp->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
    // Relies on the discard, flip and copy values being consecutive from 1; a zeroed structure
    // therefore fails here.
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

Direct3D9::Direct3D9() { StandInObjectCreated(); }
Direct3D9::~Direct3D9() { StandInObjectDestroyed(); }

STDMETHODIMP Direct3D9::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both interface ids give the same pointer, which keeps COM identity comparisons working.
    if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
        *ppv = static_cast<IDirect3D9*>(this);
        // The returned pointer carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Direct3D9::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) Direct3D9::Release() {
    // The new count is kept in a local because refs_ cannot be read once the object has deleted
    // itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP Direct3D9::RegisterSoftwareDevice(void*) { return E_NOTIMPL; }

STDMETHODIMP_(UINT) Direct3D9::GetAdapterCount() { return 1; }

STDMETHODIMP Direct3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* p) {
    if (Adapter != 0 || !p) return D3DERR_INVALIDCALL;
    // Clears the fields that are not set below, so the caller reads zeros there and not leftover
    // memory.
    std::memset(p, 0, sizeof(*p));
    std::snprintf(p->Driver, sizeof(p->Driver), "libd3d9.so");
    std::snprintf(p->Description, sizeof(p->Description), "Software Direct3D 9 device");
    std::snprintf(p->DeviceName, sizeof(p->DeviceName), "\\\\.\\DISPLAY1");
    p->DriverVersion.QuadPart = 0x0009000000000000LL;
    p->DeviceIdentifier = {0x5D3D9000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
    return D3D_OK;
}

// An unsupported format or adapter gives 0, so a caller looping up to the count never reaches
// EnumAdapterModes.
STDMETHODIMP_(UINT) Direct3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    return (Adapter == 0 && IsDisplayFormat(Format)) ? kModeCount : 0;
}

STDMETHODIMP Direct3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                         D3DDISPLAYMODE* pMode) {
    if (Adapter != 0 || !pMode) return D3DERR_INVALIDCALL;
    // Tested before the index, so an unsupported format reports D3DERR_NOTAVAILABLE even when the
    // index is also out of range.
    if (!IsDisplayFormat(Format)) return D3DERR_NOTAVAILABLE;
    // With five table rows, indices 0 to 4 pass and 5 fails.
    if (Mode >= kModeCount) return D3DERR_INVALIDCALL;
    *pMode = {kModes[Mode].width, kModes[Mode].height, kRefreshRate, Format};
    return D3D_OK;
}

// The current mode is constant and equals the last row of kModes; change the two together so that
// it stays among the enumerated modes.
STDMETHODIMP Direct3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (Adapter != 0 || !pMode) return D3DERR_INVALIDCALL;
    *pMode = {1920, 1080, kRefreshRate, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

STDMETHODIMP Direct3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                        D3DFORMAT BackBufferFormat, BOOL bWindowed) {
    if (Adapter != 0 || !IsDeviceType(DevType)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    // In a window, an unknown back buffer format means "use the default", matching the
    // substitution in CheckPresentParameters; in full screen it goes on to the ordinary format
    // test.
    if (BackBufferFormat == D3DFMT_UNKNOWN && bWindowed) return D3D_OK;
    return IsBackBufferFormat(BackBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Direct3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType,
                                          D3DFORMAT AdapterFormat, DWORD Usage,
                                          D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (Adapter != 0 || !IsDeviceType(DeviceType)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    // These bits are accepted alike for each texture format; none of them narrows the answer.
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                        D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_WRAPANDMIP |
                        D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING;
    // One bit outside the set refuses the whole query, for example D3DUSAGE_DEPTHSTENCIL.
    if ((Usage & ~known) != 0) return D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
    return IsTextureFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Direct3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                   D3DFORMAT SurfaceFormat, BOOL,
                                                   D3DMULTISAMPLE_TYPE MultiSampleType,
                                                   DWORD* pQualityLevels) {
    if (Adapter != 0 || !IsDeviceType(DeviceType)) return D3DERR_INVALIDCALL;
    if (MultiSampleType != D3DMULTISAMPLE_NONE || !IsTextureFormat(SurfaceFormat))
        return D3DERR_NOTAVAILABLE;
    // The output is optional and is written on success only; a single quality level means that 0
    // is the one valid quality index.
    if (pQualityLevels) *pQualityLevels = 1;
    return D3D_OK;
}

STDMETHODIMP Direct3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT,
                                               D3DFORMAT, D3DFORMAT) {
    if (Adapter != 0 || !IsDeviceType(DeviceType)) return D3DERR_INVALIDCALL;
    return D3DERR_NOTAVAILABLE;  // no depth buffers
}

STDMETHODIMP Direct3D9::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType,
                                                    D3DFORMAT SourceFormat,
                                                    D3DFORMAT TargetFormat) {
    if (Adapter != 0 || !IsDeviceType(DeviceType)) return D3DERR_INVALIDCALL;
    // Only the identity conversion is offered: a known format to itself.
    return (IsTextureFormat(SourceFormat) && SourceFormat == TargetFormat) ? D3D_OK
                                                                           : D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Direct3D9::GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) { return E_NOTIMPL; }

STDMETHODIMP_(HMONITOR) Direct3D9::GetAdapterMonitor(UINT) { return nullptr; }

STDMETHODIMP Direct3D9::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                     DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pp,
                                     IDirect3DDevice9** ppDevice) {
    // Checked ahead of the other arguments so that the output can be cleared first; each later
    // failure then leaves a null device pointer.
    if (!ppDevice) return D3DERR_INVALIDCALL;
    *ppDevice = nullptr;
    if (Adapter != 0 || !IsDeviceType(DeviceType) || !pp) return D3DERR_INVALIDCALL;
    // Exactly one kind of vertex processing, as Direct3D requires.
    const DWORD vp =
        BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked bits with single flags refuses both extremes: no flag gives 0, and
    // software together with hardware gives a value equal to none of the three.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // Working on a copy leaves the caller's structure untouched when validation fails.
    D3DPRESENT_PARAMETERS checked = *pp;
    HRESULT hr = CheckPresentParameters(&checked);
    if (FAILED(hr)) return hr;
    *pp = checked;  // as Direct3D, hands back the sizes and format it chose
    // The non-throwing new turns a failed allocation into E_OUTOFMEMORY, so no exception for it
    // crosses the COM boundary.
    Device* device =
        new (std::nothrow) Device(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, checked);
    if (!device) return E_OUTOFMEMORY;
    *ppDevice = device;
    return D3D_OK;
}

}  // namespace swd3d

extern "C" WIN_STANDIN_API IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    // The debug runtime is asked for with the top bit; both get this one.
    if ((SDKVersion & 0x7fffffffu) != D3D_SDK_VERSION) return nullptr;
    // No AddRef follows, so the count must start at one for the caller's single Release to delete
    // the object.
    return new (std::nothrow) swd3d::Direct3D9();
}
