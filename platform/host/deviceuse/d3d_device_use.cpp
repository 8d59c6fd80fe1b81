// The device-use module: Bry_DX8_D3DDeviceUse and the module's entry points.
#include <initguid.h>

#include <Bry_DX8_D3DDeviceUse.h>

#include <cstring>
#include <new>

Bry_DX8_D3DDeviceUse::Bry_DX8_D3DDeviceUse() = default;
Bry_DX8_D3DDeviceUse::Bry_DX8_D3DDeviceUse(const Bry_DX8_D3DDeviceUse& other) = default;
Bry_DX8_D3DDeviceUse& Bry_DX8_D3DDeviceUse::operator=(const Bry_DX8_D3DDeviceUse& other) = default;
Bry_DX8_D3DDeviceUse::~Bry_DX8_D3DDeviceUse() = default;

// Builds a fresh descriptor on each call and leaves iTypeFlags as the ChannelType constructor set
// it, whereas GetType writes 0 there. The unchecked strcpy needs 13 bytes in szTypeName, 12
// letters plus the terminator.
ChannelType Bry_DX8_D3DDeviceUse::GetChannelType() {
    ChannelType t;
    std::strcpy(t.szTypeName, "D3DDeviceUse");
    t.guidType = GUID_BryDX8D3DDeviceUseType;
    t.guidBaseType = GUID_ZelChannelType;
    return t;
}

void Bry_DX8_D3DDeviceUse::InvalidateDeviceObjects() {}

void Bry_DX8_D3DDeviceUse::InvalidateDirectGraphics() { InvalidateDeviceObjects(); }

// Dereferences pHostContext_ directly, so the context has to be set before anything asks for the
// device.
IDirect3DDevice9* Bry_DX8_D3DDeviceUse::GetDirect3dDevice() const {
    return pHostContext_->GetDirect3dDevice();
}

// --- Module entry points --------------------------------------------------------

namespace {
ChannelType g_type;  // constructed with the host's defaults at load
}

// Refills the module's static descriptor and returns its address, so callers must not free it.
extern "C" __attribute__((visibility("default"))) ChannelType* GetType() {
    std::strcpy(g_type.szTypeName, "D3DDeviceUse");
    g_type.guidType = GUID_BryDX8D3DDeviceUseType;
    g_type.guidBaseType = GUID_ZelChannelType;
    g_type.iTypeFlags = 0;
    return &g_type;
}

// Yields null when allocation fails, because of nothrow; the module keeps no pointer to the new
// object.
extern "C" __attribute__((visibility("default"))) Zel_Channel* InitDLL() {
    return new (std::nothrow) Bry_DX8_D3DDeviceUse;
}
