// The objects of the software Direct3D 9 device: the Direct3D object, the
// device, textures and their level surfaces. Internal to libd3d9.
#pragma once

#include <d3d9.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace swd3d {

// Largest texture side the device accepts.
constexpr UINT kMaxTextureSide = 8192;
// Stages that SetTexture/GetTexture accept.
constexpr DWORD kTextureStages = 8;
// This is wider than kTextureStages: sampler indexes 8 to 15 have a row in samplerStates_ but no
// slot in stages_ or stageStates_. The two bounds must not be swapped when an index is checked.
constexpr DWORD kSamplers = 16;

// Bytes per texel of the formats the device can create textures in; 0 for
// every other format.
UINT BytesPerTexel(D3DFORMAT format);
// The 0 from BytesPerTexel doubles as "not supported", so giving a format a size there also makes
// it a texture format here.
inline bool IsTextureFormat(D3DFORMAT format) { return BytesPerTexel(format) != 0; }

// Rows are padded on purpose: width x bytes rounded up to 64, plus 64 more.
inline UINT RowPitch(UINT width, UINT bytesPerTexel) {
    // For 100 texels of 4 bytes, 400 + 63 = 463, masked down to 448, plus 64 gives 512. A row that
    // already fits, 16 x 4 = 64, still grows to 128. The pitch is thus larger than the row's data,
    // and code that steps by width x bytes lands in the padding.
    return ((width * bytesPerTexel + 63u) & ~63u) + 64u;
}

// Levels of a full mipmap chain down to 1 x 1.
UINT FullChainLevels(UINT width, UINT height);

// One texel as red, green, blue, alpha bytes.
void TexelToRGBA(D3DFORMAT format, const BYTE* texel, BYTE* rgba);
// A D3DCOLOR (A8R8G8B8) as one texel of the format.
void ColorToTexel(D3DFORMAT format, D3DCOLOR color, BYTE* texel);

// A rectangle is valid when it is non-empty and inside width x height.
bool RectInside(const RECT& r, UINT width, UINT height);

class Direct3D9;
class Device;
class Texture;

// The objects are final and destroyed through Release as their own type, never
// through an interface pointer; the interfaces have no virtual destructor.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The root object, from which devices are made. A Device holds a reference to it, so it stays
// alive while a device exists, even after the application has released its own pointer.
class Direct3D9 final : public IDirect3D9 {
public:
    Direct3D9();
    // Callers hold the address of this object and count on it; a copy would start a second life
    // with a count of its own.
    Direct3D9(const Direct3D9&) = delete;
    Direct3D9& operator=(const Direct3D9&) = delete;

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDirect3D9
    STDMETHOD(RegisterSoftwareDevice)(void* pInitializeFunction) override;
    STDMETHOD_(UINT, GetAdapterCount)() override;
    STDMETHOD(GetAdapterIdentifier)
    (UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT Adapter, D3DFORMAT Format) override;
    STDMETHOD(EnumAdapterModes)
    (UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    STDMETHOD(GetAdapterDisplayMode)(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    STDMETHOD(CheckDeviceType)
    (UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
     BOOL bWindowed) override;
    STDMETHOD(CheckDeviceFormat)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
     D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    STDMETHOD(CheckDeviceMultiSampleType)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
     D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    STDMETHOD(CheckDepthStencilMatch)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
     D3DFORMAT DepthStencilFormat) override;
    STDMETHOD(CheckDeviceFormatConversion)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) override;
    STDMETHOD(GetDeviceCaps)(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT Adapter) override;
    // The present parameters are not const, because CheckPresentParameters writes defaults into
    // them. The Device constructor then takes them by const reference, so they have to be checked
    // and completed before it runs.
    STDMETHOD(CreateDevice)
    (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
     D3DPRESENT_PARAMETERS* pPresentationParameters,
     IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    // Private, so that neither delete nor a local variable outside the class compiles; the
    // object's life ends through its reference count.
    ~Direct3D9();
    // Starts at 1, the creator's own reference. Whoever constructs the object must not call AddRef
    // for it, or the count would never get back to zero.
    std::atomic<ULONG> refs_{1};
};

// Fills the defaults of windowed present parameters and checks them.
HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS* pp);

