// The host's snapshot writer: every picture handed over lands in its files
// as it was handed over, failures come back per file, and the buffers come
// back for the next read-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SnapshotWriter.h"

namespace {

namespace fs = std::filesystem;
using vantor::Picture;
using vantor::SnapshotWriter;

Picture Filled(int width, int height, uint8_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// The RGB rows of a PNG as the host writes it (one IDAT of stored deflate
// blocks, filter 0 on every row); empty when the file is not such a PNG.
std::vector<uint8_t> ReadStoredPngRgb(const fs::path& path, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    if (file.size() < 33 || file[1] != 'P' || BigEndian(file, 8) != 13) return {};
    *width = static_cast<int>(BigEndian(file, 16));
    *height = static_cast<int>(BigEndian(file, 20));
    const size_t idat = 8 + 12 + 13;
    const size_t length = BigEndian(file, idat);
    std::vector<uint8_t> raw;
    size_t at = idat + 8 + 2;                  // the chunk's length and type, the zlib header
    const size_t end = idat + 8 + length - 4;  // before the Adler-32
    while (at + 5 <= end) {
        const size_t block = file[at + 1] | (size_t{file[at + 2]} << 8);
        raw.insert(raw.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 5),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 5 + block));
        at += 5 + block;
    }
    std::vector<uint8_t> rgb;
    const size_t row = 1 + static_cast<size_t>(*width) * 3;
    for (size_t r = 0; r + row <= raw.size(); r += row)
        rgb.insert(rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(r + 1),
                   raw.begin() + static_cast<std::ptrdiff_t>(r + row));
    return rgb;
}

std::vector<uint8_t> RgbOf(const Picture& p) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        rgb.insert(rgb.end(), p.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                   p.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return rgb;
}

class SnapshotWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("snapshot-writer-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(SnapshotWriterTest, WritesEachPictureAsHandedOverToEachOfItsFiles) {
    // Several 2160p-wide rows, so that a picture spans more than one stored
    // deflate block; each picture to its own files, queued while the first
    // may still be written.
    const Picture a = Filled(3840, 9, 1);
    const Picture b = Filled(7, 5, 90);
    SnapshotWriter writer;
    writer.Write(a, {{Path("a1.png"), "note a1"}, {Path("a2.png"), "note a2"}});
    writer.Write(b, {{Path("b.png"), "note b"}});
    const std::vector<SnapshotWriter::Outcome> outcomes = writer.Finish();

    ASSERT_EQ(3u, outcomes.size());
    const char* notes[] = {"note a1", "note a2", "note b"};
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i].written) << outcomes[i].error;
        EXPECT_EQ(notes[i], outcomes[i].job.note) << "in the order handed over";
    }
    struct Expected {
        const char* file;
        const Picture* picture;
    };
    for (const Expected& e :
         {Expected{"a1.png", &a}, Expected{"a2.png", &a}, Expected{"b.png", &b}}) {
        int width = 0, height = 0;
        const std::vector<uint8_t> rgb = ReadStoredPngRgb(dir_ / e.file, &width, &height);
        EXPECT_EQ(e.picture->width, width) << e.file;
        EXPECT_EQ(e.picture->height, height) << e.file;
        EXPECT_TRUE(rgb == RgbOf(*e.picture)) << e.file;
    }
    EXPECT_TRUE(writer.TakeFinished().empty()) << "each outcome is handed back once";
}

TEST_F(SnapshotWriterTest, AFileThatCannotBeWrittenFailsAloneAndTheOthersAreWritten) {
    SnapshotWriter writer;
    writer.Write(Filled(4, 4, 3), {{Path("missing/dir/x.png"), "bad"}, {Path("good.png"), "good"}});
    const std::vector<SnapshotWriter::Outcome> outcomes = writer.Finish();
    ASSERT_EQ(2u, outcomes.size());
    EXPECT_FALSE(outcomes[0].written);
    EXPECT_NE(std::string::npos, outcomes[0].error.find("missing/dir/x.png")) << outcomes[0].error;
    EXPECT_TRUE(outcomes[1].written) << outcomes[1].error;
    EXPECT_TRUE(fs::exists(dir_ / "good.png"));
}

TEST_F(SnapshotWriterTest, TheDestructorWritesWhatWasHandedOver) {
    {
        SnapshotWriter writer;
        for (int i = 0; i < 4; ++i)
            writer.Write(Filled(64, 64, static_cast<uint8_t>(i)),
                         {{Path("p" + std::to_string(i) + ".png"), ""}});
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(dir_ / ("p" + std::to_string(i) + ".png")));
}

TEST_F(SnapshotWriterTest, BuffersComeBackForTheNextReadBack) {
    SnapshotWriter writer;
    EXPECT_TRUE(writer.TakeSpare().rgba.empty()) << "none before any was made";
    writer.Reserve(4096);
    writer.Finish();
    Picture spare = writer.TakeSpare();
    EXPECT_GE(spare.rgba.capacity(), 4096u) << "made ready on the writer's thread";
    EXPECT_EQ(0u, writer.TakeSpare().rgba.capacity()) << "taken once";

    writer.Write(Filled(64, 64, 5), {{Path("s.png"), ""}});
    writer.Finish();
    EXPECT_GE(writer.TakeSpare().rgba.capacity(), 64u * 64u * 4u) << "a written picture's buffer";
}

std::thread::id hookThread;
void NoteHookThread() { hookThread = std::this_thread::get_id(); }

TEST_F(SnapshotWriterTest, ItsHookRunsOnTheWritersThreadBeforeAnyFile) {
    hookThread = {};
    SnapshotWriter writer(&NoteHookThread);
    writer.Write(Filled(4, 4, 1), {{Path("h.png"), ""}});
    writer.Finish();
    EXPECT_NE(std::thread::id{}, hookThread);
    EXPECT_NE(std::this_thread::get_id(), hookThread);
}

}  // namespace
