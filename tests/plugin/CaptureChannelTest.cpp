// A media texture channel on a capture device: the channel's opening of the
// capture kind and its per-frame update, with virtual cameras on the real
// enumerator, graph and software device.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "VirtualCameras.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
using MT = Bry_DX8_MediaTexture;

class CaptureChannelTest : public MediaChannelTest {
protected:
    void TearDown() override {
        MediaChannelTest::TearDown();
        StandInRemoveAllVirtualCameras();
    }
};

TEST_F(CaptureChannelTest, TheSecondDeviceReachesTheTextureLiveAndTheRightWayUp) {
    VirtualCameras cameras({"Zero", "One"});
    ChannelProbe channel;
    channel.CacheCaptureDeviceList();
    if (channel.GetCaptureDevicesCount() != 2) GTEST_SKIP() << "this machine has cameras";
    EXPECT_STREQ(channel.GetCaptureDeviceName(1), "One");
    channel.SetMediaType(MT::eMediaCapture);
    channel.SelectCaptureDeviceByIndex(1);
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>("__cap__")));
    ASSERT_NE(channel.texture(), nullptr);
    const D3DSURFACE_DESC desc = Describe(channel.texture());
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);  // play on load

    // The host's frames: several uploads of live frames.
    const UINT uploadsBefore = Stats().SurfaceUpdates;
    EXPECT_TRUE(WaitFor([&] {
        channel.SetTexture(0);
        return Stats().SurfaceUpdates >= uploadsBefore + 5;
    }));
    StandInTexturePixels pixels;
    ASSERT_TRUE(StandInReadTexturePixelsRGBA(channel.texture(), 0, &pixels));
    ASSERT_EQ(pixels.Width, 640u);
    auto at = [&](int x, int y) { return &pixels.Bytes[(static_cast<size_t>(y) * 640 + x) * 4]; };
    // The top-left bar is white; the bottom-left block the bars' dark blue.
    const BYTE* top = at(20, 20);
    EXPECT_GT(top[0], 240);
    EXPECT_GT(top[1], 240);
    EXPECT_GT(top[2], 240);
    const BYTE* bottom = at(20, 460);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], bottom[0] + 40);
    EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying) << "the live picture goes on";
}

}  // namespace
