// play_bench: plays one media file through the filter graph into the texture
// renderer with the host's side of every frame (CMediaPlayer::UpdatePlayback,
// CopyFrameToTexture into the system-memory texture, UpdateSurface into a
// default-pool texture), until the end of the stream, and prints what it
// cost. bench/play_vs_gst runs it next to a plain GStreamer pipeline.
//
// Output: "first-frame" as soon as the first frame is uploaded, then
// "ours cpu_ms=C wall_ms=W frames=N dropped=D", where N counts the frames
// uploaded and D the samples the renderer dropped as late.
// Usage: play_bench MEDIA [SECONDS] -- with SECONDS, plays that long (a live
// stream has no end) instead of to the end of the stream.
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "player/CMediaPlayer.h"
#include "bench/BenchUpload.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"

namespace {

double CpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: play_bench MEDIA [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 0.0;
    if (argc == 3 && !(seconds > 0.0 && seconds < 3600.0)) {
        std::fprintf(stderr, "play_bench: SECONDS must be between 0 and 3600\n");
        return 2;
    }
    CoInitialize(nullptr);
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = test_support::CreateTestDevice(&d3d);
    if (!device) {
        std::fprintf(stderr, "play_bench: no Direct3D device\n");
        return 1;
    }

    int frames = 0;
    int dropped = 0;
    const double cpuStart = CpuMilliseconds();
    const auto wallStart = std::chrono::steady_clock::now();
    {
        CMediaPlayer player;
        player.SetNoSound(true);
        HRESULT hr = player.OpenMediaFile(argv[1], device);
        CTextureRenderer* renderer = player.GetTextureRenderer();
        if (FAILED(hr) || !renderer) {
            std::fprintf(stderr, "play_bench: cannot open %s (0x%08x)\n", argv[1],
                         static_cast<unsigned>(hr));
            return 1;
        }
        // The drawable texture, as the channel makes it.
        IDirect3DTexture9* drawable = nullptr;
        D3DXCreateTexture(device, static_cast<UINT>(renderer->GetVideoWidth()),
                          static_cast<UINT>(renderer->GetVideoHeight()), 1, 0, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &drawable);
        player.SetLoopingEnabled(false);
        player.StartPlayback();
        // The host's loop: poll often enough to take every frame (a display
        // at 250 Hz), bounded by four times the media's duration.
        const auto limit =
            seconds > 0.0
                ? std::chrono::milliseconds(static_cast<long>(seconds * 1000.0))
                : std::chrono::milliseconds(static_cast<long>(player.GetDuration() * 4.0f) + 5000);
        while (!player.IsStopped() && std::chrono::steady_clock::now() - wallStart < limit) {
            player.UpdatePlayback();
            if (bench::UploadWaitingFrame(renderer, device, drawable)) {
                if (++frames == 1) {
                    std::printf("first-frame\n");
                    std::fflush(stdout);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        IQualProp* quality = nullptr;
        if (SUCCEEDED(static_cast<IBaseFilter*>(renderer)->QueryInterface(
                IID_IQualProp, reinterpret_cast<void**>(&quality)))) {
            quality->get_FramesDroppedInRenderer(&dropped);
            quality->Release();
        }
        if (drawable) drawable->Release();
    }
    const double cpu = CpuMilliseconds() - cpuStart;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
            .count();
    device->Release();
    d3d->Release();
    std::printf("ours cpu_ms=%.1f wall_ms=%.1f frames=%d dropped=%d\n", cpu, wall, frames, dropped);
    return 0;
}
