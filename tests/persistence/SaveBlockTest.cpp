// The media texture channel's block: its exact bytes, which name it stores,
// which values come from where, the round trip of every setting, and what
// loading makes of blocks that are missing, short or too long.
#include "ProjectFixture.h"

#include <cmath>
#include <cstring>

namespace persistence_test {
namespace {

class SaveBlockTest : public ProjectTest {};

// A fresh channel given every setting without opening media: its project file
// is the reference, byte for byte (tests/data/make-mediatexture-block.py says
// how that was put together). The URL clears the include flag.
TEST_F(SaveBlockTest, SavedBlockMatchesTheReferenceBytes) {
    ChannelProbe channel;
    channel.SetMediaType(Bry_DX8_MediaTexture::eMediaURL);
    std::strcpy(channel.GetMediaURL(), "http://127.0.0.1:8080/clip.mkv");
    std::strcpy(channel.GetTruncatedFileName(), "clip.mkv");
    channel.SetPlayLoad(false);
    channel.SetLoopingEnabled(false);
    channel.SetStartPosition(250.0f);
    channel.SetEndPosition(1750.0f);
    channel.SelectCaptureDeviceByIndex(2);
    channel.SetPlaybackRate(1.5f);
    ASSERT_TRUE(channel.GetIsIncludeMediaFile());
    // Stale bytes after the URL's NUL must not reach the file.
    std::memset(channel.GetMediaURL() + 40, 'x', 100);

    const fs::path file = root_ / "url.vntp";
    EXPECT_TRUE(SaveOne(channel, file));
    EXPECT_FALSE(channel.GetIsIncludeMediaFile()) << "a URL is never embedded";
    const Bytes reference = ReadFile(fs::path(MT_TEST_DATA_DIR) / "mediatexture-url-block.vntp");
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ReadFile(file), reference);
}

// Which name "MTFN" holds, and when "MTMF" follows.
struct NameCase {
    const char* label;
    Bry_DX8_MediaTexture::eMediaType kind;
    bool include;
    enum { kNoGroup, kGroupWithoutDirectory, kGroupWithDirectory, kDeepGroup } group;
    const char* fileName;  // "$P" is the project directory, "$R" the scratch root
                           // and "$L" a directory name of 191 characters
    const char* expectedName;
    bool expectMediaFile;  // an "MTMF" tag
    bool expectSaved;
};
std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.label; }

const std::string kLongDirectory(191, 'd');

class SavedNameTest : public SaveBlockTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SavedNameTest, StoresTheNameTheRulesGive) {
    const NameCase& c = GetParam();
    Zel_ChannelGroup group;
    if (c.group == NameCase::kGroupWithDirectory) group.SetProjectPath(project_.c_str());
    std::string deep = root_.string();
    for (int i = 0; i < 20; ++i) deep += "/q";
    if (c.group == NameCase::kDeepGroup) group.SetProjectPath(deep.c_str());
    auto* channel = new ChannelProbe;
    if (c.group != NameCase::kNoGroup) group.AddChannel(channel);
    std::string fileName = c.fileName;
    if (size_t at = fileName.find("$P"); at != std::string::npos)
        fileName.replace(at, 2, project_.string());
    if (size_t at = fileName.find("$R"); at != std::string::npos)
        fileName.replace(at, 2, root_.string());
    if (size_t at = fileName.find("$L"); at != std::string::npos)
        fileName.replace(at, 2, kLongDirectory);
    ASSERT_LT(fileName.size(), 260u);
    std::strcpy(channel->GetFileName(), fileName.c_str());
    const char* last = std::strrchr(fileName.c_str(), '/');
    std::strcpy(channel->GetTruncatedFileName(), last ? last + 1 : fileName.c_str());
    channel->SetMediaType(c.kind);
    channel->SetIncludeMediaFile(c.include);

