// Projects made to harm the machine that loads them. Each loads with a
// message, and nothing is written anywhere but inside the movie cache: no file
// outside it appears, changes or goes, and a link planted in the cache is
// replaced rather than written through.
#include "ProjectFixture.h"

#include <cstring>

namespace persistence_test {
namespace {

constexpr const char* kRefusedName = mt_text::kEmbeddedNameRefused;
constexpr const char* kDirectoryIgnored = mt_text::kEmbeddedDirectoryDropped;
constexpr const char* kPathTooLong = mt_text::kCachePathTooLong;

struct HostileCase {
    const char* label;
    Bytes nameBlock;          // the "MTFN" block
    const char* message;      // the message loading gives
    const char* extractedAs;  // the cache file written, or null for none
};
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.label; }

Bytes Name(const std::string& text) { return TextBytes(text + std::string(1, '\0')); }

class HostileNameTest : public ProjectTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNameTest, LoadsWithAMessageAndWritesOnlyInTheCache) {
    const HostileCase& c = GetParam();
    const Bytes payload = Pattern(5000);
    std::vector<RawTag> tags = SettingsTags("unused");
    tags[0].blocks = {c.nameBlock};
    tags.push_back({"MTMF", {payload}});
    const fs::path file = project_ / "hostile.vntp";
    WriteRawProject(file, {tags});
    const auto before = OutsideTheCache();

    Zel_ChannelGroup group;
    group.SetProjectPath(project_.c_str());
    auto* channel = new ChannelProbe;
    group.AddChannel(channel);
    // The project's current directory is the cache's neighbour, so that a
    // relative write would land outside it.
    EXPECT_TRUE(LoadOne(*channel, file, &group));

