// A tiny channel module for the loader tests. Built three ways:
//   host_test_module    DllMain, GetType, InitDLL
//   host_test_refusing  the same, but DllMain answers FALSE
//   host_test_half      GetType only; it links the device-use module, which
//                       exports an InitDLL the loader must not take for this one's
// This program's identifiers are defined here.
#include <initguid.h>

#include <Vantor.h>

#include <cstring>
#include <new>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))
#define TEST_DATA __attribute__((visibility("default")))

// {5D0C2F64-1E1B-4C1B-9E44-6B8E2A0C7D11}
DEFINE_GUID(GUID_TestModuleType, 0x5D0C2F64, 0x1E1B, 0x4C1B, 0x9E, 0x44, 0x6B, 0x8E, 0x2A, 0x0C,
            0x7D, 0x11);

namespace {
ChannelType g_type;
}

// What DllMain was called with, for the test to read (-1: never called).
extern "C" {
TEST_DATA int g_dllMainReason = -1;
TEST_DATA void* g_dllMainModule = nullptr;
}

TEST_EXPORT ChannelType* GetType() {
    std::strcpy(g_type.szTypeName, "TestModule");
    g_type.guidType = GUID_TestModuleType;
    g_type.guidBaseType = GUID_ZelChannelType;
    return &g_type;
}

#ifndef TEST_MODULE_HALF
TEST_EXPORT BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
    g_dllMainReason = static_cast<int>(reason);
    g_dllMainModule = module;
#ifdef TEST_MODULE_REFUSING
    return FALSE;
#else
    return TRUE;
#endif
}

// The project directory its group gave while the channel loaded ("" none).
extern "C" {
TEST_DATA char g_projectPathSeen[4096] = "";
}

namespace {
class ProbeChannel : public Zel_Channel {
public:
    ChannelType GetChannelType() override { return *GetType(); }
    bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group) override {
        Zel_ChannelGroup* mine = GetChannelGroup();
        const char* path = (mine && mine == group) ? mine->GetProjectPath() : nullptr;
        std::strncpy(g_projectPathSeen, path ? path : "", sizeof g_projectPathSeen - 1);
        return Zel_Channel::LoadChannel(loader, group);
    }
};
}  // namespace

TEST_EXPORT Zel_Channel* InitDLL() {
    Zel_Channel* channel = new (std::nothrow) ProbeChannel;
    if (channel) channel->SetChannelName("made by the test module");
    return channel;
}
#endif
