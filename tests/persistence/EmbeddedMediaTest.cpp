// The media file inside the block: embedded whole whatever its size, extracted
// into the movie cache byte for byte on every load, played and saved again
// from there; too large a file is left out; a load that fails while writing
// leaves no partial file behind.
#include "ProjectFixture.h"

#include <cstring>

namespace persistence_test {
namespace {

class EmbeddedMediaTest : public ProjectTest {
protected:
    // A file channel whose media file is `path` (not opened), embedding it.
    static void PointAt(ChannelProbe& channel, const fs::path& path) {
        std::strcpy(channel.GetFileName(), path.c_str());
        std::strcpy(channel.GetTruncatedFileName(), path.filename().c_str());
        channel.SetIncludeMediaFile(true);
    }
};

// Sizes around the copy buffer's: the block holds exactly the file, and
// loading writes exactly the block to "<base>/cache/movies/<name>".
class EmbeddedSizeTest : public EmbeddedMediaTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(EmbeddedSizeTest, FileTravelsWholeThroughTheBlockAndTheCache) {
    const size_t size = GetParam();
    const Bytes content = Pattern(size, static_cast<unsigned>(size));
    WriteFile(media_ / "data.bin", content);
    ChannelProbe channel;
    PointAt(channel, media_ / "data.bin");
    const fs::path file = root_ / "p.vntp";
    EXPECT_TRUE(SaveOne(channel, file));
    const SavedRecord record = ReadRecord(file);
    ASSERT_EQ(record.size(), 10u);
    EXPECT_EQ(record.back().name, "MTMF");
    EXPECT_TRUE(record.back().blocks[0] == content);