// The device keeps two counts: refs_ for the application's references and internalRefs_ for what
// must hold the memory without showing in the value that AddRef and Release return. The
// application can therefore drop its last reference while textures still point at the object.
class Device final : public IDirect3DDevice9 {
public:
    // These follow Direct3D 9's device-loss cycle: an operational device becomes lost, later can
    // be reset, and is operational again after a successful Reset. TestCooperativeLevel tells an
    // application which of the three applies.
    enum class State { Operational, Lost, NotReset };

    // adapter, type, focus and flags are the four fields of creation_, and pp is copied into
    // present_. The caller's structure need not outlive the call.
    Device(Direct3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
           const D3DPRESENT_PARAMETERS& pp);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Our device behind an interface pointer, or null for a null or foreign one.
    static Device* From(IDirect3DDevice9* p);

    // Resources keep the device object alive without counting in its
    // reference count.
    void AddResource(D3DPOOL pool);
    // Pairs with one AddResource and must get the same pool, or the counts kept for the pools
    // drift apart. The resource may be the last thing that keeps the device in memory, so the
    // caller must not touch the device afterwards.
    void RemoveResource(D3DPOOL pool);

    // Reads an atomic without a lock. Another thread may change the state right after the read, so
    // the answer is a snapshot and not a promise for the calls that follow.
    State state() const;
    // This and MakeResettable are not part of IDirect3DDevice9. Code that holds an interface
    // pointer has to get the Device through From, and check it for null, before it can call them.
    void Lose(bool resettable);
    void MakeResettable();

