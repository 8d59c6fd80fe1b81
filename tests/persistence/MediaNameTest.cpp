// Media names between systems of either narrow encoding: a name saved as
// UTF-8 (Linux) or in the ANSI code page (Windows, 1252) reaches this system
// in its own encoding, by path and embedded, and the movie cache never gets
// a file whose name this system cannot spell. The system's ANSI code page is
// chosen per case (the stand-in's UTF-8, or 1252 as on a Western Windows).
#include <standin/com_standin.h>

#include "ProjectFixture.h"

namespace persistence_test {
namespace {

class MediaNameTest : public ProjectTest {
protected:
    void TearDown() override {
        StandInSetAnsiCodePage(CP_UTF8);
        ProjectTest::TearDown();
    }
    // A project with one file channel named `stored`, embedding `bytes`
    // unless they are empty.
    void WriteProject(const fs::path& file, const std::string& stored, const Bytes& bytes) {
        std::vector<RawTag> tags = SettingsTags(stored);
        if (bytes.empty()) {
            FindRaw(tags, "MTEX").blocks = {{0}};
        } else {
            tags.push_back({"MTMF", {bytes}});
        }
        WriteRawProject(file, {tags});
    }
    static RawTag& FindRaw(std::vector<RawTag>& tags, const std::string& name) {
        for (RawTag& t : tags)
            if (t.name == name) return t;
        return tags.front();
    }
};

const char kUtf8E[] = "clip \xC3\xA9.bin";            // "clip é.bin" in UTF-8
const char k1252E[] = "clip \xE9.bin";                // the same in 1252
const char kUtf8Cyrillic[] = "\xD0\xBA\xD0\xBB.bin";  // two Cyrillic letters: none in 1252

TEST_F(MediaNameTest, AnEmbeddedNameBecomesThisSystemsOwn) {
    struct Case {
        UINT acp;
        const char* stored;
        const char* cached;  // null: a substitute name
    } cases[] = {
        {CP_UTF8, kUtf8E, kUtf8E},
        {CP_UTF8, k1252E, kUtf8E},
        {1252, kUtf8E, k1252E},
        {1252, k1252E, k1252E},
        {CP_UTF8, kUtf8Cyrillic, kUtf8Cyrillic},
        {1252, kUtf8Cyrillic, nullptr},
        {1252, "plain.bin", "plain.bin"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("case ") + std::to_string(n) + ", page " + std::to_string(c.acp));
        std::error_code ignored;
        fs::remove_all(Movies(), ignored);
        const fs::path file = root_ / ("p" + std::to_string(n++) + ".vntp");
        WriteProject(file, c.stored, Pattern(300));
        ASSERT_NE(StandInSetAnsiCodePage(c.acp), 0u);
        ChannelProbe channel;
        EXPECT_TRUE(LoadOne(channel, file));
        StandInSetAnsiCodePage(CP_UTF8);
        const std::vector<std::string> entries = CacheEntries();
        ASSERT_EQ(entries.size(), 1u);
        if (c.cached) {
            EXPECT_EQ(entries[0], c.cached);
        } else {
            EXPECT_EQ(entries[0].rfind("media-", 0), 0u) << entries[0];
            EXPECT_EQ(entries[0].size(), std::string("media-01234567.bin").size()) << entries[0];
            EXPECT_EQ(entries[0].substr(entries[0].size() - 4), ".bin");
        }
        EXPECT_TRUE(ReadFile(Movies() / entries[0]) == Pattern(300));
        EXPECT_EQ(fs::path(channel.fileNameField()), Movies() / entries[0]);
    }
}

// By path: the name, converted, finds the file beside the project; saved
// again it is written in this system's encoding.
TEST_F(MediaNameTest, ANameByPathFindsTheFileAndIsSavedInThisSystemsEncoding) {
    WriteFile(project_ / kUtf8E, Pattern(10));
    const fs::path file = project_ / "p.vntp";
    WriteProject(file, k1252E, {});
    Zel_ChannelGroup group;
    group.SetProjectPath(project_.c_str());
    auto* channel = new ChannelProbe;
    group.AddChannel(channel);
    EXPECT_TRUE(LoadOne(*channel, file, &group));
    EXPECT_TRUE(fs::equivalent(channel->fileNameField(), project_ / kUtf8E))
        << channel->fileNameField();
    const fs::path again = project_ / "again.vntp";
    SaveOne(*channel, again);
    EXPECT_EQ(BlockText(FindTag(ReadRecord(again), "MTFN")->blocks[0]), kUtf8E);
}

// A name this system cannot spell stays as it was read: saved again, the
// project still names the file for the system that can.
TEST_F(MediaNameTest, ANameThisSystemCannotSpellIsKeptAsRead) {
    const fs::path file = project_ / "p.vntp";
    WriteProject(file, kUtf8Cyrillic, {});
    StandInSetAnsiCodePage(1252);
    Zel_ChannelGroup group;
    group.SetProjectPath(project_.c_str());
    auto* channel = new ChannelProbe;
    group.AddChannel(channel);
    LoadOne(*channel, file, &group);
    const fs::path again = project_ / "again.vntp";
    SaveOne(*channel, again);
    StandInSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(BlockText(FindTag(ReadRecord(again), "MTFN")->blocks[0]), kUtf8Cyrillic);
}

}  // namespace
}  // namespace persistence_test
