// Opening, playing and closing media many times gives back everything each
// opening took: descriptors, threads, live COM objects and memory. The live
// COM count alone cannot see a GStreamer pipeline left behind (it is no COM
// object), nor can LeakSanitizer (GLib's allocations are suppressed), so the
// process's own counts are read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "ProcessResources.h"
#include "TestMedia.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
namespace pr = process_resources;

constexpr int kCycles = 100;
constexpr int kWarmUpCycles = 5;
// Resident memory may grow this much over the cycles after the warm-up:
// allocator caches and GStreamer's lazily made tables, which vary with the
// machine's load (up to 6 MB seen with eight suites running at once), not a
// pipeline per opening: each left-behind pipeline costs 150 KB or more, so
// 100 of them pass this by half again.
constexpr long kRssSlackKiB = 10 * 1024;

// ASan keeps freed memory in quarantine, so resident memory only says
// something about leaks in a build without a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRssMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif
#else
constexpr bool kRssMeaningful = true;
#endif

class ResourceDisciplineTest : public MediaChannelTest {
protected:
    void SetUp() override {
        MediaChannelTest::SetUp();
        clip_ = test_media::PathOf(test_media::Clip::Mp4H264Aac);  // video and sound
        ASSERT_FALSE(clip_.empty());
    }
    // Binds the channel's texture (as a host's frame does) until two frames
    // have been uploaded.
    bool PlayAFewFrames(ChannelProbe& channel) {
        const UINT uploads = Stats().SurfaceUpdates;
        return WaitFor([&] {
            channel.SetTexture(0);
            return Stats().SurfaceUpdates >= uploads + 2;
        });
    }
    void ExpectBackAt(const pr::Snapshot& baseline, LONG liveBaseline) {
        const pr::Snapshot now = pr::WaitUntil([&](const pr::Snapshot& s) {
            return s.descriptors <= baseline.descriptors && s.threads <= baseline.threads;
        });
        EXPECT_EQ(now.descriptors, baseline.descriptors) << "open file descriptors";
        EXPECT_LE(now.threads, baseline.threads) << "threads";
        EXPECT_EQ(StandInLiveObjectCount(), liveBaseline) << "live COM objects";
        if (kRssMeaningful) {
            EXPECT_LE(now.residentKiB - baseline.residentKiB, kRssSlackKiB)
                << "resident memory grew from " << baseline.residentKiB << " KiB";
        }
    }
    std::string clip_;
};

// The host's reopening: device loss drops the graph, the next bind opens the
// media again, in the same channel.
TEST_F(ResourceDisciplineTest, ReopeningInOneChannelGivesEverythingBack) {
    pr::Snapshot baseline;
    LONG liveBaseline = 0;
    {
        ChannelProbe channel;
        ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip_.c_str())));
        for (int cycle = 0; cycle < kWarmUpCycles + kCycles; ++cycle) {
            if (cycle == kWarmUpCycles) {
                // Closed, as after every cycle: the baseline has no graph.
                channel.InvalidateDeviceObjects();
                baseline = pr::WaitUntil([](const pr::Snapshot&) { return false; },
                                         std::chrono::milliseconds(200));
                liveBaseline = StandInLiveObjectCount();
                channel.SetTexture(0);
            }
            ASSERT_TRUE(PlayAFewFrames(channel)) << "cycle " << cycle;
            channel.InvalidateDeviceObjects();
            EXPECT_FALSE(channel.GetIsRenderReady());
            channel.SetTexture(0);  // opens the media again
            ASSERT_TRUE(channel.GetIsRenderReady()) << "cycle " << cycle;
        }
        channel.InvalidateDeviceObjects();
        ExpectBackAt(baseline, liveBaseline);
    }
    EXPECT_TRUE(DebugTexts().empty());
}

// A channel per opening, as a host that makes and deletes channels does.
TEST_F(ResourceDisciplineTest, FreshChannelsGiveEverythingBack) {
    auto cycle = [&](int n) {
        auto channel = std::make_unique<ChannelProbe>();
        ASSERT_TRUE(channel->LoadTextureFromFile(const_cast<char*>(clip_.c_str())))
            << "cycle " << n;
        ASSERT_TRUE(PlayAFewFrames(*channel)) << "cycle " << n;
    };
    for (int n = 0; n < kWarmUpCycles; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    const pr::Snapshot baseline =
        pr::WaitUntil([](const pr::Snapshot&) { return false; }, std::chrono::milliseconds(200));
    const LONG liveBaseline = StandInLiveObjectCount();
    for (int n = 0; n < kCycles; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    ExpectBackAt(baseline, liveBaseline);
    EXPECT_TRUE(DebugTexts().empty());
}

// Eight channels at once, as a host showing several videos does, made,
// played together and deleted together, many times over: what they took
// comes back with the last of them.
TEST_F(ResourceDisciplineTest, EightChannelsAtOnceGiveEverythingBack) {
    constexpr int kChannels = 8;
    constexpr int kGroupCycles = 12;
    // Media of different containers and codecs, each on two channels.
    const test_media::Clip clips[] = {test_media::Clip::Mp4H264Aac, test_media::Clip::WebmVp8Vorbis,
                                      test_media::Clip::MkvH264Vorbis,
                                      test_media::Clip::AviMjpegNoAudio};
    std::vector<std::string> paths;
    for (test_media::Clip clip : clips) {
        paths.push_back(test_media::PathOf(clip));
        ASSERT_FALSE(paths.back().empty()) << test_media::NameOf(clip);
    }
    auto cycle = [&](int n) {
        std::vector<std::unique_ptr<ChannelProbe>> channels;
        for (int i = 0; i < kChannels; ++i) {
            channels.push_back(std::make_unique<ChannelProbe>());
            const std::string& path = paths[static_cast<size_t>(i) % paths.size()];
            ASSERT_TRUE(channels.back()->LoadTextureFromFile(const_cast<char*>(path.c_str())))
                << "cycle " << n << ", channel " << i;
        }
        // One host frame binds every channel once; each must upload two frames.
        std::vector<int> uploads(kChannels, 0);
        ASSERT_TRUE(WaitFor([&] {
            bool all = true;
            for (int i = 0; i < kChannels; ++i) {
                const UINT before = Stats().SurfaceUpdates;
                channels[static_cast<size_t>(i)]->SetTexture(0);
                if (Stats().SurfaceUpdates != before) ++uploads[static_cast<size_t>(i)];
                all = all && uploads[static_cast<size_t>(i)] >= 2;
            }
            return all;
        })) << "cycle "
            << n;
    };
    for (int n = 0; n < kWarmUpCycles; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    const pr::Snapshot baseline =
        pr::WaitUntil([](const pr::Snapshot&) { return false; }, std::chrono::milliseconds(200));
    const LONG liveBaseline = StandInLiveObjectCount();
    for (int n = 0; n < kGroupCycles; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    ExpectBackAt(baseline, liveBaseline);
    EXPECT_TRUE(DebugTexts().empty());
}

}  // namespace
