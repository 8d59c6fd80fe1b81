// A streaming thread delivers frames through the base classes and changes
// the media type now and then, while the host thread uploads frames and reads
// pixels, as the channel does. Every frame is one grey level, so a torn frame
// (two levels in one texture) or a pixel that is not grey shows a broken
// hand-off; ThreadSanitizer reports any unordered access.
#include "renderer_fixture.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace dshow_test;

namespace {

struct Size {
    LONG w, h;
};

TEST_F(TextureRendererTest, StreamingAndTypeChangesRaceTheHostSafely) {
    const Size sizes[] = {{32, 16}, {48, -24}, {17, 9}, {64, 8}};
    ASSERT_EQ(ConnectWith(MakeVideoInfoType(sizes[0].w, sizes[0].h)), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);

    constexpr int kFrames = 3000;
    constexpr int kFramesPerType = 97;
    std::atomic<bool> streaming{true};
    std::atomic<int> delivered{0};
    std::thread streamer([&] {
        size_t current = 0;
        for (int i = 0; i < kFrames; ++i) {
            bool change = i > 0 && i % kFramesPerType == 0;
            if (change) current = (current + 1) % std::size(sizes);
            const Size s = sizes[current];
            auto sample = MakeRgb24Sample(s.w, s.h);
            std::memset(sample->Data(), 1 + i % 250, static_cast<size_t>(sample->GetSize()));
            if (change) sample->SetNewMediaType(MakeVideoInfoType(s.w, s.h));
            // The last frame waits until the host has taken the one before,
            // so that it is never dropped: the host then always ends on the
            // last size, however the two threads were scheduled.
            if (i == kFrames - 1) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (renderer_->GetIsFrameReady() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
            if (connector_->Deliver(sample) == S_OK) ++delivered;
            // Give the host a chance at most frames, as a real stream's pace does.
            for (int spin = 0; spin < 50 && renderer_->GetIsFrameReady(); ++spin)
                std::this_thread::yield();
        }
        streaming = false;
    });

    int uploads = 0, torn = 0, notGrey = 0, badSize = 0;
    std::set<LONG> widthsSeen;
    while (streaming || renderer_->GetIsFrameReady()) {
        Bgr p = PixelBytes(renderer_, 3, 2);
        if (p[0] != p[1] || p[1] != p[2]) ++notGrey;
        if (!renderer_->GetIsFrameReady()) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
        IDirect3DTexture9* texture = renderer_->GetTexture();
        ASSERT_NE(texture, nullptr);
        StandInTexturePixels px;
        ASSERT_TRUE(StandInReadTexturePixels(texture, 0, &px));
        if (static_cast<LONG>(px.Width) != renderer_->GetVideoWidth() ||
            static_cast<LONG>(px.Height) != renderer_->GetVideoHeight())
            ++badSize;
        for (size_t i = 0; i < px.Bytes.size(); i += 4)
            if (px.Bytes[i] != px.Bytes[0] || px.Bytes[i + 1] != px.Bytes[0] ||
                px.Bytes[i + 2] != px.Bytes[0] || px.Bytes[i + 3] != 255) {
                ++torn;
                break;
            }
        ++uploads;
        widthsSeen.insert(renderer_->GetVideoWidth());
        renderer_->SetFrameReady(false);
    }
    streamer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notGrey, 0);
    EXPECT_EQ(badSize, 0);
    EXPECT_EQ(delivered.load(), kFrames) << "every sample was accepted";
    EXPECT_GT(uploads, 0);
    EXPECT_GE(widthsSeen.size(), 2u) << "the host saw no type change (" << uploads << " uploads)";
    EXPECT_EQ(renderer_->GetVideoWidth(), sizes[(kFrames - 1) / kFramesPerType % 4].w);
}

}  // namespace