    ChannelProbe loaded;
    EXPECT_TRUE(LoadOne(loaded, file));
    EXPECT_TRUE(loaded.includeMediaFileField());
    if (size == 0) {
        EXPECT_FALSE(fs::exists(base_ / "cache")) << "nothing is made for an empty block";
    } else {
        EXPECT_EQ(CacheEntries(), std::vector<std::string>{"data.bin"});
        EXPECT_TRUE(ReadFile(Movies() / "data.bin") == content);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmbeddedSizeTest,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 3 * 65536 + 17));

// A clip that travels in the project plays from the cache, the cache path
// becomes the channel's file name, and saving again embeds the cache copy
// under the same name. Loading again rewrites the cache file.
TEST_F(EmbeddedMediaTest, ExtractedClipPlaysAndIsEmbeddedAgain) {
    const std::string clip = RequireClip("persist-embedded.mkv");
    ASSERT_FALSE(clip.empty());
    fs::copy_file(clip, media_ / "clip.mkv");
    const Bytes original = ReadFile(media_ / "clip.mkv");
    ChannelProbe channel;
    char name[260];
    std::strcpy(name, (media_ / "clip.mkv").c_str());
    ASSERT_TRUE(channel.LoadTextureFromFile(name));
    const fs::path first = root_ / "first.vntp";
    ASSERT_TRUE(SaveOne(channel, first));
    fs::remove(media_ / "clip.mkv");

    Zel_ChannelGroup group;
    group.SetProjectPath(project_.c_str());
    auto* loaded = new ChannelProbe;
    group.AddChannel(loaded);
    ASSERT_TRUE(LoadOne(*loaded, first, &group));
    EXPECT_TRUE(loaded->mediaLoaded()) << ::testing::PrintToString(DebugTexts());
    EXPECT_EQ(fs::path(loaded->fileNameField()), Movies() / "clip.mkv");
    EXPECT_STREQ(loaded->truncatedNameField(), "clip.mkv");
    EXPECT_TRUE(ReadFile(Movies() / "clip.mkv") == original);

    const fs::path second = root_ / "second.vntp";
    ASSERT_TRUE(SaveOne(*loaded, second));
    const SavedRecord record = ReadRecord(second);
    EXPECT_EQ(BlockText(FindTag(record, "MTFN")->blocks[0]), "clip.mkv");
    EXPECT_TRUE(FindTag(record, "MTMF")->blocks[0] == original);

    // The player holds the cache file open; replacing it leaves that alone.
    WriteFile(Movies() / "clip.mkv", TextBytes("changed"));
    ChannelProbe again;
    ASSERT_TRUE(LoadOne(again, second));
    EXPECT_TRUE(ReadFile(Movies() / "clip.mkv") == original) << "written on every load";
}

// Two channels embedding different files of one name share the cache path;
// the one loaded later wins.
TEST_F(EmbeddedMediaTest, ChannelsSharingANameShareTheCacheFile) {
    fs::create_directories(media_ / "a");
    fs::create_directories(media_ / "b");
    WriteFile(media_ / "a" / "same.bin", Pattern(1000, 1));
    WriteFile(media_ / "b" / "same.bin", Pattern(2000, 2));
    ChannelProbe first, second;
    PointAt(first, media_ / "a" / "same.bin");
    PointAt(second, media_ / "b" / "same.bin");
    const fs::path file = root_ / "two.vntp";
    {
        ZelFileSaver saver;
        ASSERT_TRUE(saver.OpenSaveFile(file.c_str(), true));
        for (ChannelProbe* c : {&first, &second}) {
            ASSERT_TRUE(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
            EXPECT_TRUE(c->SaveChannel(saver));
        }
        ASSERT_TRUE(saver.CloseSaveFile());
    }
    ChannelProbe one, two;
    EXPECT_TRUE(LoadOne(one, file, nullptr, 0));
    EXPECT_TRUE(ReadFile(Movies() / "same.bin") == Pattern(1000, 1));
    EXPECT_TRUE(LoadOne(two, file, nullptr, 1));
    EXPECT_TRUE(ReadFile(Movies() / "same.bin") == Pattern(2000, 2));
    EXPECT_EQ(CacheEntries(), std::vector<std::string>{"same.bin"});
}

// Media files whose names look like temporary ones ("clip.bin.part" beside
// "clip.bin", "clip.tmp") are files like any other: extracting one never
// removes or overwrites another, and no temporary file is left.
TEST_F(EmbeddedMediaTest, NamesLikeTemporaryOnesAreMediaFilesLikeAnyOther) {
    const std::vector<std::string> names = {"clip.bin.part", "clip.bin", "clip.part", "clip",
                                            "clip.tmp"};
    const fs::path file = root_ / "names.vntp";
    {
        std::vector<ChannelProbe> channels(names.size());
        ZelFileSaver saver;
        ASSERT_TRUE(saver.OpenSaveFile(file.c_str(), true));
        for (size_t i = 0; i < names.size(); ++i) {
            WriteFile(media_ / names[i], Pattern(1000 + i, static_cast<unsigned>(i)));
            PointAt(channels[i], media_ / names[i]);
            ASSERT_TRUE(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
            EXPECT_TRUE(channels[i].SaveChannel(saver));
        }
        ASSERT_TRUE(saver.CloseSaveFile());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        ChannelProbe loaded;
        EXPECT_TRUE(LoadOne(loaded, file, nullptr, static_cast<int>(i)));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(CacheEntries(), sorted);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(ReadFile(Movies() / names[i]) == Pattern(1000 + i, static_cast<unsigned>(i)))
            << names[i];
    EXPECT_TRUE(fs::is_empty(Unpacking())) << "a temporary file was left";
}

// A file whose size does not fit the block's 32 bits is not embedded: the
// block says 0, saving fails with a message, and every other tag is there.
TEST_F(EmbeddedMediaTest, FileTooLargeForTheBlockIsLeftOut) {
    const fs::path huge = media_ / "huge.bin";
    { std::ofstream(huge, std::ios::binary).put('x'); }
    std::error_code ec;
    fs::resize_file(huge, 0x100000000ull + 1, ec);  // sparse: nothing is written
    if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();
    ChannelProbe channel;
    PointAt(channel, huge);
    channel.SetPlaybackRate(2.0f);
    const fs::path file = root_ / "p.vntp";
    EXPECT_FALSE(SaveOne(channel, file));
    fs::remove(huge);
    const SavedRecord record = ReadRecord(file);
    ASSERT_EQ(record.size(), 10u);
    EXPECT_EQ(FindTag(record, "MTPR")->blocks[0], F32(2.0f));
    EXPECT_EQ(FindTag(record, "MTMF")->blocks[0].size(), 0u);
    EXPECT_LT(fs::file_size(file), 4096u);
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{mt_text::kMediaFileTooLarge});
}

size_t OpenFileDescriptors() {
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

// Saving a project that carries a clip and loading it, again and again, gives
// back every file descriptor (and, checked by the fixture, every COM object);
// the cache keeps one file. The loads run without a device, so that only
// persistence is counted: each opening of media is another suite's to count.
TEST_F(EmbeddedMediaTest, RepeatedSaveAndLoadLeaveNothingBehind) {
    WriteFile(media_ / "clip.bin", Pattern(3 * 1048576 + 5));
    ChannelProbe channel;
    PointAt(channel, media_ / "clip.bin");
    const fs::path file = root_ / "p.vntp";
    HostSetDirect3dDevice(nullptr);
    ASSERT_TRUE(SaveOne(channel, file));
    const size_t descriptors = OpenFileDescriptors();
    for (int i = 0; i < 10; ++i) {
        ChannelProbe loaded;
        ASSERT_TRUE(LoadOne(loaded, file));
        ASSERT_TRUE(SaveOne(channel, file)) << i;
    }
    EXPECT_EQ(OpenFileDescriptors(), descriptors);
    EXPECT_EQ(CacheEntries(), std::vector<std::string>{"clip.bin"});
    EXPECT_TRUE(ReadFile(Movies() / "clip.bin") == Pattern(3 * 1048576 + 5));
}

// The project file shrinks after the loader checked it, so the block cannot
// be read whole: the cache keeps its old, complete file and no partial one.
TEST_F(EmbeddedMediaTest, LoadFailingHalfwayLeavesNoPartialFile) {
    WriteFile(media_ / "clip.bin", Pattern(300000));
    ChannelProbe channel;
    PointAt(channel, media_ / "clip.bin");
    const fs::path file = root_ / "p.vntp";
    ASSERT_TRUE(SaveOne(channel, file));
    fs::create_directories(Movies());
    WriteFile(Movies() / "clip.bin", TextBytes("an older complete copy"));

    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile(file.c_str()));
    fs::resize_file(file, fs::file_size(file) - 100000);
    ASSERT_TRUE(loader.SelectChannel(0));
    ChannelProbe loaded;
    EXPECT_TRUE(loaded.LoadChannel(loader, nullptr));
    EXPECT_EQ(CacheEntries(), std::vector<std::string>{"clip.bin"}) << "no partial file left";
    EXPECT_EQ(ReadFile(Movies() / "clip.bin"), TextBytes("an older complete copy"));
}

}  // namespace
}  // namespace persistence_test
