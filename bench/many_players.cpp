// many_players: N players of one media file in one process, driven from one
// host loop at 60 Hz as a host with N channels drives them (each player's
// per-frame work, then the upload of its waiting frame), for a fixed time.
// A measurement of how channels share the machine, not a CI test.
//
// Output, one line:
//   players=N cpu_per_frame_ms=C uploaded_pct=P threads=T threads_per_player=TP
//   rss_mb=R rss_per_player_mb=RP tick_mean_ms=M tick_max_ms=X
// C is the process's CPU over the frames uploaded by all players, P the
// frames uploaded over those due in the time played (clip rate x seconds,
// per player), T the process's threads while playing, R its resident memory
// then (RP both over the players, less a process with no player open).
// Usage: many_players MEDIA N [SECONDS]   (default 10 s)
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUpload.h"
#include "player/CMediaPlayer.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"

namespace {

double CpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A field of /proc/self/status ("Threads", "VmRSS" in kB).
long StatusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == std::string(name) + ":") {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

struct Channel {
    std::unique_ptr<CMediaPlayer> player;
    IDirect3DTexture9* drawable = nullptr;
    long uploaded = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: many_players MEDIA N [SECONDS]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const double seconds = argc == 4 ? std::atof(argv[3]) : 10.0;
    if (count < 1 || count > 256 || !(seconds > 0.0 && seconds < 3600.0)) {
        std::fprintf(stderr, "many_players: N from 1 to 256, SECONDS from 0 to 3600\n");
        return 2;
    }
    CoInitialize(nullptr);
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = test_support::CreateTestDevice(&d3d);
    if (!device) {
        std::fprintf(stderr, "many_players: no Direct3D device\n");
        return 1;
    }
    const long baseRss = StatusField("VmRSS");
    std::vector<Channel> channels(static_cast<size_t>(count));
    double fps = 0.0;
    for (Channel& c : channels) {
        c.player = std::make_unique<CMediaPlayer>();
        c.player->SetNoSound(true);
        const HRESULT hr = c.player->OpenMediaFile(argv[1], device);
        CTextureRenderer* renderer = c.player->GetTextureRenderer();
        if (FAILED(hr) || !renderer) {
            std::fprintf(stderr, "many_players: cannot open %s (0x%08x)\n", argv[1],
                         static_cast<unsigned>(hr));
            return 1;
        }
        D3DXCreateTexture(device, static_cast<UINT>(renderer->GetVideoWidth()),
                          static_cast<UINT>(renderer->GetVideoHeight()), 1, 0, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &c.drawable);
        c.player->SetLoopingEnabled(true);
        const REFERENCE_TIME frame = renderer->GetAvgTimePerFrame();
        if (frame > 0) fps = 1e7 / static_cast<double>(frame);
    }
    for (Channel& c : channels) c.player->StartPlayback();

    const double cpuStart = CpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const auto tick = std::chrono::microseconds(16667);
    auto next = start;
    long threads = 0, rss = 0;
    double tickSum = 0, tickMax = 0;
    long ticks = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        const auto t0 = std::chrono::steady_clock::now();
        for (Channel& c : channels) {
            c.player->UpdatePlayback();
            if (bench::UploadWaitingFrame(c.player->GetTextureRenderer(), device, c.drawable))
                ++c.uploaded;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        tickSum += ms;
        tickMax = std::max(tickMax, ms);
        if (++ticks % 60 == 30) {
            threads = std::max(threads, StatusField("Threads"));
            rss = std::max(rss, StatusField("VmRSS"));
        }
        next += tick;
        std::this_thread::sleep_until(next);
    }
    const double cpu = CpuMilliseconds() - cpuStart;
    const double played =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long uploaded = 0;
    for (const Channel& c : channels) uploaded += c.uploaded;
    const double due = fps * played * count;
    std::printf(
        "players=%d cpu_per_frame_ms=%.3f uploaded_pct=%.1f threads=%ld threads_per_player=%.2f "
        "rss_mb=%.0f rss_per_player_mb=%.1f tick_mean_ms=%.2f tick_max_ms=%.2f\n",
        count, cpu / std::max(uploaded, 1L), due > 0 ? 100.0 * uploaded / due : 0.0, threads,
        static_cast<double>(threads) / count, rss / 1024.0, (rss - baseRss) / 1024.0 / count,
        tickSum / std::max(ticks, 1L), tickMax);
    for (Channel& c : channels) {
        c.player.reset();
        if (c.drawable) c.drawable->Release();
    }
    device->Release();
    d3d->Release();
    return 0;
}
