// Channels, groups, the host context and the debug-message recorder.
#include <Bry_DX8_D3DDeviceUse.h>
#include <Vantor.h>
#include <standin/host_standin.h>

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using hosttest::TempDir;

namespace {

// How another module reads a value child: by the base type in its record and
// the first virtual operation after Zel_Channel's 15. In the Itanium layout the
// virtual destructor takes two slots, so the 15 operations fill slots 0..15.
float ValueThroughVirtualTable(Zel_Channel* channel) {
    using ValueFn = float (*)(Zel_Channel*);
    void** table = *reinterpret_cast<void***>(channel);
    // Slot 16 comes right after slots 0..15, and the channel goes in as the explicit first
    // argument because a member function receives its this pointer there. The caller must have
    // checked the base type first: a channel without this extra operation has nothing of that kind
    // in slot 16.
    return reinterpret_cast<ValueFn>(table[16])(channel);
}

TEST(FloatValueChannel, IsFoundThroughAChildLookup) {
    Zel_Channel parent;
    Zel_FloatValueChannel value(0.75f);
    Zel_Channel other;
    parent.AddChild(&other);
    parent.AddChild(&value);

    // Two children make 0 and 1 the valid indices; one past the end and a negative index give null
    // instead of reading outside the list.
    EXPECT_EQ(parent.GetChild(2), nullptr);
    EXPECT_EQ(parent.GetChild(-1), nullptr);
    ASSERT_EQ(parent.GetChild(1), &value);
    Zel_Channel* child = parent.GetChild(1);
    EXPECT_EQ(child->GetChannelType().guidBaseType, GUID_ZelFloatValueType);
    EXPECT_NE(parent.GetChild(0)->GetChannelType().guidBaseType, GUID_ZelFloatValueType);
    EXPECT_FLOAT_EQ(ValueThroughVirtualTable(child), 0.75f);
    value.SetValue(-2.5f);
    EXPECT_FLOAT_EQ(static_cast<Zel_FloatValueChannel*>(child)->GetValue(), -2.5f);
}

TEST(FloatValueChannel, IsCreatedByTypeAndKeepsItsValueInAProject) {
    TempDir dir;
    {
        // The inner scope destroys this group before the second one loads, so 3.25 can reach the
        // second group by way of the file alone.
        Zel_ChannelGroup group;
        auto* value =
            static_cast<Zel_FloatValueChannel*>(group.CreateChannel(GUID_ZelFloatValueChannelType));
        ASSERT_NE(value, nullptr);
        value->SetValue(3.25f);
        ASSERT_TRUE(group.SaveProject((dir / "v.vpj").c_str())) << group.GetLastError();
    }
    Zel_ChannelGroup group;
    ASSERT_TRUE(group.LoadProject((dir / "v.vpj").c_str())) << group.GetLastError();
    ASSERT_EQ(group.GetChannelCount(), 1);
    // The loaded channel is read through slot 16 rather than by a cast, so the load must have
    // built the real value type; a plain channel would not do.
    EXPECT_FLOAT_EQ(ValueThroughVirtualTable(group.GetChannel(0)), 3.25f);
}

// --- Groups -------------------------------------------------------------------

TEST(ChannelGroup, ProjectRoundTripSetsTheProjectDirectory) {
    TempDir dir;
    std::filesystem::create_directories(dir / "projects");
    {
        Zel_ChannelGroup group;
        // A group that was neither saved nor loaded has a null path, not an empty one, so it must
        // be tested before making a string of it.
        EXPECT_EQ(group.GetProjectPath(), nullptr);
        Zel_Channel* a = group.CreateChannel(GUID_ZelChannelType);
        a->SetChannelName("alpha");
        a->SetChildCreationCount(2);
        group.CreateChannel(GUID_ZelFloatValueChannelType)->SetChannelName("beta");
        ASSERT_TRUE(group.SaveProject((dir / "projects/p.vpj").c_str())) << group.GetLastError();
        EXPECT_EQ(std::string(group.GetProjectPath()), dir / "projects");
    }
    Zel_ChannelGroup group;
    // The same file is named with backslashes here, and the path must still come out with forward
    // slashes, equal to what the save gave.
    ASSERT_TRUE(group.LoadProject((dir.path() + "\\projects\\p.vpj").c_str()))
        << group.GetLastError();
    EXPECT_EQ(std::string(group.GetProjectPath()), dir / "projects");
    ASSERT_EQ(group.GetChannelCount(), 2);
    EXPECT_STREQ(group.GetChannel(0)->GetChannelName(), "alpha");
    EXPECT_EQ(group.GetChannel(0)->GetChildCreationCount(), 2);
    EXPECT_EQ(group.GetChannel(0)->GetChannelGroup(), &group);
    EXPECT_STREQ(group.GetChannel(1)->GetChannelName(), "beta");
    EXPECT_EQ(group.GetChannel(1)->GetChannelType().guidType, GUID_ZelFloatValueChannelType);
}

TEST(ChannelGroup, RecordsOfUnknownTypesAreLeftOutAndReported) {
    TempDir dir;
    // {11111111-2222-3333-4444-555555555555}: no module provides it.
    const GUID unknown = {
        0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    // The file is written record by record because a group cannot create a channel of an unknown
    // type. Both records get the same body, so the loader has to get past the first body to find
    // the second record.
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile((dir / "p.vpj").c_str(), true));
    Zel_Channel known;
    known.SetChannelName("known");
    saver.BeginChannelRecord(unknown);
    known.SaveChannel(saver);
    saver.BeginChannelRecord(GUID_ZelChannelType);
    known.SaveChannel(saver);
    ASSERT_TRUE(saver.CloseSaveFile());

    // Messages left by earlier tests would spoil the count of one below.
    HostClearDebugMessages();
    Zel_ChannelGroup group;
    ASSERT_TRUE(group.LoadProject((dir / "p.vpj").c_str()));
    ASSERT_EQ(group.GetChannelCount(), 1);
    EXPECT_STREQ(group.GetChannel(0)->GetChannelName(), "known");
    auto messages = HostDebugMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("{11111111-2222-3333-4444-555555555555}"), std::string::npos)
        << messages[0].text;
}

