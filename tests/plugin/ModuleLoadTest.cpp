// The module as the host sees it: loaded through the host's module loader,
// its type descriptor and its channels, reached only through the entry points
// and the virtual table.
#include <gtest/gtest.h>

#include <Vantor.h>
#include <standin/host_standin.h>

#include <cstring>
#include <string>

#include "plugin/Bry_DX8_MediaTexture.h"

namespace {

const HostChannelModule* LoadModule() {
    std::string error;
    const HostChannelModule* module = HostLoadModule(MT_MODULE_PATH, &error);
    EXPECT_NE(module, nullptr) << error;
    return module;
}

class ModuleLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetDebugLogToStderr(false);
        module_ = LoadModule();
        ASSERT_NE(module_, nullptr);
    }
    const HostChannelModule* module_ = nullptr;
};

TEST_F(ModuleLoadTest, GetTypeWritesItsFieldsIntoOneRecord) {
    ChannelType* first = module_->GetType();
    ChannelType* second = module_->GetType();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    EXPECT_STREQ(first->szTypeName, "MediaTexture");
    EXPECT_TRUE(first->guidType == GUID_BryDX8MediaTextureType);
    GUID expectedOwn{};
    ASSERT_TRUE(HostGuidFromString("B275C9D3-292C-4D4B-AB19-6560A2C98554", &expectedOwn));
    EXPECT_TRUE(first->guidType == expectedOwn);
    // The base texture type, whose module carries the same identifier as name.
    EXPECT_TRUE(first->guidBaseType == GUID_BryDX8TextureType);
    EXPECT_EQ(HostGuidToString(first->guidBaseType), "{0C00D568-F72D-498D-A8DE-0894850C09A3}");
    EXPECT_EQ(first->iTypeFlags, 1);

    // Behind the terminator, and in both host-owned areas, the bytes keep what
    // the host's constructor put there.
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    EXPECT_EQ(bytes[12], 0);
    for (size_t i = 13; i < sizeof(first->szTypeName); ++i)
        EXPECT_EQ(bytes[i], CHANNELTYPE_FILL_BYTE) << "name byte " << i;
    for (unsigned char b : first->abHostData1) EXPECT_EQ(b, CHANNELTYPE_FILL_BYTE);
    for (unsigned char b : first->abHostData2) EXPECT_EQ(b, CHANNELTYPE_FILL_BYTE);

    // What the loader read at load is the same record.
    EXPECT_EQ(std::memcmp(&module_->type, first, sizeof(ChannelType)), 0);
    EXPECT_EQ(HostFindModule(GUID_BryDX8MediaTextureType), module_);
}

TEST_F(ModuleLoadTest, InitDLLChannelsAreIndependent) {
    Zel_Channel* a = module_->InitDLL();
    Zel_Channel* b = HostCreateChannel(GUID_BryDX8MediaTextureType);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    EXPECT_STREQ(a->GetChannelName(), "MediaTexture");
    EXPECT_TRUE(a->GetChannelType().guidType == GUID_BryDX8MediaTextureType);

    // Reached through the virtual table only, as another module would.
    auto* mediaA = static_cast<Bry_DX8_MediaTexture*>(a);
    auto* mediaB = static_cast<Bry_DX8_MediaTexture*>(b);
    mediaA->SetMediaType(Bry_DX8_MediaTexture::eMediaURL);
    mediaA->SetLoopingEnabled(false);
    mediaA->SetIncludeMediaFile(false);
    EXPECT_EQ(mediaB->GetMediaType(), Bry_DX8_MediaTexture::eMediaFile);
    EXPECT_TRUE(mediaB->GetIsLoopingEnabled());
    EXPECT_TRUE(mediaB->GetIsIncludeMediaFile());
    EXPECT_NE(mediaA->GetMediaURL(), mediaB->GetMediaURL());

    // Deleting one through the virtual destructor leaves the other working.
    delete a;
    EXPECT_STREQ(mediaB->GetMediaURL(), "http://");
    mediaB->SetPlaybackRate(2.0f);
    EXPECT_EQ(mediaB->GetPlaybackStatus(), Bry_DX8_MediaTexture::eStopped);
    EXPECT_EQ(mediaB->GetCaptureDeviceName(static_cast<ULONG>(mediaB->GetCaptureDevicesCount())),
              nullptr);
    delete b;
}

}  // namespace