    const fs::path file = root_ / "p.vntp";
    EXPECT_EQ(SaveOne(*channel, file), c.expectSaved);
    const SavedRecord record = ReadRecord(file);
    ASSERT_EQ(record.size(), c.expectMediaFile ? 10u : 9u);
    const SavedTag* name = FindTag(record, "MTFN");
    ASSERT_TRUE(name);
    ASSERT_EQ(name->blocks[0].size(), 259u);
    EXPECT_EQ(BlockText(name->blocks[0]), c.expectedName);
    const size_t length = BlockText(name->blocks[0]).size();
    for (size_t i = length; i < 259; ++i) ASSERT_EQ(name->blocks[0][i], 0) << "zeros after the NUL";
    EXPECT_EQ(FindTag(record, "MTEX")->blocks[0], Bytes{uint8_t(channel->GetIsIncludeMediaFile())});
    if (c.expectMediaFile) {
        EXPECT_EQ(FindTag(record, "MTMF")->blocks[0].size(), 0u);
    }
    if (c.group == NameCase::kNoGroup) delete channel;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SavedNameTest,
    ::testing::Values(
        // Not embedded, a project directory: the path relative to it.
        NameCase{"relative_to_project", Bry_DX8_MediaTexture::eMediaFile, false,
                 NameCase::kGroupWithDirectory, "$P/media/a.mkv", "media/a.mkv", false, true},
        // A relative name too long for the 259-byte block: the bare name.
        // (the project lies 20 levels below the scratch root, the file in a
        // long directory beside it: 259 characters relative, some 220 absolute).
        NameCase{"relative_too_long", Bry_DX8_MediaTexture::eMediaFile, false, NameCase::kDeepGroup,
                 "$R/m/$L/a.mkv", "a.mkv", false, true},
        // No group, or a group without a directory: the bare name.
        NameCase{"no_group", Bry_DX8_MediaTexture::eMediaFile, false, NameCase::kNoGroup,
                 "/m/a.mkv", "a.mkv", false, true},
        NameCase{"group_without_directory", Bry_DX8_MediaTexture::eMediaFile, false,
                 NameCase::kGroupWithoutDirectory, "/m/a.mkv", "a.mkv", false, true},
        // Embedding: the bare name and "MTMF"; this file does not exist, so
        // the block is empty and the save fails.
        NameCase{"embedded_missing_file", Bry_DX8_MediaTexture::eMediaFile, true,
                 NameCase::kGroupWithDirectory, "$P/missing.mkv", "missing.mkv", true, false},
        NameCase{"embedded_no_name", Bry_DX8_MediaTexture::eMediaFile, true, NameCase::kNoGroup, "",
                 "", true, false},
        // URL and capture channels never embed; the URL clears its flag.
        NameCase{"url_with_include", Bry_DX8_MediaTexture::eMediaURL, true,
                 NameCase::kGroupWithDirectory, "$P/a.mkv", "a.mkv", false, true},
        NameCase{"capture_with_include", Bry_DX8_MediaTexture::eMediaCapture, true,
                 NameCase::kNoGroup, "/m/a.mkv", "a.mkv", false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Every saved setting of a channel whose media opened comes back, and the
// loaded channel opens its media again (found through the project directory).
TEST_F(SaveBlockTest, EverySettingSurvivesSaveAndLoad) {
    const std::string clip = RequireClip("persist-roundtrip.mkv");
    ASSERT_FALSE(clip.empty());
    fs::copy_file(clip, media_ / "clip.mkv");
    Zel_ChannelGroup saved;
    saved.SetProjectPath(project_.c_str());
    auto* channel = new ChannelProbe;
    saved.AddChannel(channel);
    channel->SetIncludeMediaFile(false);
    channel->SetPlayLoad(false);
    channel->SetLoopingEnabled(false);
    channel->SetPlaybackRate(0.5f);
    channel->SetStartPosition(100.0f);
    channel->SetEndPosition(800.0f);
    char name[260];
    std::strcpy(name, (media_ / "clip.mkv").c_str());
    ASSERT_TRUE(channel->LoadTextureFromFile(name));
    channel->SetNoSound(true);  // reopens
    ASSERT_TRUE(channel->mediaLoaded());
    std::strcpy(channel->GetMediaURL(), "http://example.invalid/other");

    const fs::path file = project_ / "p.vntp";
    ASSERT_TRUE(SaveOne(*channel, file));
    EXPECT_EQ(BlockText(FindTag(ReadRecord(file), "MTFN")->blocks[0]), "../media/clip.mkv");

    Zel_ChannelGroup loaded;
    loaded.SetProjectPath(project_.c_str());
    auto* copy = new ChannelProbe;
    loaded.AddChannel(copy);
    ASSERT_TRUE(LoadOne(*copy, file, &loaded));
    EXPECT_TRUE(copy->mediaLoaded()) << ::testing::PrintToString(DebugTexts());
    EXPECT_TRUE(fs::equivalent(copy->fileNameField(), media_ / "clip.mkv"))
        << copy->fileNameField();
    EXPECT_EQ(copy->mediaTypeField(), Bry_DX8_MediaTexture::eMediaFile);
    EXPECT_STREQ(copy->mediaURLField(), "http://example.invalid/other");
    EXPECT_TRUE(copy->noSoundField());
    EXPECT_TRUE(copy->GetIsNoSound());
    EXPECT_FALSE(copy->playLoadField());
    EXPECT_FALSE(copy->GetPlayLoad());
    EXPECT_FALSE(copy->loopingField());
    EXPECT_FALSE(copy->GetIsLoopingEnabled());
    EXPECT_FALSE(copy->includeMediaFileField());
    EXPECT_EQ(copy->startField(), 100.0f);
    EXPECT_EQ(copy->endField(), 800.0f);
    EXPECT_EQ(copy->captureIndexField(), -1);
    EXPECT_EQ(copy->playbackRateField(), 0.5f);
    EXPECT_EQ(copy->GetPlaybackRate(), 0.5f);
    EXPECT_EQ(copy->GetPlaybackStatus(), Bry_DX8_MediaTexture::eStopped) << "play-on-load is off";
}

// After a failed opening the new player's own play-on-load (true) is saved,
// while the sound and looping flags are the channel's.
TEST_F(SaveBlockTest, FailedOpeningSavesThePlayersDefaultPlayLoad) {
    ChannelProbe channel;
    channel.SetPlayLoad(false);
    channel.SetLoopingEnabled(false);
    channel.SetIncludeMediaFile(false);
    channel.SetNoSound(true);
    char name[260];
    std::strcpy(name, (media_ / "missing.mkv").c_str());
    EXPECT_FALSE(channel.LoadTextureFromFile(name));
    const fs::path file = root_ / "p.vntp";
    EXPECT_TRUE(SaveOne(channel, file));
    const SavedRecord record = ReadRecord(file);
    EXPECT_EQ(FindTag(record, "MTPL")->blocks[0], Bytes{1});
    EXPECT_EQ(FindTag(record, "MTNS")->blocks[0], Bytes{1});
    EXPECT_EQ(FindTag(record, "MTLE")->blocks[0], Bytes{0});
}

// A block of only the base part loads with both messages and opens an empty
// name; without the base part nothing is read and nothing changes.
TEST_F(SaveBlockTest, MissingTagsLeaveTheFieldsAndReport) {
    const fs::path onlyBase = root_ / "base-only.vntp";
    WriteRawProject(onlyBase, {{}});
    ChannelProbe channel;
    channel.SetPlaybackRate(2.0f);
    EXPECT_TRUE(LoadOne(channel, onlyBase));
    const std::vector<std::string> texts = DebugTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], mt_text::kFileNameTagMissing);
    EXPECT_EQ(texts[1], mt_text::kMediaControlTagMissing);
    EXPECT_EQ(texts.back(), mt_text::kErrorLoadingTexture) << "the empty name was opened";
    EXPECT_EQ(channel.playbackRateField(), 2.0f);
    EXPECT_EQ(channel.mediaTypeField(), Bry_DX8_MediaTexture::eMediaFile);

    HostClearDebugMessages();
    const fs::path noBase = root_ / "no-base.vntp";
    WriteRawProject(noBase, {SettingsTags("x.mkv", 2)}, /*withBasePart=*/false);
    EXPECT_FALSE(LoadOne(channel, noBase));
    EXPECT_TRUE(DebugTexts().empty());
    EXPECT_EQ(channel.mediaTypeField(), Bry_DX8_MediaTexture::eMediaFile);
    EXPECT_FALSE(channel.noSoundField());
}

// Without "MTMC" a fresh channel stays a file channel and opens the "MTFN"
// name as a file, found in the project directory.
TEST_F(SaveBlockTest, BlockWithoutMediaControlOpensTheNameAsAFile) {
    const std::string clip = RequireClip("persist-roundtrip.mkv");
    ASSERT_FALSE(clip.empty());
    fs::copy_file(clip, project_ / "clip.mkv");
    const fs::path file = project_ / "p.vntp";
    WriteRawProject(file, {{{"MTFN", {TextBytes("clip.mkv")}}}});
    Zel_ChannelGroup group;
    group.SetProjectPath(project_.c_str());
    auto* channel = new ChannelProbe;
    group.AddChannel(channel);
    EXPECT_TRUE(LoadOne(*channel, file, &group));
    EXPECT_TRUE(channel->mediaLoaded());
    EXPECT_EQ(fs::path(channel->fileNameField()), project_ / "clip.mkv");
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{mt_text::kMediaControlTagMissing});
}

