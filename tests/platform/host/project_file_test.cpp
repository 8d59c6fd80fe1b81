// The tagged project file: round trips through ZelFileSaver / ZelFileLoader,
// the writer keeping the file well formed, and the reader refusing malformed
// files without ever reading out of bounds.
#include <Vantor.h>

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using hosttest::TempDir;

namespace {

// Neighbouring bytes differ by 131 and the sequence repeats after 256 bytes, so lost, repeated or
// shifted data shows up in a comparison. Seed 1 gives 1, 132, 7, 138. A shorter pattern is a
// prefix of a longer one with the same seed, which the partial-copy checks rely on: the first 4
// bytes of Pattern(10, 1) equal Pattern(4, 1).
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed) & 0xFF);
    return v;
}

// A channel with tags of its own, to put several block sizes through the file:
// "TCNT" holds the number of blocks, "TBLK" the blocks, "TEND" none.
class TaggedChannel : public Zel_Channel {
public:
    std::vector<std::vector<unsigned char>> blocks;
    // The base part goes first and the tags follow in a fixed order. Results of the single saver
    // calls are not checked here, because the saver remembers a failure and CloseSaveFile reports
    // it.
    bool SaveChannel(ZelFileSaver& saver) override {
        if (!Zel_Channel::SaveChannel(saver)) return false;
        LONG count = static_cast<LONG>(blocks.size());
        saver.SaveTag("TCNT");
        saver.SaveBlockSize(sizeof count);
        saver.SaveDataToFile(&count, sizeof count);
        saver.SaveTag("TBLK");
        for (const auto& b : blocks) {
            saver.SaveBlockSize(static_cast<ULONG>(b.size()));
            // Several calls for one block, as a streaming writer makes them.
            size_t half = b.size() / 2;
            // A 1-byte block makes this first call with 0 bytes and the second with 1; a
            // 70001-byte block is split into 35000 and 35001.
            saver.SaveDataToFile(b.data(), static_cast<ULONG>(half));
            saver.SaveDataToFile(b.data() + half, static_cast<ULONG>(b.size() - half));
        }
        // No SaveBlockSize follows, so the file also holds a tag without a single block.
        saver.SaveTag("TEND");
        return true;
    }
    // Needs a record selected in the loader beforehand. The base part is read first, and its
    // failure leaves the blocks as they were; after that the old blocks are dropped, so loading
    // twice does not append.
    bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group) override {
        if (!Zel_Channel::LoadChannel(loader, group)) return false;
        blocks.clear();
        LONG count = 0;
        // The bound keeps a longer block from writing past the count. Without the tag the count
        // stays 0 and the loop below reads nothing.
        if (loader.GetInfoIfTag("TCNT")) loader.CopyTagDataToPointer(&count, sizeof count);
        // A record without "TBLK" still counts as loaded, with an empty block list.
        if (!loader.GetInfoIfTag("TBLK")) return true;
        for (LONG i = 0; i < count; ++i) {
            // The size has to be read before the copy, since the copy moves the loader on to the
            // next block. That must hold for a block of 0 bytes too, or each later block would be
            // read one place off.
            std::vector<unsigned char> b(loader.GetSizeDataBlock(false));
            loader.CopyTagDataToPointer(b.data(), static_cast<ULONG>(b.size()));
            blocks.push_back(std::move(b));
        }
        return true;
    }
};

// Saves the channels as records of the given type into `path`.
void SaveChannels(const std::string& path, std::vector<Zel_Channel*> channels) {
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile(path.c_str(), true)) << saver.GetLastError();
    for (Zel_Channel* c : channels) {
        // The type comes from the channel itself. TaggedChannel does not override GetChannelType,
        // so its records carry the base channel's type.
        ASSERT_TRUE(saver.BeginChannelRecord(c->GetChannelType().guidType));
        ASSERT_TRUE(c->SaveChannel(saver));
        ASSERT_TRUE(saver.EndChannelRecord());
    }
    // This check also catches refusals that SaveChannel ignored, as the saver stays in its failed
    // state until the close.
    ASSERT_TRUE(saver.CloseSaveFile()) << saver.GetLastError();
}