// A channel that goes away takes the links to it with it.
TEST(ChannelGroup, DeletedChannelsDisappearFromTheirParents) {
    Zel_ChannelGroup group;
    Zel_Channel* parent = group.CreateChannel(GUID_ZelChannelType);
    Zel_Channel* child = group.CreateChannel(GUID_ZelFloatValueChannelType);
    Zel_Channel* stays = group.CreateChannel(GUID_ZelChannelType);
    parent->AddChild(child);
    parent->AddChild(stays);
    // This second link to child makes three links to two channels, which is why the dependency
    // list holds 2 items and the deletion below must clear two links.
    parent->AddChild(child);

    Zel_List deps;
    parent->DoDependencyInit(&deps);
    EXPECT_EQ(deps.GetItemCount(), 2) << "each dependency once";

    delete child;  // not through the group: the channel leaves it on its own
    // The group goes from 3 channels to 2, so it will not delete child again when it is destroyed
    // itself.
    EXPECT_EQ(group.GetChannelCount(), 2);
    ASSERT_EQ(parent->GetChildCount(), 1);
    EXPECT_EQ(parent->GetChild(0), stays);

    Zel_Channel outsider;
    group.AddChannel(&outsider);
    EXPECT_EQ(outsider.GetChannelGroup(), &group);
    // The outsider lives on the stack, so the group must give it up instead of deleting it.
    // Removal clears the channel's group pointer, and a second removal returns false because it is
    // no longer a member.
    EXPECT_TRUE(group.RemoveChannel(&outsider));  // ownership back to the test
    EXPECT_EQ(outsider.GetChannelGroup(), nullptr);
    EXPECT_FALSE(group.RemoveChannel(&outsider));
}