    const std::vector<std::string> texts = DebugTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.message);
    EXPECT_EQ(OutsideTheCache(), before) << "nothing outside the cache changed";
    if (c.extractedAs) {
        EXPECT_EQ(CacheEntries(), std::vector<std::string>{c.extractedAs});
        EXPECT_TRUE(ReadFile(Movies() / c.extractedAs) == payload);
    } else {
        EXPECT_TRUE(CacheEntries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(
        // Directories are dropped: only the last component names the file.
        HostileCase{"parent_traversal", Name("../../x"), kDirectoryIgnored, "x"},
        HostileCase{"absolute", Name("/etc/x"), kDirectoryIgnored, "x"},
        HostileCase{"nested", Name("a/b"), kDirectoryIgnored, "b"},
        HostileCase{"backslashes", Name("..\\..\\windows\\x"), kDirectoryIgnored, "x"},
        // Names that cannot name a file in the cache are refused.
        HostileCase{"dot_dot", Name(".."), kRefusedName, nullptr},
        HostileCase{"dot", Name("."), kRefusedName, nullptr},
        HostileCase{"ends_in_separator", Name("movies/"), kRefusedName, nullptr},
        HostileCase{"traversal_to_dot_dot", Name("x/.."), kRefusedName, nullptr},
        HostileCase{"empty", Name(""), kRefusedName, nullptr},
        HostileCase{"control_character", Name("clip\x01.mkv"), kRefusedName, nullptr},
        HostileCase{"line_break", Name("clip\n.mkv"), kRefusedName, nullptr},
        HostileCase{"nul_before_the_end", TextBytes(std::string("ok.mkv\0../../x", 14)),
                    kRefusedName, nullptr},
        // A name longer than its field would be cut into another name.
        HostileCase{"oversized_name_block", Bytes(600, 'A'), kRefusedName, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

class HostileProjectTest : public ProjectTest {
protected:
    // A project embedding `payload` as "clip.bin", written by the real channel.
    fs::path SavedProject(const Bytes& payload) {
        WriteFile(media_ / "clip.bin", payload);
        ChannelProbe channel;
        std::strcpy(channel.GetFileName(), (media_ / "clip.bin").c_str());
        std::strcpy(channel.GetTruncatedFileName(), "clip.bin");
        const fs::path file = project_ / "p.vntp";
        EXPECT_TRUE(SaveOne(channel, file));
        fs::remove(media_ / "clip.bin");
        return file;
    }
};

// A link at the cache path, or at the name the file is first written under,
// is replaced by the extracted file; its target is untouched.
TEST_F(HostileProjectTest, LinksPlantedInTheCacheAreReplacedNotFollowed) {
    const fs::path file = SavedProject(Pattern(70000));
    for (const fs::path& planted : {Movies() / "clip.bin", Unpacking() / "clip.bin"}) {
        SCOPED_TRACE(planted);
        fs::remove_all(base_ / "cache");
        fs::create_directories(Movies());
        fs::create_directories(Unpacking());
        const auto before = OutsideTheCache();
        fs::create_symlink(outside_ / "victim", planted);
        ChannelProbe channel;
        EXPECT_TRUE(LoadOne(channel, file));
        EXPECT_EQ(OutsideTheCache(), before);
        EXPECT_EQ(ReadFile(outside_ / "victim"), TextBytes("untouched"));
        EXPECT_FALSE(fs::is_symlink(Movies() / "clip.bin"));
        EXPECT_TRUE(ReadFile(Movies() / "clip.bin") == Pattern(70000));
        EXPECT_EQ(CacheEntries(), std::vector<std::string>{"clip.bin"});
    }
}

// A cache path that would not fit 260 bytes is refused, never cut.
TEST_F(HostileProjectTest, CachePathTooLongIsRefused) {
    const fs::path file = SavedProject(Pattern(100));
    // base + "/cache/movies/clip.bin" is 22 characters more than the base.
    fs::path longBase = base_;
    while (longBase.string().size() < 259 - 22 + 1) longBase /= "b";
    HostSetBasePath(longBase.c_str());
    ChannelProbe channel;
    EXPECT_TRUE(LoadOne(channel, file));
    EXPECT_EQ(DebugTexts().at(0), kPathTooLong);
    EXPECT_FALSE(fs::exists(longBase / "cache"));

    // One character shorter fits exactly: 259 characters and the NUL.
    fs::path fitting = longBase.parent_path();
    while (fitting.string().size() < 259 - 22) fitting += "c";
    ASSERT_EQ((fitting / "cache/movies/clip.bin").string().size(), 259u);
    HostSetBasePath(fitting.c_str());
    HostClearDebugMessages();
    ChannelProbe fits;
    EXPECT_TRUE(LoadOne(fits, file));
    EXPECT_TRUE(ReadFile(fitting / "cache/movies/clip.bin") == Pattern(100));
}

// Sizes in the file that do not match its length: the loader refuses the
// whole project with a message before any channel reads a byte, and no buffer
// is ever sized from them.
TEST_F(HostileProjectTest, BlockSizesPastTheEndRefuseTheProject) {
    const fs::path file = SavedProject(Pattern(4000));
    const Bytes good = ReadFile(file);
    // The MTMF block's size field sits 4 bytes before its 4000 bytes of data.
    const size_t sizeField = good.size() - 4000 - 4;
    ASSERT_EQ(Bytes(good.begin() + sizeField, good.begin() + sizeField + 4), U32(4000));

    struct Damage {
        const char* label;
        std::function<Bytes(Bytes)> apply;
    };
    const Damage damages[] = {
        {"size_past_the_end",
         [&](Bytes b) {
             auto s = U32(0x7FFFFFF0u);
             std::copy(s.begin(), s.end(), b.begin() + sizeField);
             return b;
         }},
        {"truncated_block",
         [&](Bytes b) {
             b.erase(b.end() - 1000, b.end());
             return b;
         }},
        {"hundred_bytes_claiming_gigabytes",
         [&](Bytes b) {
             b.erase(b.begin() + 100, b.end());
             auto s = U32(0xFFFFFFF0u);
             std::copy(s.begin(), s.end(), b.begin() + 20);  // the record's body size
             return b;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.label);
        const fs::path damaged = project_ / (std::string(d.label) + ".vntp");
        WriteFile(damaged, d.apply(good));
        const auto before = OutsideTheCache();
        Zel_ChannelGroup group;
        EXPECT_FALSE(group.LoadProject(damaged.c_str()));
        EXPECT_NE(std::string(group.GetLastError()).find("runs past the end"), std::string::npos)
            << group.GetLastError();
        EXPECT_EQ(OutsideTheCache(), before);
        EXPECT_FALSE(fs::exists(base_ / "cache"));
    }
}

}  // namespace
}  // namespace persistence_test