// A small valid project: two channels, the second with a 10-byte block.
std::vector<unsigned char> SmallProject(const TempDir& dir) {
    TaggedChannel a, b;
    a.SetChannelName("a");
    b.SetChannelName("b");
    b.blocks = {Pattern(10, 1)};
    SaveChannels(dir / "small.vpj", {&a, &b});
    return hosttest::ReadFile(dir / "small.vpj");
}

TEST(ProjectFile, RoundTripOfNamesTagsAndBlocks) {
    TempDir dir;
    TaggedChannel first, second;
    first.SetChannelName("first channel");
    first.SetChildCreationCount(3);
    first.SetChannelInterfaceType(7);
    // The sizes cover an empty block, a single byte, exactly 64 KiB, an odd size above that, and a
    // small block last, which only reads back right if the reader stayed aligned after the large
    // ones.
    first.blocks = {Pattern(0, 0), Pattern(1, 1), Pattern(65536, 2), Pattern(70001, 3),
                    Pattern(4, 4)};
    second.SetChannelName("second");
    SaveChannels(dir / "p.vpj", {&first, &second});

    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile((dir / "p.vpj").c_str())) << loader.GetLastError();
    ASSERT_EQ(loader.GetChannelCount(), 2);
    GUID type;
    ASSERT_TRUE(loader.GetChannelTypeId(1, &type));
    EXPECT_EQ(type, GUID_ZelChannelType);

    TaggedChannel back;
    ASSERT_TRUE(loader.SelectChannel(0));
    ASSERT_TRUE(back.LoadChannel(loader, nullptr));
    EXPECT_STREQ(back.GetChannelName(), "first channel");
    EXPECT_EQ(back.GetChildCreationCount(), 3);
    EXPECT_EQ(back.GetChannelInterfaceType(), 7);
    ASSERT_EQ(back.blocks.size(), first.blocks.size());
    for (size_t i = 0; i < first.blocks.size(); ++i)
        EXPECT_EQ(back.blocks[i], first.blocks[i]) << "block " << i;
    // LoadChannel stopped inside "TBLK"; a lookup still finds another tag of the same record, and
    // a tag without blocks reports size 0.
    EXPECT_TRUE(loader.GetInfoIfTag("TEND"));
    EXPECT_EQ(loader.GetSizeDataBlock(false), 0u);

    // The same loader moves on to the second record. Nothing of the first one's name or blocks may
    // appear in it.
    ASSERT_TRUE(loader.SelectChannel(1));
    TaggedChannel back2;
    ASSERT_TRUE(back2.LoadChannel(loader, nullptr));
    EXPECT_STREQ(back2.GetChannelName(), "second");
    EXPECT_TRUE(back2.blocks.empty());
}

TEST(ProjectFile, TagsAreLookedUpOnlyInTheCurrentRecord) {
    TempDir dir;
    TaggedChannel withBlocks;
    Zel_Channel plain;
    withBlocks.blocks = {Pattern(3, 9)};
    SaveChannels(dir / "p.vpj", {&withBlocks, &plain});
    // The second record has no "TBLK": the first one's must not be found.
    std::vector<unsigned char> bytes = hosttest::ReadFile(dir / "p.vpj");
    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadMemory(bytes.data(), bytes.size())) << loader.GetLastError();
    // Opening a project selects no record, so even a tag that both records have is not found until
    // SelectChannel succeeds.
    EXPECT_FALSE(loader.GetInfoIfTag("ZLCH")) << "no record selected yet";
    ASSERT_TRUE(loader.SelectChannel(1));
    EXPECT_TRUE(loader.GetInfoIfTag("ZLCH"));
    EXPECT_FALSE(loader.GetInfoIfTag("TBLK"));
    EXPECT_EQ(loader.GetSizeDataBlock(false), 0u) << "a missed tag leaves no tag current";
    ASSERT_TRUE(loader.SelectChannel(0));
    EXPECT_TRUE(loader.GetInfoIfTag("TBLK"));
    // With two records, index 2 is one past the end. The failed call also drops the selection of
    // record 0, so its "TBLK" is no longer found.
    EXPECT_FALSE(loader.SelectChannel(2));
    EXPECT_FALSE(loader.GetInfoIfTag("TBLK"));
}

