// What the channel tests that open media share: the software Direct3D device
// set as the host's device, small clips made with GStreamer once per process,
// and bounded waits for the streaming thread.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>
#include <standin/d3d9_standin.h>
#include <standin/host_standin.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "ChannelProbe.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"
#include "tests/support/Wait.h"

namespace media_fixture {

namespace fs = std::filesystem;

// A directory of this process's own under the system's temporary directory,
// removed when the process ends.
inline const fs::path& WorkDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("mt-plugin-tests-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    struct Remover {
        const fs::path& path;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Remover remover{dir};
    return dir;
}

// A clip of `frames` frames at 30 per second, 64 x 48, all white, as raw
// BGR video in Matroska (no lossy step: pixels keep their exact values).
// Made once per name; empty when GStreamer could not make it.
inline std::string Clip(const std::string& name, int frames = 30, int width = 64, int height = 48) {
    const fs::path path = WorkDir() / name;
    if (!fs::exists(path)) {
        const std::string command =
            "gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(frames) +
            " pattern=white ! video/x-raw,format=BGR,width=" + std::to_string(width) +
            ",height=" + std::to_string(height) +
            ",framerate=30/1 ! matroskamux ! filesink location='" + path.string() +
            "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::exists(path)) return {};
    }
    return path.string();
}

// A live-stream clip of `seconds` seconds: H.264 in MPEG-TS, 160 x 120 (or
// the size given) at 30 frames a second with a key frame every half second,
// as a network server would stream it. Made once per name; empty when ffmpeg
// could not make it.
inline std::string TsClip(const std::string& name, int seconds, int width = 160, int height = 120) {
    const fs::path path = WorkDir() / name;
    if (!fs::exists(path) || fs::file_size(path) == 0) {
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=" +
            std::to_string(width) + "x" + std::to_string(height) +
            ":r=30:d=" + std::to_string(seconds) + " -c:v libx264 -g 15 -pix_fmt yuv420p '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0 || !fs::exists(path)) return {};
    }
    return path.string();
}

using test_support::WaitFor;

// The channel tests' base: a software device set as the host's device, a
// quiet recorder, no D3DX hooks, and every COM object released at the end.
class MediaChannelTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        StandInD3DXResetHooks();
        liveAtStart_ = StandInLiveObjectCount();
        device_ = test_support::CreateTestDevice(&d3d_);
        ASSERT_NE(device_, nullptr);
        HostSetDirect3dDevice(device_);
    }
    void TearDown() override {
        HostSetDirect3dDevice(nullptr);
        StandInD3DXResetHooks();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        // Channels, players, graphs and renderers made by the test are gone.
        EXPECT_EQ(StandInLiveObjectCount(), liveAtStart_);
        ChannelTest::TearDown();
    }

    StandInD3D9DeviceStats Stats() const {
        StandInD3D9DeviceStats s{};
        EXPECT_EQ(StandInD3D9GetDeviceStats(device_, &s), D3D_OK);
        return s;
    }
    // A default-pool texture of the device, one reference for the caller.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, format, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        return t;
    }
    static D3DSURFACE_DESC Describe(IDirect3DTexture9* texture) {
        D3DSURFACE_DESC d{};
        EXPECT_EQ(texture->GetLevelDesc(0, &d), D3D_OK);
        return d;
    }
    // The path of a clip made for the tests; the test fails when GStreamer
    // could not make it.
    static std::string RequireClip(const std::string& name, int frames = 30) {
        const std::string path = Clip(name, frames);
        if (path.empty()) ADD_FAILURE() << "could not make the clip " << name;
        return path;
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    LONG liveAtStart_ = 0;
};

}  // namespace media_fixture
