// control_latency: how long the host's thread spends in the player's playback
// commands while a clip plays through the real graph into the texture
// renderer, with the host's upload of every frame in between. Every 250 ms
// it issues the next command of a fixed round (a seek, a rate change and
// back, a pause and a start, a stop and a start, a seek back to the start)
// and times the call. Prints one line per command:
//   <command> calls=N median_ms=M max_ms=X
// and last the host loop's own figure, the longest time between two of its
// iterations while commands were issued:
//   host longest_iteration_ms=L frames=F
// Usage: control_latency MEDIA [SECONDS]   (default 10 s)
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "player/CMediaPlayer.h"
#include "bench/BenchUpload.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: control_latency MEDIA [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    CoInitialize(nullptr);
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = test_support::CreateTestDevice(&d3d);
    if (!device) {
        std::fprintf(stderr, "control_latency: no Direct3D device\n");
        return 1;
    }
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> cpuTimes;
    double longestIteration = 0.0;
    int frames = 0;
    {
        CMediaPlayer player;
        player.SetNoSound(true);
        if (FAILED(player.OpenMediaFile(argv[1], device)) || !player.GetTextureRenderer()) {
            std::fprintf(stderr, "control_latency: cannot open %s\n", argv[1]);
            return 1;
        }
        CTextureRenderer* renderer = player.GetTextureRenderer();
        IDirect3DTexture9* drawable = nullptr;
        D3DXCreateTexture(device, static_cast<UINT>(renderer->GetVideoWidth()),
                          static_cast<UINT>(renderer->GetVideoHeight()), 1, 0, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &drawable);
        player.SetLoopingEnabled(true);
        player.StartPlayback();
        const ULONG duration = static_cast<ULONG>(player.GetDuration());
        auto timed = [&](const char* name, const std::function<void()>& call) {
            const double cpuStart = ThreadCpuMs();
            const auto start = Clock::now();
            call();
            times[name].push_back(Ms(Clock::now() - start));
            cpuTimes[name].push_back(ThreadCpuMs() - cpuStart);
        };
        // One round of commands; each runs 250 ms after the one before.
        const std::vector<std::function<void()>> round = {
            [&] { timed("SeekToPosition", [&] { player.SeekToPosition(duration * 3 / 5); }); },
            [&] { timed("SetPlaybackRate", [&] { player.SetPlaybackRate(1.5f); }); },
            [&] { timed("SetPlaybackRate", [&] { player.SetPlaybackRate(1.0f); }); },
            [&] { timed("PausePlayback", [&] { player.PausePlayback(); }); },
            [&] { timed("StartPlayback", [&] { player.StartPlayback(); }); },
            [&] { timed("StopPlayback", [&] { player.StopPlayback(); }); },
            [&] { timed("StartPlayback", [&] { player.StartPlayback(); }); },
            [&] { timed("SeekToPosition", [&] { player.SeekToPosition(duration / 5); }); },
        };
        const auto begin = Clock::now();
        auto next = begin + std::chrono::milliseconds(500);
        size_t step = 0;
        auto last = Clock::now();
        while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
            const auto now = Clock::now();
            longestIteration = std::max(longestIteration, Ms(now - last));
            last = now;
            if (now >= next) {
                round[step++ % round.size()]();
                next += std::chrono::milliseconds(250);
            }
            player.UpdatePlayback();
            if (bench::UploadWaitingFrame(renderer, device, drawable)) ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        if (drawable) drawable->Release();
    }
    device->Release();
    d3d->Release();
    for (auto& [name, values] : times) {
        std::vector<double>& cpu = cpuTimes[name];
        std::sort(values.begin(), values.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%s calls=%zu median_ms=%.3f max_ms=%.3f cpu_median_ms=%.3f cpu_max_ms=%.3f\n",
                    name.c_str(), values.size(), values[values.size() / 2], values.back(),
                    cpu[cpu.size() / 2], cpu.back());
    }
    std::printf("host longest_iteration_ms=%.1f frames=%d\n", longestIteration, frames);
    return 0;
}
