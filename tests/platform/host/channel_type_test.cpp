// The ChannelType record is shared with modules built elsewhere: its layout
// and the defaults its constructor leaves are part of the contract.
#include <Vantor.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

static_assert(offsetof(ChannelType, szTypeName) == 0);
static_assert(offsetof(ChannelType, guidType) == 80);
static_assert(offsetof(ChannelType, guidBaseType) == 96);
static_assert(offsetof(ChannelType, abHostData1) == 112);
static_assert(offsetof(ChannelType, iTypeFlags) == 120);
static_assert(offsetof(ChannelType, abHostData2) == 124);
static_assert(sizeof(ChannelType) == 132);
static_assert(alignof(ChannelType) == 4);
static_assert(sizeof(ChannelType::iTypeFlags) == 4);

TEST(ChannelType, LayoutAtRunTime) {
    ChannelType t;
    const char* base = reinterpret_cast<const char*>(&t);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.szTypeName) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.guidType) - base, 80);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.guidBaseType) - base, 96);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.abHostData1) - base, 112);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.iTypeFlags) - base, 120);
    EXPECT_EQ(reinterpret_cast<const char*>(&t.abHostData2) - base, 124);
    EXPECT_EQ(sizeof t, 132u);
}

// A writer that sets only its own fields must leave the pattern behind the
// name and in the host-owned areas; the record copies by value unchanged.
TEST(ChannelType, DefaultsShowWhatAWriterLeftAlone) {
    ChannelType t;
    EXPECT_EQ(t.szTypeName[0], '\0');
    for (size_t i = 1; i < sizeof t.szTypeName; ++i)
        ASSERT_EQ(static_cast<unsigned char>(t.szTypeName[i]), CHANNELTYPE_FILL_BYTE) << i;
    for (unsigned char b : t.abHostData1) EXPECT_EQ(b, CHANNELTYPE_FILL_BYTE);
    for (unsigned char b : t.abHostData2) EXPECT_EQ(b, CHANNELTYPE_FILL_BYTE);
    EXPECT_EQ(t.guidType, GUID_NULL);
    EXPECT_EQ(t.guidBaseType, GUID_NULL);
    EXPECT_EQ(t.iTypeFlags, 0);

    std::memcpy(t.szTypeName, "MediaTexture", 13);
    ChannelType copy = t;
    EXPECT_STREQ(copy.szTypeName, "MediaTexture");
    EXPECT_EQ(static_cast<unsigned char>(copy.szTypeName[13]), CHANNELTYPE_FILL_BYTE);
    EXPECT_EQ(std::memcmp(&copy, &t, sizeof t), 0);
}

TEST(ChannelType, BuiltInTypesNameTheirIdentifiers) {
    Zel_Channel plain;
    ChannelType p = plain.GetChannelType();
    EXPECT_STREQ(p.szTypeName, "Channel");
    EXPECT_EQ(p.guidType, GUID_ZelChannelType);

    Zel_FloatValueChannel value;
    ChannelType v = value.GetChannelType();
    EXPECT_EQ(v.guidType, GUID_ZelFloatValueChannelType);
    EXPECT_EQ(v.guidBaseType, GUID_ZelFloatValueType);
}