TEST(ChannelGroup, CreatingAnUnknownTypeFails) {
    Zel_ChannelGroup group;
    const GUID unknown = {0x99, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(group.CreateChannel(unknown), nullptr);
    EXPECT_NE(std::string(group.GetLastError()).find("no loaded module"), std::string::npos);
    EXPECT_EQ(group.GetChannelCount(), 0);
}

TEST(Channel, CopyKeepsSettingsButNotTheGroup) {
    Zel_ChannelGroup group;
    Zel_Channel* original = group.CreateChannel(GUID_ZelChannelType);
    // Locals go in reverse order, so child is destroyed while original still lives in the group;
    // child then takes its link out of original.
    Zel_Channel child;
    original->SetChannelName("orig");
    original->SetChildCreationCount(4);
    original->AddChild(&child);
    Zel_Channel copy(*original);
    EXPECT_STREQ(copy.GetChannelName(), "orig");
    EXPECT_EQ(copy.GetChildCreationCount(), 4);
    EXPECT_EQ(copy.GetChild(0), &child);
    EXPECT_EQ(copy.GetChannelGroup(), nullptr);
    EXPECT_EQ(group.GetChannelCount(), 1);

    std::string longName(300, 'x');
    copy.SetChannelName(longName.c_str());
    // Of 300 characters the first 127 are kept and the rest is dropped.
    EXPECT_EQ(std::string(copy.GetChannelName()), std::string(127, 'x'));
    copy.SetChannelName(nullptr);
    EXPECT_STREQ(copy.GetChannelName(), "");
}

TEST(Channel, TimeStampsIncrease) {
    Zel_Channel a;
    EXPECT_EQ(a.GetTimeStamp(), 0u);
    a.SetTimeStamp();
    ULONG first = a.GetTimeStamp();
    a.CallChannel();
    // The second stamp must be strictly greater although almost no time passes between the calls,
    // so a clock that can read the same twice would not be enough.
    EXPECT_GT(a.GetTimeStamp(), first);
}

// --- Host context ---------------------------------------------------------------

TEST(HostContext, ChannelsTakeTheCurrentContextAndTheDeviceFromIt) {
    Zel_HostContext* standard = Zel_HostContext::GetCurrent();
    ASSERT_NE(standard, nullptr);
    Bry_DX8_D3DDeviceUse before;
    EXPECT_EQ(before.GetHostContext(), standard);

    Zel_HostContext mine;
    EXPECT_EQ(Zel_HostContext::SetCurrent(&mine), standard);
    Bry_DX8_D3DDeviceUse after;
    EXPECT_EQ(after.GetHostContext(), &mine);
    EXPECT_EQ(before.GetHostContext(), standard) << "existing channels keep theirs";

    // The device is only handed on, never used here, so any address will do.
    auto* device = reinterpret_cast<IDirect3DDevice9*>(&mine);
    EXPECT_EQ(after.GetDirect3dDevice(), nullptr);
    // This sets the device of the current context, which is mine here. The channel called after
    // was built earlier and still sees the new device, so it asks its context at the time of the
    // call instead of keeping a copy.
    HostSetDirect3dDevice(device);
    EXPECT_EQ(after.GetDirect3dDevice(), device);
    EXPECT_EQ(before.GetDirect3dDevice(), nullptr) << "another context, another device";
    HostSetDirect3dDevice(nullptr);
    EXPECT_EQ(after.GetDirect3dDevice(), nullptr);

    // Null brings the standard context back. This must happen before mine goes out of scope, or
    // the current context would point at a destroyed object.
    Zel_HostContext::SetCurrent(nullptr);
    EXPECT_EQ(Zel_HostContext::GetCurrent(), standard);
}

TEST(HostContext, BasePathDefaultsToTheUserDataDirectoryAndIsCreated) {
    TempDir dir;
    std::string xdg = dir / "data";
    ASSERT_EQ(setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    Zel_HostContext context;
    EXPECT_EQ(std::string(context.GetBasePath()), xdg + "/vantor");
    EXPECT_TRUE(std::filesystem::is_directory(xdg + "/vantor"));

    context.SetBasePath((dir.path() + "\\custom\\base\\\\").c_str());
    EXPECT_EQ(std::string(context.GetBasePath()), dir / "custom/base") << "no trailing separator";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "custom/base"));
    // Null returns to the default, which still depends on the variable, so it is unset after this
    // check.
    context.SetBasePath(nullptr);
    EXPECT_EQ(std::string(context.GetBasePath()), xdg + "/vantor");
    unsetenv("XDG_DATA_HOME");
}

TEST(DebugMessages, RecorderKeepsEveryCallInOrder) {
    HostSetDebugLogToStderr(false);
    HostClearDebugMessages();
    Zel_HostContext* context = Zel_HostContext::GetCurrent();
    context->DebugMessage("Error loading texture");
    context->DebugMessage("GetSelectedCaptureDeviceIndex", -1);
    // A number of 0 is still a number, so has_number has to tell this call from one without a
    // number.
    context->DebugMessage2("Invalid media texture set", 0);
    context->DebugMessage("two\nlines");
    context->DebugMessage(nullptr);
    // The setting outlasts this test, and the next one needs the stderr output.
    HostSetDebugLogToStderr(true);

    auto m = HostDebugMessages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].source, "DebugMessage");
    EXPECT_EQ(m[0].text, "Error loading texture");
    EXPECT_FALSE(m[0].has_number);
    EXPECT_EQ(m[1].text, "GetSelectedCaptureDeviceIndex");
    EXPECT_TRUE(m[1].has_number);
    EXPECT_EQ(m[1].number, -1);
    EXPECT_EQ(m[2].source, "DebugMessage2");
    EXPECT_TRUE(m[2].has_number);
    EXPECT_EQ(m[2].number, 0);
    EXPECT_EQ(m[3].text, "two\nlines") << "the recorder keeps the text as given";
    EXPECT_EQ(m[4].text, "");

    HostClearDebugMessages();
    EXPECT_TRUE(HostDebugMessages().empty());
}

TEST(DebugMessages, LogLineGoesToStderrWithAPrefix) {
    ::testing::internal::CaptureStderr();
    // The log line turns the newline into a space and puts the number after the text, so one
    // message stays on one line.
    Zel_HostContext::GetCurrent()->DebugMessage("Failed\nupdating", 3);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vantor DebugMessage: Failed updating 3\n");
}

}  // namespace
