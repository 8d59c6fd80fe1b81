// What the persistence tests share: a scratch tree per test (a project
// directory, the host's base directory with its movie cache, a media
// directory and a directory that must stay untouched), saving and loading one
// channel through the real project file, reading a saved record's tags back,
// and writing records with chosen tags and blocks.
#pragma once

#include <gtest/gtest.h>

#include <Vantor.h>
#include <standin/host_standin.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MediaFixture.h"

namespace persistence_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using media_fixture::MediaChannelTest;

inline Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline Bytes Pattern(size_t n, unsigned seed = 7) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 167 + seed + i / 251) & 0xFF);
    return b;
}
inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U32(bits);
}

// The tags of one record, each with its blocks, in the file's order.
struct SavedTag {
    std::string name;
    std::vector<Bytes> blocks;
};
using SavedRecord = std::vector<SavedTag>;

inline const std::vector<std::string>& KnownTags() {
    static const std::vector<std::string> tags = {"ZLCH", "MTFN", "MTUR", "MTNS", "MTPL",
                                                  "MTLE", "MTEX", "MTMC", "MTPR", "MTMF"};
    return tags;
}

// Reads the known tags of record `index` (those present), each with as many
// blocks as the channel writes for it, in written order.
inline SavedRecord ReadRecord(const fs::path& file, int index = 0) {
    SavedRecord record;
    ZelFileLoader loader;
    EXPECT_TRUE(loader.OpenLoadFile(file.c_str())) << loader.GetLastError();
    EXPECT_TRUE(loader.SelectChannel(index));
    for (const std::string& name : KnownTags()) {
        if (!loader.GetInfoIfTag(name.c_str())) continue;
        SavedTag tag{name, {}};
        const int count = name == "MTMC" ? 4 : name == "ZLCH" ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            Bytes b(loader.GetSizeDataBlock(false));
            loader.CopyTagDataToPointer(b.data(), static_cast<ULONG>(b.size()));
            tag.blocks.push_back(std::move(b));
        }
        record.push_back(std::move(tag));
    }
    return record;
}
inline const SavedTag* FindTag(const SavedRecord& record, const std::string& name) {
    for (const SavedTag& t : record)
        if (t.name == name) return &t;
    return nullptr;
}
// The text of a text block up to its NUL.
inline std::string BlockText(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()),
                       strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A record written tag by tag: the base channel's part first (unless left
// out), then the given tags with their blocks, as another writer might.
struct RawTag {
    std::string name;
    std::vector<Bytes> blocks;
};
inline void WriteRawProject(const fs::path& file, const std::vector<std::vector<RawTag>>& records,
                            bool withBasePart = true) {
    ZelFileSaver saver;
    ASSERT_TRUE(saver.OpenSaveFile(file.c_str(), true));
    for (const auto& tags : records) {
        ASSERT_TRUE(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
        if (withBasePart) {
            Zel_Channel base;
            base.SetChannelName("MediaTexture");
            ASSERT_TRUE(base.SaveChannel(saver));
        }
        for (const RawTag& t : tags) {
            saver.SaveTag(t.name.c_str());
            for (const Bytes& b : t.blocks) {
                saver.SaveBlockSize(static_cast<ULONG>(b.size()));
                saver.SaveDataToFile(b.data(), static_cast<ULONG>(b.size()));
            }
        }
        saver.EndChannelRecord();
    }
    ASSERT_TRUE(saver.CloseSaveFile()) << saver.GetLastError();
}

// The channel's own tags of a fresh block, with every value given.
inline std::vector<RawTag> SettingsTags(const std::string& name, LONG kind = 0) {
    return {{"MTFN", {TextBytes(name + std::string(1, '\0'))}},
            {"MTUR", {TextBytes(std::string("http://") + std::string(1, '\0'))}},
            {"MTNS", {{1}}},
            {"MTPL", {{0}}},
            {"MTLE", {{0}}},
            {"MTEX", {{1}}},
            {"MTMC", {U32(static_cast<uint32_t>(kind)), F32(-1.0f), F32(-1.0f), U32(0xFFFFFFFFu)}},
            {"MTPR", {F32(1.0f)}}};
}

class ProjectTest : public MediaChannelTest {
protected:
    void SetUp() override {
        MediaChannelTest::SetUp();
        std::string tmpl = (fs::temp_directory_path() / "mt-persist-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = fs::canonical(tmpl);
        project_ = root_ / "project";
        base_ = root_ / "base";
        media_ = root_ / "media";
        outside_ = root_ / "outside";
        for (const fs::path& d : {project_, base_, media_, outside_}) fs::create_directories(d);
        WriteFile(outside_ / "victim", TextBytes("untouched"));
        HostSetBasePath(base_.c_str());
    }
    void TearDown() override {
        HostSetBasePath(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        MediaChannelTest::TearDown();
    }

    fs::path Movies() const { return base_ / "cache" / "movies"; }
    // Where a file is written while it is extracted, before it is renamed
    // into the movie cache.
    fs::path Unpacking() const { return base_ / "cache" / "unpack"; }

    // Saves `channel` as the only record of `file`; returns SaveChannel's result.
    static bool SaveOne(Bry_DX8_MediaTexture& channel, const fs::path& file) {
        ZelFileSaver saver;
        EXPECT_TRUE(saver.OpenSaveFile(file.c_str(), true));
        EXPECT_TRUE(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
        const bool saved = channel.SaveChannel(saver);
        saver.CloseSaveFile();
        return saved;
    }
    // Loads record `index` of `file` into `channel`; false when the file does
    // not open.
    static bool LoadOne(Bry_DX8_MediaTexture& channel, const fs::path& file,
                        Zel_ChannelGroup* group = nullptr, int index = 0) {
        ZelFileLoader loader;
        if (!loader.OpenLoadFile(file.c_str())) return false;
        EXPECT_TRUE(loader.SelectChannel(index));
        return channel.LoadChannel(loader, group);
    }

    // Every file under the scratch tree outside the movie cache, with its
    // content (links as "-> target").
    std::map<std::string, Bytes> OutsideTheCache() const {
        std::map<std::string, Bytes> files;
        for (auto it = fs::recursive_directory_iterator(root_);
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::path p = it->path();
            // The cache directories themselves are made by loading (a file
            // left in the one for extraction is listed).
            const fs::path cache = base_ / "cache";
            if (p == cache || p == Movies() || p == Unpacking() ||
                p.string().rfind(Movies().string() + "/", 0) == 0)
                continue;
            if (fs::is_symlink(it->symlink_status())) {
                files[p.string()] = TextBytes("-> " + fs::read_symlink(p).string());
            } else if (it->is_regular_file()) {
                files[p.string()] = ReadFile(p);
            } else {
                files[p.string()] = {};
            }
        }
        return files;
    }
    // The names in the movie cache (none when it does not exist).
    std::vector<std::string> CacheEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::directory_iterator(Movies(), ec); !ec && it != fs::directory_iterator();
             ++it)
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_, project_, base_, media_, outside_;
};

}  // namespace persistence_test