// A capture channel is opened by its device, not by a name.
TEST_F(SaveBlockTest, CaptureChannelOpensItsDevice) {
    const fs::path file = root_ / "p.vntp";
    WriteRawProject(file, {SettingsTags("clip.mkv", Bry_DX8_MediaTexture::eMediaCapture)});
    ChannelProbe channel;
    EXPECT_TRUE(LoadOne(channel, file));
    EXPECT_EQ(channel.mediaTypeField(), Bry_DX8_MediaTexture::eMediaCapture);
    const auto messages = MessagesOf("DebugMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, mt_text::kNoCaptureDeviceSelected);
    EXPECT_EQ(messages[0].number, -1);
    EXPECT_TRUE(CacheEntries().empty()) << "a name without an MTMF block writes nothing";
}

// Blocks from another writer: one longer than its field is cut to it (text
// stays terminated), one shorter leaves the rest of the field cleared.
TEST_F(SaveBlockTest, BlocksAreCutOrClearedToTheirFields) {
    const fs::path file = root_ / "p.vntp";
    Bytes longURL(3000, 'u');
    Bytes rate = F32(1.5f);
    rate.resize(2);  // the low half of 1.5's bits
    WriteRawProject(file, {{{"MTUR", {longURL}},
                            {"MTNS", {Bytes(8, 0xFF)}},
                            {"MTLE", {{}}},
                            {"MTMC", {Bytes{2, 0, 0, 0, 9, 9, 9, 9}, Bytes{}}},
                            {"MTPR", {rate}}}});
    ChannelProbe channel;
    EXPECT_TRUE(LoadOne(channel, file));
    // The failed URL opening resets the URL: look at what loading stored
    // through what it opened instead.
    EXPECT_TRUE(channel.noSoundField());
    EXPECT_FALSE(channel.loopingField()) << "an empty flag block reads as false";
    EXPECT_EQ(channel.mediaTypeField(), Bry_DX8_MediaTexture::eMediaURL);
    EXPECT_EQ(channel.startField(), 0.0f) << "an empty block reads as zeros";
    EXPECT_EQ(channel.endField(), 0.0f) << "a missing block reads as zeros";
    EXPECT_EQ(channel.captureIndexField(), 0);
    EXPECT_EQ(channel.playbackRateField(), 0.0f) << "1.5's low half is zero";
}

// The URL field keeps 1023 characters and its NUL of a longer block.
TEST_F(SaveBlockTest, LongURLIsCutAndTerminated) {
    const fs::path file = root_ / "p.vntp";
    WriteRawProject(file, {{{"MTUR", {Bytes(3000, 'u')}}}});
    // No device: the opening fails before it touches the URL.
    HostSetDirect3dDevice(nullptr);
    ChannelProbe channel;
    EXPECT_TRUE(LoadOne(channel, file));
    EXPECT_EQ(std::string(channel.mediaURLField()), std::string(1023, 'u'));
}

}  // namespace
}  // namespace persistence_test
