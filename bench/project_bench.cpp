// project_bench: how fast loading a project writes its embedded media file
// into the movie cache. Loads record 0 of PROJECT into a media texture
// channel (no Direct3D device: the opening that follows stops at once, so the
// time is the extraction's), RUNS times, and prints one line per run:
//   "extract ms=T bytes=N"
// bench/project_save_open compares it with cp of the same file in the same run.
//   project_bench PROJECT BASE_DIR RUNS
#include <Vantor.h>
#include <objbase.h>
#include <standin/host_standin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "plugin/Bry_DX8_MediaTexture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: project_bench PROJECT BASE_DIR RUNS\n");
        return 2;
    }
    CoInitialize(nullptr);
    HostSetDebugLogToStderr(false);
    HostSetBasePath(argv[2]);
    const int runs = std::atoi(argv[3]);
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove_all(std::filesystem::path(argv[2]) / "cache");
        ZelFileLoader loader;
        if (!loader.OpenLoadFile(argv[1]) || !loader.SelectChannel(0)) {
            std::fprintf(stderr, "project_bench: %s\n", loader.GetLastError());
            return 1;
        }
        Bry_DX8_MediaTexture channel;
        const auto t0 = std::chrono::steady_clock::now();
        channel.LoadChannel(loader, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        // What the extraction wrote: the files in the movie cache.
        unsigned long long bytes = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(argv[2]) / "cache" / "movies", ec))
            bytes += entry.file_size();
        std::printf("extract ms=%.1f bytes=%llu\n",
                    std::chrono::duration<double, std::milli>(t1 - t0).count(), bytes);
        HostClearDebugMessages();
    }
    return 0;
}
