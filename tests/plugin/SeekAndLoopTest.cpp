// Seeks and loops as the host sees them through the channel, on clips whose
// frames carry their own number (a strip of 16 black or white cells across
// the top of the picture): a seek on a playing channel comes back at once
// while the texture keeps its last frame until the first frame of the new
// position, and a loop at the end of the stream loses no frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "MediaFixture.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WorkDir;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;

// An H.264 clip of `seconds` at 30 frames a second whose every frame shows
// its number in the top strip; one key frame every `gop` frames. Made once
// per name with ffmpeg; empty when it cannot be made.
std::string MarkedClip(const std::string& name, int seconds, int gop, int width, int height) {
    const std::string path = (WorkDir() / name).string();
    if (!media_fixture::fs::exists(path)) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string strip = std::to_string(width) + "x" + std::to_string(height / 16);
        const std::string d = std::to_string(seconds);
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size +
            ":rate=30:duration=" + d + " -f lavfi -i color=black:size=" + strip +
            ":rate=30:duration=" + d +
            " -filter_complex \"[1:v]format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X*16/W))),2)'"
            "[m];[0:v][m]overlay=0:0:shortest=1,format=yuv420p\" -c:v libx264 -threads 1 -g " +
            std::to_string(gop) + " -movflags +faststart '" + path + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !media_fixture::fs::exists(path)) return {};
    }
    return path;
}

class SeekAndLoopTest : public MediaChannelTest {
protected:
    // The frame number the channel's texture shows, or -1 for a picture
    // without a clean strip.
    int TextureMark(ChannelProbe& channel) {
        StandInTexturePixels pixels;
        if (!channel.texture() || !StandInReadTexturePixelsRGBA(channel.texture(), 0, &pixels))
            return -1;
        const UINT row = pixels.Height / 32;
        int mark = 0;
        for (int bit = 0; bit < 16; ++bit) {
            const UINT x = (2 * bit + 1) * pixels.Width / 32;
            const BYTE* texel = &pixels.Bytes[(row * pixels.Width + x) * 4];
            const int luma = (texel[0] + 2 * texel[1] + texel[2]) / 4;
            if (luma > 160)
                mark |= 1 << bit;
            else if (luma > 96)
                return -1;
        }
        return mark;
    }

    // One host frame: bind the texture; the frame number when a new video
    // frame was uploaded in it, else -2.
    int HostFrame(ChannelProbe& channel) {
        const UINT before = Stats().SurfaceUpdates;
        channel.SetTexture(0);
        return Stats().SurfaceUpdates != before ? TextureMark(channel) : -2;
    }

    // Host frames every 4 ms until `enough` says so or the time is up; the
    // frame numbers of the uploads, in order.
    template <class Enough>
    std::vector<int> PlayUntil(ChannelProbe& channel, Enough enough, std::chrono::seconds limit) {
        std::vector<int> marks;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && !enough(marks)) {
            const int mark = HostFrame(channel);
            if (mark != -2) marks.push_back(mark);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return marks;
    }
};

TEST_F(SeekAndLoopTest, ASeekWhilePlayingReturnsAtOnceAndTheNextFrameIsFromTheNewPosition) {
    // A single key frame: an exact seek near the end decodes nearly the whole
    // clip before its frame exists, which the call must not wait for.
    const std::string clip = MarkedClip("marks_one_key_frame.mp4", 10, 300, 640, 480);
    ASSERT_FALSE(clip.empty()) << "could not make the clip";
    ChannelProbe channel;
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    ASSERT_EQ(channel.GetPlaybackStatus(), Bry_DX8_MediaTexture::ePlaying);
    const std::vector<int> before = PlayUntil(
        channel, [](const std::vector<int>& m) { return m.size() >= 5; }, std::chrono::seconds(10));
    ASSERT_GE(before.size(), 5u);
    const int lastShown = before.back();
    ASSERT_GE(lastShown, 0);
    ASSERT_LT(lastShown, 200);

    constexpr ULONG kTargetMs = 9500;
    constexpr int kTargetFrame = kTargetMs * kFps / 1000;
    const auto start = Clock::now();
    channel.SeekToPosition(kTargetMs);
    const auto took = Clock::now() - start;
    // Generous: the call only queues the seek; decoding up to the frame
    // takes far longer than this.
    EXPECT_LT(took, std::chrono::milliseconds(100))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_NEAR(channel.GetCurrentPosition(), static_cast<float>(kTargetMs), 1.0f)
        << "the position answers the new position at once";

    // Until the new position's first frame, the texture keeps showing an old
    // frame (one that was already waiting may still be uploaded); after it,
    // only frames of the new position come.
    bool arrived = false;
    int oldUploads = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        const int mark = HostFrame(channel);
        const int shown = TextureMark(channel);
        if (!arrived) {
            ASSERT_GE(shown, 0) << "the texture lost its picture during the seek";
            if (mark >= 0 && mark < kTargetFrame) ++oldUploads;
            if (mark >= kTargetFrame) arrived = true;
        } else if (mark != -2) {
            EXPECT_GE(mark, kTargetFrame) << "a frame of the old position after the new one";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_TRUE(arrived) << "no frame of the new position within 10 s";
    EXPECT_LE(oldUploads, 1);
}

TEST_F(SeekAndLoopTest, LoopingAtTheEndOfTheStreamLosesNoFrameAtTheSeams) {
    constexpr int kFrames = 2 * kFps;
    const std::string clip = MarkedClip("marks_2s.mp4", 2, kFps, 320, 240);
    ASSERT_FALSE(clip.empty()) << "could not make the clip";
    ChannelProbe channel;
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    ASSERT_TRUE(channel.GetIsLoopingEnabled());

    auto seams = [](const std::vector<int>& marks) {
        int count = 0;
        for (size_t i = 1; i < marks.size(); ++i)
            if (marks[i] >= 0 && marks[i - 1] >= 0 && marks[i] < marks[i - 1]) ++count;
        return count;
    };
    // Three seams: the first loop, and two that follow a loop already made.
    const std::vector<int> marks = PlayUntil(
        channel, [&](const std::vector<int>& m) { return seams(m) >= 3; },
        std::chrono::seconds(20));
    ASSERT_GE(seams(marks), 3) << "the clip did not loop three times within 20 s";
    for (size_t i = 1; i < marks.size(); ++i) {
        ASSERT_GE(marks[i], 0) << "upload " << i << " shows no frame number";
        if (marks[i] < marks[i - 1]) {
            EXPECT_EQ(marks[i - 1], kFrames - 1)
                << "the pass before seam at upload " << i << " lost its last frames";
            EXPECT_EQ(marks[i], 0)
                << "the pass after seam at upload " << i << " lost its first frames";
        }
    }
}

}  // namespace