// The bounded copy takes at most what the destination holds and skips the
// rest; the unbounded one takes the block whole. Both move to the next block.
TEST(ProjectFile, BoundedCopyStopsAtTheDestinationSize) {
    TempDir dir;
    TaggedChannel c;
    c.blocks = {Pattern(10, 1), Pattern(6, 2)};
    SaveChannels(dir / "p.vpj", {&c});
    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile((dir / "p.vpj").c_str()));
    ASSERT_TRUE(loader.SelectChannel(0));
    ASSERT_TRUE(loader.GetInfoIfTag("TBLK"));

    unsigned char dst[16];
    // The filler makes any write beyond the requested 4 bytes visible in the loop below.
    std::memset(dst, 0xEE, sizeof dst);
    EXPECT_EQ(loader.GetSizeDataBlock(false), 10u);
    EXPECT_EQ(loader.CopyTagDataToPointer(dst, 4), 4u);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 4), Pattern(4, 1));
    for (size_t i = 4; i < sizeof dst; ++i) ASSERT_EQ(dst[i], 0xEE) << i;

    // The unread rest of the first block is also 6 bytes long, so the size alone does not tell the
    // two apart. The content check does: the second block starts with 2, while the rest of the
    // first would start with (4 * 131 + 1) & 0xFF = 13.
    EXPECT_EQ(loader.GetSizeDataBlock(false), 6u) << "the rest of the first block was skipped";
    // Without a bound the destination must hold the whole block; here 6 bytes go into 16.
    EXPECT_EQ(loader.CopyTagDataToPointer(dst), 6u);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 6), Pattern(6, 2));
    EXPECT_EQ(loader.CopyTagDataToPointer(dst, sizeof dst), 0u) << "no block left";

    ASSERT_TRUE(loader.GetInfoIfTag("TBLK"));  // back at the first block
    // Passing true returns the current block's size and then moves to the next block, so the
    // following call reports 6. Passing false only looks.
    EXPECT_EQ(loader.GetSizeDataBlock(true), 10u);
    EXPECT_EQ(loader.GetSizeDataBlock(false), 6u);
}

// A block streamed in pieces arrives whole and in order, then the reader moves
// on; an empty block is passed over; a null or empty destination moves nothing.
TEST(ProjectFile, BlocksStreamInPieces) {
    TempDir dir;
    TaggedChannel c;
    c.blocks = {Pattern(10, 1), {}, Pattern(3, 2)};
    SaveChannels(dir / "p.vpj", {&c});
    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile((dir / "p.vpj").c_str()));
    ASSERT_TRUE(loader.SelectChannel(0));
    ASSERT_TRUE(loader.GetInfoIfTag("TBLK"));

    std::vector<unsigned char> got;
    unsigned char piece[4];
    // Neither call may consume anything, otherwise the first piece below would not start at byte 0
    // of the block.
    EXPECT_EQ(loader.CopyTagDataPiece(nullptr, 4), 0u);
    EXPECT_EQ(loader.CopyTagDataPiece(piece, 0), 0u);
    // Ten bytes through a 4-byte buffer arrive as 4 + 4 + 2. Only the returned number of bytes is
    // valid in the buffer after each call.
    for (ULONG expected : {4u, 4u, 2u}) {
        EXPECT_EQ(loader.GetSizeDataBlock(false), 10u) << "the whole block while it streams";
        ASSERT_EQ(loader.CopyTagDataPiece(piece, sizeof piece), expected);
        got.insert(got.end(), piece, piece + expected);
    }
    EXPECT_EQ(got, Pattern(10, 1));
    // The piece that completed the first block already moved the reader on, so the size seen here
    // belongs to the second block.
    EXPECT_EQ(loader.GetSizeDataBlock(false), 0u) << "the empty block";
    // A result of 0 here means an empty block, not the end of the tag: the call steps over it and
    // the 3-byte block becomes current.
    EXPECT_EQ(loader.CopyTagDataPiece(piece, sizeof piece), 0u);
    EXPECT_EQ(loader.GetSizeDataBlock(false), 3u) << "the empty block was passed over";
    // Leaves the last block one byte short of its end, so that the restart below has both a block
    // position and a byte position to reset.
    ASSERT_EQ(loader.CopyTagDataPiece(piece, 2), 2u);
    // Choosing the tag again starts over at its first block's first byte.
    ASSERT_TRUE(loader.GetInfoIfTag("TBLK"));
    ASSERT_EQ(loader.CopyTagDataPiece(piece, 3), 3u);
    EXPECT_EQ(std::vector<unsigned char>(piece, piece + 3), Pattern(3, 1));
}

