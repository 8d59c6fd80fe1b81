// Loading channel modules by file path and creating channels from them.
#include <Vantor.h>
#include <standin/host_standin.h>

#include "test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

using hosttest::TempDir;

namespace {

// {5D0C2F64-1E1B-4C1B-9E44-6B8E2A0C7D11}, the test module's type.
const GUID kTestModuleType = {
    0x5D0C2F64, 0x1E1B, 0x4C1B, {0x9E, 0x44, 0x6B, 0x8E, 0x2A, 0x0C, 0x7D, 0x11}};

template <typename T>
T* Symbol(const HostChannelModule* m, const char* name) {
    // dlsym returns the address of the named variable, so T is the type of the variable itself:
    // void* gives a void**, and char gives the first character of an array. A missing name gives
    // null, and the callers read straight through the result, so the name must be one the module
    // exports.
    return static_cast<T*>(dlsym(m->handle, name));
}

TEST(ModuleLoader, RefusesWhatIsNoChannelModule) {
    TempDir dir;
    hosttest::WriteText(dir / "notes.so", "just some text\n");
    struct Case {
        const char* what;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", dir / "missing.so", "no such file"},
        {"a directory", dir.path(), "not a regular file"},
        {"a text file", dir / "notes.so", "not a loadable library"},
        {"a library without entry points", HOST_TEST_NOENTRY, "exports no GetType and InitDLL"},
        // Its dependency (the device-use module) exports an InitDLL: not its own.
        {"a library with GetType only", HOST_TEST_HALF, "exports no InitDLL"},
        {"a module whose DllMain refuses", HOST_TEST_REFUSING, "DllMain returned FALSE"},
        {"no name", "", "no file name given"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(HostLoadModule(c.path.c_str(), &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // An empty string is found in any text, so for the case with no name this check would
        // prove nothing.
        if (!c.path.empty()) {
            EXPECT_NE(error.find(c.path), std::string::npos) << c.what << ": " << error;
        }
    }
    // The error text is optional: without a place for it the call still returns null.
    EXPECT_EQ(HostLoadModule(nullptr), nullptr);
    // The lookup gives null only while the test module itself is not loaded, so this check comes
    // before the tests that load it.
    EXPECT_EQ(HostFindModule(kTestModuleType), nullptr) << "nothing refused was registered";
}

TEST(ModuleLoader, LoadsAModuleCallsDllMainAndCreatesItsChannels) {
    std::string error;
    const HostChannelModule* m = HostLoadModule(HOST_TEST_MODULE, &error);
    ASSERT_NE(m, nullptr) << error;
    // The module keeps what its DllMain was given in exported variables, and reading them shows
    // that DllMain ran with the attach reason and the library's own handle.
    EXPECT_EQ(*Symbol<int>(m, "g_dllMainReason"), DLL_PROCESS_ATTACH);
    EXPECT_EQ(*Symbol<void*>(m, "g_dllMainModule"), m->handle);
    EXPECT_STREQ(m->type.szTypeName, "TestModule");
    EXPECT_EQ(m->type.guidType, kTestModuleType);
    EXPECT_EQ(HostLoadModule(HOST_TEST_MODULE), m) << "a module is loaded once";
    EXPECT_EQ(HostFindModule(kTestModuleType), m);

    Zel_Channel* channel = HostCreateChannel(kTestModuleType, &error);
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_STREQ(channel->GetChannelName(), "made by the test module");
    delete channel;
}

// A channel sees its group and the project directory while it loads.
TEST(ModuleLoader, ModuleChannelsLoadInsideTheirGroup) {
    // The type must be registered before a group can create or load it; otherwise its record would
    // be left out of the project.
    ASSERT_NE(HostLoadModule(HOST_TEST_MODULE), nullptr);
    TempDir dir;
    {
        Zel_ChannelGroup group;
        ASSERT_NE(group.CreateChannel(kTestModuleType), nullptr) << group.GetLastError();
        ASSERT_TRUE(group.SaveProject((dir / "p.vpj").c_str()));
    }
    Zel_ChannelGroup group;
    ASSERT_TRUE(group.LoadProject((dir / "p.vpj").c_str())) << group.GetLastError();
    ASSERT_EQ(group.GetChannelCount(), 1);
    const HostChannelModule* m = HostFindModule(kTestModuleType);
    // The module notes the project path its channel saw while loading. It equals the folder of
    // p.vpj only if LoadProject sets the path before it loads the channels.
    EXPECT_EQ(std::string(Symbol<char>(m, "g_projectPathSeen")), dir.path());
}

TEST(ModuleLoader, HostModulesDescribeTheirTypes) {
    struct Case {
        const char* path;
        const char* name;
        GUID own;
    };
    const Case cases[] = {
        {HOST_DEVICEUSE_MODULE,
         "D3DDeviceUse",
         {0xAF4D1F4D, 0xA7A2, 0x4E82, {0x80, 0xAC, 0xF5, 0xA1, 0x6A, 0xBB, 0x6D, 0xE7}}},
        {HOST_TEXTURE_MODULE,
         "Texture",
         {0x0C00D568, 0xF72D, 0x498D, {0xA8, 0xDE, 0x08, 0x94, 0x85, 0x0C, 0x09, 0xA3}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const HostChannelModule* m = HostLoadModule(c.path, &error);
        ASSERT_NE(m, nullptr) << error;
        EXPECT_STREQ(m->type.szTypeName, c.name);
        EXPECT_EQ(m->type.guidType, c.own);
        EXPECT_EQ(m->type.guidBaseType, GUID_ZelChannelType);
        // HostGuidToString gives 38 characters; substr(1, 36) drops the two braces and leaves 32
        // digits and 4 hyphens, so the texture module's path must contain
        // 0C00D568-F72D-498D-A8DE-0894850C09A3.so.
        EXPECT_NE(std::string(c.path).find(HostGuidToString(c.own).substr(1, 36) + ".so"),
                  std::string::npos)
            << "the module file is named by its type";
        Zel_Channel* channel = HostCreateChannel(c.own, &error);
        ASSERT_NE(channel, nullptr) << error;
        EXPECT_EQ(channel->GetChannelType().guidType, c.own);
        delete channel;
    }
}

TEST(ModuleLoader, GuidTextRoundTrips) {
    const GUID g = {0x0C00D568, 0xF72D, 0x498D, {0xA8, 0xDE, 0x08, 0x94, 0x85, 0x0C, 0x09, 0xA3}};
    EXPECT_EQ(HostGuidToString(g), "{0C00D568-F72D-498D-A8DE-0894850C09A3}");
    GUID back;
    ASSERT_TRUE(HostGuidFromString("0c00d568-f72d-498d-a8de-0894850c09a3", &back));
    EXPECT_EQ(back, g);
    // The bad texts fail in different ways: empty, one digit short, no hyphens, and a letter that
    // is not hexadecimal. The third is padded to 36 characters, the right length, so counting
    // characters is not enough.
    for (const char* bad :
         {"", "{0C00D568-F72D-498D-A8DE-0894850C09A}", "0C00D568F72D498DA8DE0894850C09A3xxxx",
          "0C00D568-F72D-498D-A8DE-0894850C09AZ"})
        EXPECT_FALSE(HostGuidFromString(bad, &back)) << bad;
}

}  // namespace
