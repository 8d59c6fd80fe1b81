// The module's entry points: the type descriptor (GetType), channel creation
// (InitDLL) and the process-attach entry (DllMain).
#include <cstring>
#include <new>
#include <type_traits>

#include "Bry_DX8_MediaTexture.h"
#include "MediaTextureType.h"

namespace {

// The one type descriptor of the module, constructed by the host's
// ChannelType constructor when the module is loaded, before any entry point
// can run. GetType writes its fields on every call. ChannelType has a trivial
// destructor, so no destruction is registered for it.
ChannelType g_TypeDescriptor;
static_assert(std::is_trivially_destructible_v<ChannelType>, "no destruction at unload");

constexpr char kTypeName[] = "MediaTexture";
static_assert(sizeof(kTypeName) == 13, "the name with its terminator");

}  // namespace

void WriteMediaTextureType(ChannelType& type) {
    std::memcpy(type.szTypeName, kTypeName, sizeof(kTypeName));
    type.guidType = GUID_BryDX8MediaTextureType;
    type.guidBaseType = GUID_BryDX8TextureType;
    type.iTypeFlags = 1;
}

extern "C" MEDIATEXTURE_API ChannelType* GetType() {
    WriteMediaTextureType(g_TypeDescriptor);
    return &g_TypeDescriptor;
}

extern "C" MEDIATEXTURE_API Zel_Channel* InitDLL() {
    // Null, and nothing constructed, when memory runs out.
    return new (std::nothrow) Bry_DX8_MediaTexture();
}

extern "C" MEDIATEXTURE_API BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason,
                                                LPVOID /*lpReserved*/) {
    if (dwReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hModule);
    return TRUE;
}