// The writer keeps the file readable whatever it is given, and says so.
TEST(ProjectFile, WriterRefusesExcessAndPadsShortBlocks) {
    TempDir dir;
    const std::string path = dir / "p.vpj";
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile(path.c_str(), true));
    EXPECT_FALSE(saver.SaveTag("EARLY")) << "outside a record";
    ASSERT_TRUE(saver.BeginChannelRecord(GUID_ZelChannelType));
    // A tag name has room for four characters; longer names and the empty one are refused rather
    // than cut or padded.
    EXPECT_FALSE(saver.SaveTag("TOOLONG"));
    EXPECT_FALSE(saver.SaveTag(""));
    ASSERT_TRUE(saver.SaveTag("OVER"));
    ASSERT_TRUE(saver.SaveBlockSize(3));
    // The call reports failure, yet the first 3 bytes are kept and only the excess is dropped. The
    // reader finds "abc" further down.
    EXPECT_FALSE(saver.SaveDataToFile("abcdef", 6)) << "3 bytes beyond the announced size";
    ASSERT_TRUE(saver.SaveTag("SHRT"));
    ASSERT_TRUE(saver.SaveBlockSize(5));
    ASSERT_TRUE(saver.SaveDataToFile("xy", 2));
    // Starting a new tag also closes the previous block: "SHRT" announced 5 bytes and got 2, so 3
    // zero bytes are filled in. Without them the reader would take the next tag's bytes for block
    // data.
    ASSERT_TRUE(saver.SaveTag("A"));  // short tag names are padded
    // One refusal is remembered through all later successful calls and makes the close report
    // failure as well, although the file itself stays readable.
    EXPECT_FALSE(saver.IsOk());
    EXPECT_FALSE(saver.CloseSaveFile());

    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile(path.c_str())) << loader.GetLastError();
    ASSERT_TRUE(loader.SelectChannel(0));
    // The zeros terminate the 3 bytes read into the buffer, which the string comparison needs.
    char buf[8] = {};
    ASSERT_TRUE(loader.GetInfoIfTag("OVER"));
    EXPECT_EQ(loader.CopyTagDataToPointer(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "abc");
    ASSERT_TRUE(loader.GetInfoIfTag("SHRT"));
    // Zeros found afterwards must have come from the file and not from the buffer's earlier
    // content.
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(loader.CopyTagDataToPointer(buf, sizeof buf), 5u);
    EXPECT_EQ(std::memcmp(buf, "xy\0\0\0", 5), 0);
    EXPECT_TRUE(loader.GetInfoIfTag("A"));
}

