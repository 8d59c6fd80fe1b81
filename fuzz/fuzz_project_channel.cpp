// Fuzz target for the media texture channel's block: the input is a project
// file, and every record of it (up to four) is loaded into a fresh media
// texture channel, as a host loads a project someone sent. The channel is then
// saved and its saved block loaded again, which must always work.
//
// What must hold, whatever the bytes:
//  - no crash, leak or sanitizer report (the channel copies every block into
//    fields of fixed size);
//  - nothing is written outside the movie cache: after each input the base
//    directory holds at most "cache", "cache/movies" and plain files directly
//    inside the movie cache (no links, no directories, no temporary files), and
//    the empty directory that extraction writes in.
//
// There is no Direct3D device, so every opening stops before building a
// graph: the target spends its time in the persistence code. The base
// directory and the project directory are scratch directories of the process.
#include <windows.h>

#include <Vantor.h>
#include <objbase.h>
#include <standin/host_standin.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzSetup.h"
#include "plugin/Bry_DX8_MediaTexture.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root, base, project, saved;
};

const Scratch& Dirs() {
    static const Scratch dirs = [] {
        Scratch s;
        s.root = fuzz::ScratchName("fuzz_project_channel");
        s.base = s.root / "base";
        s.project = s.root / "project";
        s.saved = s.root / "saved.vntp";
        fs::create_directories(s.base);
        fs::create_directories(s.project);
        return s;
    }();
    return dirs;
}

// Only the cache directories and plain files directly in the movie cache.
void CheckBaseHoldsOnlyTheCache() {
    const fs::path cache = Dirs().base / "cache";
    const fs::path movies = cache / "movies";
    const fs::path unpack = cache / "unpack";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Dirs().base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        // Extraction writes in "cache/unpack" and renames into the movie
        // cache: that directory may stay, empty. A file left in it is a
        // temporary file left behind.
        if (p == cache || p == movies || p == unpack) {
            FUZZ_CHECK(fs::is_directory(fs::symlink_status(p)));
            continue;
        }
        FUZZ_CHECK(p.parent_path() == movies);
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(p)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CoInitialize(nullptr);
    HostSetDebugLogToStderr(false);
    HostSetBasePath(Dirs().base.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZelFileLoader loader;
    if (!loader.OpenLoadMemory(data, size)) return 0;
    Zel_ChannelGroup group;
    group.SetProjectPath(Dirs().project.c_str());
    const int count = loader.GetChannelCount() < 4 ? loader.GetChannelCount() : 4;
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(loader.SelectChannel(i));
        Bry_DX8_MediaTexture channel;
        if (!channel.LoadChannel(loader, &group)) continue;

        // What the channel made of the bytes saves and loads again.
        {
            ZelFileSaver saver;
            FUZZ_CHECK(saver.OpenSaveFile(Dirs().saved.c_str(), true));
            FUZZ_CHECK(saver.BeginChannelRecord(GUID_BryDX8MediaTextureType));
            channel.SaveChannel(saver);
            FUZZ_CHECK(saver.CloseSaveFile());
        }
        ZelFileLoader again;
        FUZZ_CHECK(again.OpenLoadFile(Dirs().saved.c_str()));
        FUZZ_CHECK(again.SelectChannel(0));
        Bry_DX8_MediaTexture reloaded;
        FUZZ_CHECK(reloaded.LoadChannel(again, &group));
    }
    CheckBaseHoldsOnlyTheCache();
    std::error_code ec;
    fs::remove_all(Dirs().base / "cache", ec);
    HostClearDebugMessages();
    return 0;
}