    // The counters are separate atomics, so threads can count without a lock. Values read one
    // after the other need not belong to the same moment.
    struct Stats {
        // Direct3D 9 refuses a Reset while D3DPOOL_DEFAULT resources exist, so these need a count
        // apart from the total. It is unsigned: a removal without its addition would wrap from 0
        // to 4294967295 and look like a huge number of resources.
        std::atomic<UINT> defaultPool{0};
        std::atomic<UINT> live{0};
        std::atomic<UINT> texturesCreated{0};
        std::atomic<UINT> surfaceUpdates{0};
        std::atomic<UINT> textureUpdates{0};
        std::atomic<UINT> setTextureCalls{0};
        std::atomic<UINT> locks{0};
        std::atomic<UINT> resets{0};
    };
    // Hands out the live counters and not a copy. The reference is valid as long as the device
    // object is.
    Stats& stats() { return stats_; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    // The application's count reaching zero does not by itself mean the memory may go: a texture
    // that is still alive uses its device pointer, for GetDevice and when it is destroyed.
    STDMETHOD_(ULONG, Release)() override;

    // IDirect3DDevice9
    STDMETHOD(TestCooperativeLevel)() override;
    STDMETHOD_(UINT, GetAvailableTextureMem)() override;
    STDMETHOD(EvictManagedResources)() override;
    // By the COM rule for returned interfaces the caller gets a reference of its own and must
    // release it; the one in d3d_ stays with the device.
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D9) override;
    STDMETHOD(GetDeviceCaps)(D3DCAPS9* pCaps) override;
    STDMETHOD(GetDisplayMode)(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    STDMETHOD(SetCursorProperties)
    (UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    STDMETHOD_(void, SetCursorPosition)(int X, int Y, DWORD Flags) override;
    STDMETHOD_(BOOL, ShowCursor)(BOOL bShow) override;
    STDMETHOD(CreateAdditionalSwapChain)
    (D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override;
    STDMETHOD(GetSwapChain)(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    STDMETHOD_(UINT, GetNumberOfSwapChains)() override;
    STDMETHOD(Reset)(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    STDMETHOD(Present)
    (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
     const RGNDATA* pDirtyRegion) override;
    STDMETHOD(GetBackBuffer)
    (UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
     IDirect3DSurface9** ppBackBuffer) override;
    STDMETHOD(GetRasterStatus)(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    STDMETHOD(SetDialogBoxMode)(BOOL bEnableDialogs) override;
    STDMETHOD_(void, SetGammaRamp)
    (UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    STDMETHOD_(void, GetGammaRamp)(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    // In Direct3D 9, Levels = 0 asks for the whole chain, which FullChainLevels counts: 256 x 64
    // gives 9 levels, from 256 down to 1, and the largest side of 8192 gives 14. The Texture
    // constructor reports lack of memory by an exception, while a COM caller can take nothing but
    // an HRESULT.
    STDMETHOD(CreateTexture)
    (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    STDMETHOD(CreateVolumeTexture)
    (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override;
    STDMETHOD(CreateCubeTexture)
    (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    STDMETHOD(CreateVertexBuffer)
    (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer,
     HANDLE* pSharedHandle) override;
    STDMETHOD(CreateIndexBuffer)
    (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    STDMETHOD(CreateRenderTarget)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
     DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle) override;
    STDMETHOD(CreateDepthStencilSurface)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
     DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle) override;
    // The two levels can have different pitches: with 4-byte texels a row of 100 has a pitch of
    // 512 and a row of 50 has 320. The same rectangle therefore cannot be moved as one block; each
    // row needs its own source and destination offset.
    STDMETHOD(UpdateSurface)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
     IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    STDMETHOD(UpdateTexture)
    (IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    STDMETHOD(GetRenderTargetData)
    (IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    STDMETHOD(GetFrontBufferData)(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    STDMETHOD(StretchRect)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
     const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    // The colour comes as A8R8G8B8 whatever the surface's format is, so it has to pass through
    // ColorToTexel before it can be stored in the level.
    STDMETHOD(ColorFill)(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    STDMETHOD(CreateOffscreenPlainSurface)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle) override;
    STDMETHOD(SetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    STDMETHOD(GetRenderTarget)
    (DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9* pNewZStencil) override;
    STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9** ppZStencilSurface) override;
    STDMETHOD(BeginScene)() override;
    STDMETHOD(EndScene)() override;
    STDMETHOD(Clear)
    (DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
     DWORD Stencil) override;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    STDMETHOD(SetViewport)(const D3DVIEWPORT9* pViewport) override;
    STDMETHOD(GetViewport)(D3DVIEWPORT9* pViewport) override;
    STDMETHOD(SetMaterial)(const D3DMATERIAL9* pMaterial) override;
    STDMETHOD(GetMaterial)(D3DMATERIAL9* pMaterial) override;
    STDMETHOD(SetLight)(DWORD Index, const D3DLIGHT9* pLight) override;
    STDMETHOD(GetLight)(DWORD Index, D3DLIGHT9* pLight) override;
    STDMETHOD(LightEnable)(DWORD Index, BOOL Enable) override;
    STDMETHOD(GetLightEnable)(DWORD Index, BOOL* pEnable) override;
    STDMETHOD(SetClipPlane)(DWORD Index, const float* pPlane) override;
    STDMETHOD(GetClipPlane)(DWORD Index, float* pPlane) override;
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE State, DWORD Value) override;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    STDMETHOD(BeginStateBlock)() override;
    STDMETHOD(EndStateBlock)(IDirect3DStateBlock9** ppSB) override;
    STDMETHOD(SetClipStatus)(const D3DCLIPSTATUS9* pClipStatus) override;
    STDMETHOD(GetClipStatus)(D3DCLIPSTATUS9* pClipStatus) override;
    // The returned texture carries a reference for the caller, separate from the one the stage
    // holds, so it stays valid even if the stage is bound to something else.
    STDMETHOD(GetTexture)(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    // The stage owns one reference to what is bound. The new texture must be counted before the
    // old one is released: when the same texture is bound again and the stage holds its last
    // reference, the other order would destroy it in between.
    STDMETHOD(SetTexture)(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    STDMETHOD(GetTextureStageState)
    (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    STDMETHOD(SetTextureStageState)
    (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    STDMETHOD(GetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    // Sampler and Type become indexes into samplerStates_, so both need a range check first.
    // Direct3D 9 also defines special sampler numbers from 256 up (D3DDMAPSAMPLER), which lie far
    // outside the 16 rows.
    STDMETHOD(SetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    STDMETHOD(ValidateDevice)(DWORD* pNumPasses) override;
    STDMETHOD(SetPaletteEntries)(UINT PaletteNumber, const PALETTEENTRY* pEntries) override;
    STDMETHOD(GetPaletteEntries)(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    STDMETHOD(SetCurrentTexturePalette)(UINT PaletteNumber) override;
    STDMETHOD(GetCurrentTexturePalette)(UINT* PaletteNumber) override;
    STDMETHOD(SetScissorRect)(const RECT* pRect) override;
    STDMETHOD(GetScissorRect)(RECT* pRect) override;
    STDMETHOD(SetSoftwareVertexProcessing)(BOOL bSoftware) override;
    STDMETHOD_(BOOL, GetSoftwareVertexProcessing)() override;
    STDMETHOD(SetNPatchMode)(float nSegments) override;
    STDMETHOD_(float, GetNPatchMode)() override;
    STDMETHOD(DrawPrimitive)
    (D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    STDMETHOD(DrawIndexedPrimitive)
    (D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
     UINT startIndex, UINT primCount) override;
    STDMETHOD(DrawPrimitiveUP)
    (D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
     UINT VertexStreamZeroStride) override;
    STDMETHOD(DrawIndexedPrimitiveUP)
    (D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount,
     const void* pIndexData, D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
     UINT VertexStreamZeroStride) override;
    STDMETHOD(ProcessVertices)
    (UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer,
     IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
    STDMETHOD(CreateVertexDeclaration)
    (const D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) override;
    STDMETHOD(SetVertexDeclaration)(IDirect3DVertexDeclaration9* pDecl) override;
    STDMETHOD(GetVertexDeclaration)(IDirect3DVertexDeclaration9** ppDecl) override;
    STDMETHOD(SetFVF)(DWORD FVF) override;
    STDMETHOD(GetFVF)(DWORD* pFVF) override;
    STDMETHOD(CreateVertexShader)
    (const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    STDMETHOD(SetVertexShader)(IDirect3DVertexShader9* pShader) override;
    STDMETHOD(GetVertexShader)(IDirect3DVertexShader9** ppShader) override;
    STDMETHOD(SetVertexShaderConstantF)
    (UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    STDMETHOD(GetVertexShaderConstantF)
    (UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    STDMETHOD(SetVertexShaderConstantI)
    (UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    STDMETHOD(GetVertexShaderConstantI)
    (UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    STDMETHOD(SetVertexShaderConstantB)
    (UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    STDMETHOD(GetVertexShaderConstantB)
    (UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    STDMETHOD(SetStreamSource)
    (UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
     UINT Stride) override;
    STDMETHOD(GetStreamSource)
    (UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
     UINT* pStride) override;
    STDMETHOD(SetStreamSourceFreq)(UINT StreamNumber, UINT Setting) override;
    STDMETHOD(GetStreamSourceFreq)(UINT StreamNumber, UINT* pSetting) override;
    STDMETHOD(SetIndices)(IDirect3DIndexBuffer9* pIndexData) override;
    STDMETHOD(GetIndices)(IDirect3DIndexBuffer9** ppIndexData) override;
    STDMETHOD(CreatePixelShader)(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    STDMETHOD(SetPixelShader)(IDirect3DPixelShader9* pShader) override;
    STDMETHOD(GetPixelShader)(IDirect3DPixelShader9** ppShader) override;
    STDMETHOD(SetPixelShaderConstantF)
    (UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    STDMETHOD(GetPixelShaderConstantF)
    (UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    STDMETHOD(SetPixelShaderConstantI)
    (UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    STDMETHOD(GetPixelShaderConstantI)
    (UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    STDMETHOD(SetPixelShaderConstantB)
    (UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    STDMETHOD(GetPixelShaderConstantB)
    (UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    STDMETHOD(DrawRectPatch)
    (UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo) override;
    STDMETHOD(DrawTriPatch)
    (UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo) override;
    STDMETHOD(DeletePatch)(UINT Handle) override;
    STDMETHOD(CreateQuery)(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

private:
    ~Device();
    void AddInternalRef();
    // Giving up an internal reference may end the object's life, so no member may be used after
    // this call. The object can go only when neither count needs it, and that decision must fall
    // to exactly one thread.
    void ReleaseInternalRef();
    // A bound texture is referenced by its stage, and the texture in turn keeps the device object
    // alive. That is a cycle: until the stages let go, neither side can be freed, even when the
    // application has released everything.
    void UnbindAllStages();
    void ResetStates();

    // The application's references, beginning with the one that CreateDevice hands out.
    std::atomic<ULONG> refs_{1};
    // References that are kept out of the application's sight. Starts at 0, as a new device has no
    // resources yet.
    std::atomic<ULONG> internalRefs_{0};
    // Keeps the Direct3D object valid for GetDirect3D for as long as the device lives, so it has
    // to be released when the device is destroyed.
    Direct3D9* d3d_;  // one reference
    // Has no initializer here, and neither does present_; both hold indeterminate values until the
    // constructor fills them.
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS present_;
    // Atomic because state() may be asked by a thread other than the one that changes it.
    std::atomic<State> state_{State::Operational};
    // A plain bool, unlike state_, so it has no protection of its own against use from several
    // threads. Direct3D 9 wants BeginScene and EndScene in strict pairs, which takes this memory
    // of the last call.
    bool inScene_ = false;
    Stats stats_;

    // A null slot means that nothing is bound. The pointers are raw, so overwriting a slot without
    // a Release leaks the texture, and with it the device object.
    std::array<IDirect3DBaseTexture9*, kTextureStages> stages_{};  // one reference each
    // Indexed by the D3DRENDERSTATETYPE value, so a state of 256 or more must be rejected before
    // the access. The zeros set here are not Direct3D's defaults for every state: D3DRS_FILLMODE,
    // for one, starts as D3DFILL_SOLID, which is 3.
    std::array<DWORD, 256> renderStates_{};
    // One row per stage, indexed by the D3DTEXTURESTAGESTATETYPE value. The highest one,
    // D3DTSS_CONSTANT, is 32, hence 33 columns.
    std::array<std::array<DWORD, 33>, kTextureStages> stageStates_{};
    // One row per sampler, indexed by the D3DSAMPLERSTATETYPE value. The highest one,
    // D3DSAMP_DMAPOFFSET, is 13, hence 14 columns; column 0 has no state of its own.
    std::array<std::array<DWORD, 14>, kSamplers> samplerStates_{};
    // A map because the keys are sparse: view and projection are 2 and 3, while the world matrices
    // begin at 256. A transform that was never set has no entry, so a reader must handle a missing
    // key; operator[] would add a zero matrix and not an identity.
    std::map<DWORD, D3DMATRIX> transforms_;
    D3DVIEWPORT9 viewport_{};
    RECT scissor_{};
    DWORD fvf_ = 0;
    BOOL softwareVertexProcessing_ = FALSE;
};

// Texture holds its surfaces in unique_ptr while Surface is still incomplete. The constructor and
// destructor of Texture must therefore be defined where the full Surface class is known, and
// cannot move inline into the class.
class Surface;

// A texture and its chain of levels in memory. Its level surfaces live as
// long as it does and share its reference count.
class Texture final : public IDirect3DTexture9 {
public:
    // One mipmap level with its own block of memory. The unique_ptr makes it movable but not
    // copyable.
    struct Level {
        UINT width = 0;
        UINT height = 0;
        // Bytes from the start of one row to the start of the next, padding included; texel (x, y)
        // lies at y x pitch + x x bytesPerTexel().
        UINT pitch = 0;
        std::unique_ptr<BYTE[]> bits;
        // Carries a lock across calls: the mutex is held just while the flag is tested or changed,
        // but the application may write to the memory until it unlocks the level.
        bool locked = false;
    };

    // Allocates the levels; throws std::bad_alloc when memory runs out.
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    // The surfaces store the address of their texture, so a copied or moved texture would leave
    // them pointing at the old one.
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Our texture behind an interface pointer, or null for a null or foreign one.
    static Texture* From(IDirect3DBaseTexture9* p);

    // No reference is added. The pointer is good while the texture lives; code that keeps it
    // longer must take a reference itself.
    Device* device() const { return device_; }
    D3DFORMAT format() const { return format_; }
    D3DPOOL pool() const { return pool_; }
    DWORD usage() const { return usage_; }
    UINT bytesPerTexel() const { return bpp_; }
    UINT levelCount() const { return static_cast<UINT>(levels_.size()); }
    // The level's description; the caller checks the index.
    void Describe(UINT level, D3DSURFACE_DESC* desc) const;
    // Guards the lock flags and the level memory against locks on other threads.
    std::mutex& mutex() { return mutex_; }
    // The level's memory; the caller holds mutex() and checks the index.
    Level& level(UINT index) { return levels_[index]; }

    // Takes the level as an index, so that a surface can lock through owner() and levelIndex().
    // For a rectangle the returned pointer is that of its top left texel: with a pitch of 512 and
    // 4-byte texels, left 10 and top 2 give an offset of 2 x 512 + 10 x 4 = 1064.
    HRESULT LockLevel(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags);
    HRESULT UnlockLevel(UINT level);

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    // The last release takes the levels and the surfaces along, so surface pointers and locked
    // memory obtained from this texture are dead afterwards.
    STDMETHOD_(ULONG, Release)() override;

    // IDirect3DResource9
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) override;
    STDMETHOD(SetPrivateData)
    (REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override;
    STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) override;
    STDMETHOD(FreePrivateData)(REFGUID refguid) override;
    STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) override;
    STDMETHOD_(DWORD, GetPriority)() override;
    STDMETHOD_(void, PreLoad)() override;
    STDMETHOD_(D3DRESOURCETYPE, GetType)() override;

    // IDirect3DBaseTexture9
    STDMETHOD_(DWORD, SetLOD)(DWORD LODNew) override;
    STDMETHOD_(DWORD, GetLOD)() override;
    STDMETHOD_(DWORD, GetLevelCount)() override;
    STDMETHOD(SetAutoGenFilterType)(D3DTEXTUREFILTERTYPE FilterType) override;
    STDMETHOD_(D3DTEXTUREFILTERTYPE, GetAutoGenFilterType)() override;
    STDMETHOD_(void, GenerateMipSubLevels)() override;

    // IDirect3DTexture9
    STDMETHOD(GetLevelDesc)(UINT Level, D3DSURFACE_DESC* pDesc) override;
    // The surface counts on the texture. With the texture at 1, this call makes it 2; releasing
    // the texture pointer leaves 1, and the surface still works; releasing the surface then brings
    // 0 and destroys both.
    STDMETHOD(GetSurfaceLevel)(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    STDMETHOD(LockRect)
    (UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    STDMETHOD(UnlockRect)(UINT Level) override;
    STDMETHOD(AddDirtyRect)(const RECT* pDirtyRect) override;

private:
    ~Texture();

    // Counts references to the texture and to its level surfaces together.
    std::atomic<ULONG> refs_{1};
    // Must be given back with RemoveResource and the same pool_. That call may free the device, so
    // it has to come after the last use of this pointer.
    Device* device_;  // keeps the device object alive (AddResource)
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    // Kept from BytesPerTexel(format_), so that address calculations need not look the format up
    // again.
    UINT bpp_;
    // Priority, LOD and filter are single values that do not depend on each other, so atomics are
    // enough and mutex_ is not needed for them.
    std::atomic<DWORD> priority_{0};
    std::atomic<DWORD> lod_{0};
    std::atomic<D3DTEXTUREFILTERTYPE> autoGenFilter_{D3DTEXF_LINEAR};
    // Not recursive: a thread that already holds it must not call something that locks it again. A
    // copy between two textures needs both mutexes, and two threads taking them in opposite order
    // would deadlock.
    std::mutex mutex_;
    // Must keep its size once the texture is built; growing it would move the Level objects and
    // break references obtained from level().
    std::vector<Level> levels_;
    // One surface per level, owned here although applications hold counted pointers to them. Being
    // declared after levels_, they are destroyed before the level memory.
    std::vector<std::unique_ptr<Surface>> surfaces_;
    // SetPrivateData's blocks by their GUID (under privateMutex_).
    std::mutex privateMutex_;
    // A list searched by comparing GUIDs, since GUID has no ordering that a std::map could use.
    // Setting data for a GUID that is already present has to replace its entry, or a lookup could
    // find the old block.
    std::vector<std::pair<GUID, std::vector<BYTE>>> privateData_;
};

// One level of a texture, seen as a surface.
class Surface final : public IDirect3DSurface9 {
public:
    // level must be a valid index of the owner. No reference is taken: the owner would otherwise
    // keep itself alive through its own surfaces.
    Surface(Texture* owner, UINT level);
    // Public, unlike the destructors of the other classes, because the unique_ptr in Texture
    // deletes the surface. Release must never do so, or it would be deleted twice.
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Our surface behind an interface pointer, or null for a null or foreign one.
    static Surface* From(IDirect3DSurface9* p);

    Texture* owner() const { return owner_; }
    UINT levelIndex() const { return level_; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    // Gives up a reference of the owner. If it was the last one, the texture is destroyed and this
    // surface with it, so no member may be read afterwards.
    STDMETHOD_(ULONG, Release)() override;

    // IDirect3DResource9
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) override;
    // A surface has no fields for such data, just its owner and its level, so nothing can be
    // stored in the surface itself.
    STDMETHOD(SetPrivateData)
    (REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override;
    STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) override;
    STDMETHOD(FreePrivateData)(REFGUID refguid) override;
    STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) override;
    STDMETHOD_(DWORD, GetPriority)() override;
    STDMETHOD_(void, PreLoad)() override;
    STDMETHOD_(D3DRESOURCETYPE, GetType)() override;

    // IDirect3DSurface9
    STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) override;
    STDMETHOD(GetDesc)(D3DSURFACE_DESC* pDesc) override;
    // The lock flag belongs to the level and not to the surface, so a level locked here is also
    // locked for the texture's LockRect, and the other way round.
    STDMETHOD(LockRect)(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    STDMETHOD(UnlockRect)() override;
    STDMETHOD(GetDC)(HDC* phdc) override;
    STDMETHOD(ReleaseDC)(HDC hdc) override;

private:
    Texture* owner_;  // not counted: the owner destroys its surfaces
    // Index into the owner's levels, set at construction; it stays valid because the owner's chain
    // of levels lives as long as the surface.
    UINT level_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace swd3d