TEST(ProjectFile, PlainFileHoldsExactlyTheBytesGiven) {
    TempDir dir;
    // The file is written under a path with a backslash and read back with a slash, so the saver
    // has to treat both as separators. Otherwise a POSIX system would create a file with a
    // backslash in its name.
    std::string backslashed = dir.path() + "\\plain.bin";
    ZelFileSaver saver;
    std::vector<unsigned char> data = Pattern(70000, 5);
    // Passing false opens a plain file: no header, records or tags, so data may be saved without
    // announcing a block size first.
    ASSERT_TRUE(saver.OpenSaveFile(backslashed.c_str(), false));
    // The 70000 bytes go out as 65536 and 4464, and must be joined without anything in between.
    saver.SaveDataToFile(data.data(), 65536);
    saver.SaveDataToFile(data.data() + 65536, static_cast<ULONG>(data.size() - 65536));
    ASSERT_TRUE(saver.CloseSaveFile());
    EXPECT_EQ(hosttest::ReadFile(dir / "plain.bin"), data);

    // Written again, it holds the new bytes only.
    ASSERT_TRUE(saver.OpenSaveFile(backslashed.c_str(), false));
    saver.SaveDataToFile("z", 1);
    ASSERT_TRUE(saver.CloseSaveFile());
    EXPECT_EQ(hosttest::ReadFile(dir / "plain.bin"), std::vector<unsigned char>{'z'});

    // A missing parent directory is a failure; the saver does not create it.
    EXPECT_FALSE(saver.OpenSaveFile((dir / "no/such/dir/f.bin").c_str(), false));
}

TEST(ProjectFile, BaseChannelPartNeedsARecord) {
    TempDir dir;
    ZelFileSaver unopened;
    Zel_Channel channel;
    // A saver that was never opened makes the base part report failure.
    EXPECT_FALSE(channel.SaveChannel(unopened));

    // A record without "ZLCH" is refused by the base part and changes nothing.
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile((dir / "p.vpj").c_str(), true));
    saver.BeginChannelRecord(GUID_ZelChannelType);
    saver.SaveTag("MTFN");
    saver.CloseSaveFile();
    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile((dir / "p.vpj").c_str()));
    // The name is set before both failing loads, so the last check shows that neither of them
    // touched it.
    channel.SetChannelName("kept");
    EXPECT_FALSE(channel.LoadChannel(loader, nullptr)) << "no record selected";
    loader.SelectChannel(0);
    EXPECT_FALSE(channel.LoadChannel(loader, nullptr));
    EXPECT_STREQ(channel.GetChannelName(), "kept");
}

// A name block longer than the name field (someone else's file) is cut.
TEST(ProjectFile, OverlongChannelNameIsCut) {
    TempDir dir;
    std::string longName(1000, 'n');
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile((dir / "p.vpj").c_str(), true));
    // The record is written by hand because the test needs a name block longer than the channel's
    // own name field.
    saver.BeginChannelRecord(GUID_ZelChannelType);
    saver.SaveTag("ZLCH");
    saver.SaveBlockSize(static_cast<ULONG>(longName.size()));  // no terminator either
    saver.SaveDataToFile(longName.data(), static_cast<ULONG>(longName.size()));
    ASSERT_TRUE(saver.CloseSaveFile());
    ZelFileLoader loader;
    ASSERT_TRUE(loader.OpenLoadFile((dir / "p.vpj").c_str()));
    loader.SelectChannel(0);
    Zel_Channel channel;
    ASSERT_TRUE(channel.LoadChannel(loader, nullptr));
    // Of the 1000 characters 127 remain, followed by a terminator that the loader has to supply,
    // since the block contains none.
    EXPECT_EQ(std::string(channel.GetChannelName()), std::string(127, 'n'));
}

// --- Malformed files ----------------------------------------------------------

// Offsets in SmallProject's bytes.
constexpr size_t kVersion = 8, kCount = 12, kRecord0 = 16, kRecordSize = 20;

