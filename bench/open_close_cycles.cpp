// open_close_cycles: opens a media file, plays a few frames of it and closes
// it, over and over in one process, and prints the open file descriptors,
// threads, live COM objects and resident memory as the cycles go on. A graph
// left behind by each opening shows as a count that climbs.
//
// Usage: open_close_cycles MEDIA [CYCLES]   (CYCLES defaults to 1000)
// Output: one line per report point, "cycle=N fds=F threads=T com=C rss_kib=R",
// then "rss_growth_after_50_kib=G" and "fds_change=D threads_change=E".
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ProcessResources.h"
#include "player/CMediaPlayer.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"

namespace pr = process_resources;

namespace {

// Opens the media with sound, plays until two frames were taken (at most
// 5 s), and closes it with the player.
bool Cycle(const char* media, IDirect3DDevice9* device) {
    CMediaPlayer player;
    if (FAILED(player.OpenMediaFile(media, device))) return false;
    CTextureRenderer* renderer = player.GetTextureRenderer();
    if (!renderer) return false;
    player.StartPlayback();
    int frames = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames < 2 && std::chrono::steady_clock::now() < limit) {
        player.UpdatePlayback();
        if (renderer->GetIsFrameReady()) {
            renderer->CopyFrameToTexture();
            renderer->SetFrameReady(false);
            ++frames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frames == 2;
}

void Report(int cycle, const pr::Snapshot& s) {
    std::printf("cycle=%d fds=%d threads=%d com=%ld rss_kib=%ld\n", cycle, s.descriptors, s.threads,
                static_cast<long>(StandInLiveObjectCount()), s.residentKiB);
    std::fflush(stdout);
}

// Streaming threads end a little after their pipeline: the counts settle.
pr::Snapshot Settled(const pr::Snapshot& reference) {
    return pr::WaitUntil(
        [&](const pr::Snapshot& s) {
            return s.descriptors <= reference.descriptors && s.threads <= reference.threads;
        },
        std::chrono::milliseconds(1000));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: open_close_cycles MEDIA [CYCLES]\n");
        return 2;
    }
    const int cycles = argc == 3 ? std::atoi(argv[2]) : 1000;
    CoInitialize(nullptr);
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = test_support::CreateTestDevice(&d3d);
    if (!device) {
        std::fprintf(stderr, "open_close_cycles: no Direct3D device\n");
        return 1;
    }
    pr::Snapshot first{};
    pr::Snapshot after50{};
    int failures = 0;
    for (int n = 1; n <= cycles; ++n) {
        if (!Cycle(argv[1], device)) ++failures;
        if (n == 1 || n == 50 || n % 100 == 0 || n == cycles) {
            const pr::Snapshot s = Settled(n == 1 ? pr::Take() : first);
            if (n == 1) first = s;
            if (n == 50) after50 = s;
            Report(n, s);
        }
    }
    const pr::Snapshot last = Settled(first);
    if (cycles >= 50)
        std::printf("rss_growth_after_50_kib=%ld\n", last.residentKiB - after50.residentKiB);
    std::printf("fds_change=%d threads_change=%d failures=%d\n",
                last.descriptors - first.descriptors, last.threads - first.threads, failures);
    device->Release();
    d3d->Release();
    return failures == 0 ? 0 : 1;
}