// Writes the lowest byte first, as the file stores its numbers: 100000 (0x186A0) becomes A0 86 01
// 00. The four bytes from `at` on must already exist in the vector.
void PutU32(std::vector<unsigned char>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// One way to damage a valid project. The name becomes part of the test's name, so it must be
// unique and use only letters, digits and underscores. The function gets its own copy of the valid
// bytes, and the message need only be a part of the loader's error text.
struct Malformed {
    const char* name;
    std::vector<unsigned char> (*make)(std::vector<unsigned char> valid);
    const char* message;
};

const Malformed kMalformed[] = {
    {"empty", [](std::vector<unsigned char>) { return std::vector<unsigned char>{}; },
     "empty file"},
    {"bad_magic",
     [](std::vector<unsigned char> v) {
         v[0] = 'X';
         return v;
     },
     "not a project file (bad magic)"},
    {"text_file",
     [](std::vector<unsigned char>) {
         // At 20 bytes the text is longer than the 16-byte header, so the magic is what gets
         // refused and not the length.
         std::string t = "this is a text file\n";
         return std::vector<unsigned char>(t.begin(), t.end());
     },
     "bad magic"},
    {"truncated_header",
     [](std::vector<unsigned char> v) {
         // Keeps the 8-byte magic and half of the version field.
         v.erase(v.begin() + 10, v.end());
         return v;
     },
     "truncated header"},
    {"magic_only",
     [](std::vector<unsigned char> v) {
         // Fewer bytes than the magic itself are reported as a short header, not as a bad magic.
         v.erase(v.begin() + 5, v.end());
         return v;
     },
     "truncated header"},
    {"unknown_version",
     [](std::vector<unsigned char> v) {
         PutU32(v, kVersion, 2);
         return v;
     },
     "unsupported project file version 2"},
    {"huge_record_count",
     [](std::vector<unsigned char> v) {
         PutU32(v, kCount, 0xFFFFFFFFu);
         return v;
     },
     "too many channel records"},
    {"missing_record",
     [](std::vector<unsigned char> v) {
         // The file has two records, so the reader runs out of bytes when it looks for the one
         // with index 2.
         PutU32(v, kCount, 3);
         return v;
     },
     "channel record 2: truncated record header"},
    {"bad_record_marker",
     [](std::vector<unsigned char> v) {
         v[kRecord0] = 'X';
         return v;
     },
     "channel record 0: no record marker"},
    {"record_size_past_end",
     [](std::vector<unsigned char> v) {
         // A check done by adding in 32 bits would miss this size: the record's content starts at
         // byte 40, and 40 + 4294967280 wraps round to 24.
         PutU32(v, kRecord0 + kRecordSize, 0xFFFFFFF0u);
         return v;
     },
     "channel record 0: size 4294967280 runs past the end of the file"},
    {"tag_size_past_record",
     [](std::vector<unsigned char> v) {
         // Byte 16 + 24 + 4 = 44 holds the size of the first tag, behind its 4-character name.
         PutU32(v, kRecord0 + 24 + 4, 100000);  // first tag of record 0
         return v;
     },
     "runs past the end of its record"},
    {"huge_block_size",
     [](std::vector<unsigned char> v) {
         // Byte 48 holds the size of the tag's first block. The value is the largest 32-bit
         // number, so adding anything to it in 32 bits would wrap.
         PutU32(v, kRecord0 + 24 + 8, 0xFFFFFFFFu);  // first block of that tag
         return v;
     },
     "block 0: size 4294967295 runs past the end of its tag"},
    {"truncated_in_last_block",
     [](std::vector<unsigned char> v) {
         // The last record still announces its old size, which now reaches 3 bytes past the end.
         v.erase(v.end() - 3, v.end());
         return v;
     },
     "runs past the end of the file"},
    {"trailing_garbage",
     [](std::vector<unsigned char> v) {
         v.insert(v.end(), {1, 2, 3, 4, 5});
         return v;
     },
     "5 bytes of garbage after the last channel record"},
    {"garbage_after_header",
     [](std::vector<unsigned char> v) {
         // The fixed seed yields the same bytes on each run. The 16-byte header is left intact, so
         // the refusal has to come from the first record.
         std::mt19937 rng(7);
         for (size_t i = kRecord0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(rng());
         return v;
     },
     "channel record 0"},
};

// GoogleTest finds this function through the parameter's namespace and prints the case name;
// without it, it would dump the struct's raw bytes.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedProject : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedProject, IsRefusedWithItsMessage) {
    TempDir dir;
    std::vector<unsigned char> bytes = GetParam().make(SmallProject(dir));
    hosttest::WriteFile(dir / "bad.vpj", bytes);

    ZelFileLoader loader;
    EXPECT_FALSE(loader.OpenLoadFile((dir / "bad.vpj").c_str()));
    EXPECT_NE(std::string(loader.GetLastError()).find(GetParam().message), std::string::npos)
        << "got: " << loader.GetLastError();
    // A refused file must leave the loader closed and without channels, not half open with the
    // records read before the fault.
    EXPECT_FALSE(loader.IsOpen());
    EXPECT_EQ(loader.GetChannelCount(), 0);
    EXPECT_FALSE(loader.SelectChannel(0));

    // A group keeps what it had when a project file is refused.
    Zel_ChannelGroup group;
    // One existing channel and a path give the group something to lose. A load that cleared the
    // group before checking the file would show 0 channels here.
    group.CreateChannel(GUID_ZelChannelType);
    group.SetProjectPath("/before");
    EXPECT_FALSE(group.LoadProject((dir / "bad.vpj").c_str()));
    EXPECT_NE(std::string(group.GetLastError()).find(GetParam().message), std::string::npos);
    EXPECT_EQ(group.GetChannelCount(), 1);
    EXPECT_STREQ(group.GetProjectPath(), "/before");
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedProject, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedProjectSweep, EveryTruncationIsRefused) {
    TempDir dir;
    std::vector<unsigned char> valid = SmallProject(dir);
    ZelFileLoader loader;
    // Shows that the uncut file loads, so the refusals below are due to the cut alone.
    ASSERT_TRUE(loader.OpenLoadMemory(valid.data(), valid.size()));
    for (size_t n = 0; n < valid.size(); ++n)
        EXPECT_FALSE(loader.OpenLoadMemory(valid.data(), n)) << "cut to " << n << " bytes";
}

// Random damage: each file is either refused or, when accepted, every block of
// every tag reads within bounds (the sanitizers watch the reads).
TEST(MalformedProjectSweep, RandomDamageNeverReadsOutOfBounds) {
    TempDir dir;
    std::vector<unsigned char> valid = SmallProject(dir);
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> v = valid;
        int hits = 1 + static_cast<int>(rng() % 4);
        // Hits may fall on the same byte or write the value already there, so a round can leave
        // the file less damaged than `hits` suggests, or not at all.
        for (int h = 0; h < hits; ++h) v[rng() % v.size()] = static_cast<unsigned char>(rng());
        ZelFileLoader loader;
        if (!loader.OpenLoadMemory(v.data(), v.size())) {
            ASSERT_STRNE(loader.GetLastError(), "");
            continue;
        }
        ++accepted;
        for (int r = 0; r < loader.GetChannelCount(); ++r) {
            loader.SelectChannel(r);
            Zel_Channel channel;
            // The result is ignored because damage may have altered the "ZLCH" tag; the point is
            // that the attempt reads within bounds.
            channel.LoadChannel(loader, nullptr);
            for (const char* tag : {"ZLCH", "TCNT", "TBLK", "TEND"}) {
                if (!loader.GetInfoIfTag(tag)) continue;
                // Each copy moves to the next block, so the loop ends. It stops at size 0, which
                // stands for both the end of the tag and an empty block.
                while (ULONG size = loader.GetSizeDataBlock(false)) {
                    // Sized to the block exactly, so that a sanitizer notices a write of even one
                    // byte too many.
                    std::vector<unsigned char> dst(size);
                    ASSERT_EQ(loader.CopyTagDataToPointer(dst.data()), size);
                }
            }
        }
    }
    // Keeps the test from passing without having read anything, should the loader refuse all 3000
    // files.
    EXPECT_GT(accepted, 0) << "some damage falls inside data and must load";
}

}  // namespace
