// The channel's drawable texture against the video's size: made once on a
// device whose D3DX rounds sizes, made again when the size changes in the
// stream, and a texture that cannot be made for the new size neither freezes
// the channel nor leaves it "playing" for ever. Real clips through the real
// graph; D3DX's size override and failure hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "TestMedia.h"

namespace {

using media_fixture::MediaChannelTest;
using media_fixture::WaitFor;
using MT = Bry_DX8_MediaTexture;

class TextureSizeTest : public MediaChannelTest {
protected:
    CTextureRenderer* RendererOf(ChannelProbe& channel) {
        return channel.player() ? channel.player()->GetTextureRenderer() : nullptr;
    }
    // Binds until `count` more frames are uploaded; false on time-out.
    bool Upload(ChannelProbe& channel, UINT count) {
        const UINT uploads = Stats().SurfaceUpdates;
        return WaitFor([&] {
            channel.SetTexture(0);
            return Stats().SurfaceUpdates >= uploads + count;
        });
    }
    // Binds until the renderer has taken the stream's second size over.
    bool UntilSizeChanged(ChannelProbe& channel, LONG width) {
        return WaitFor([&] {
            channel.SetTexture(0);
            CTextureRenderer* r = RendererOf(channel);
            return r && r->GetVideoWidth() == width;
        });
    }
    static void PowerOfTwoDevice() {
        StandInD3DXTextureOverride rounding{};
        rounding.Format = D3DFMT_UNKNOWN;
        rounding.PowerOfTwo = TRUE;
        ASSERT_EQ(StandInD3DXSetTextureOverride(&rounding), D3D_OK);
    }
};

TEST_F(TextureSizeTest, ARoundedTextureIsMadeOnceAndAgainOnlyWhenTheSizeChanges) {
    ASSERT_NO_FATAL_FAILURE(PowerOfTwoDevice());
    {
        // 64 x 48 in textures of 64 x 64.
        const std::string clip = RequireClip("white-long.mkv", 300);
        ChannelProbe channel;
        ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
        ASSERT_TRUE(Upload(channel, 1));
        const UINT made = Stats().TexturesCreated;
        IDirect3DTexture9* texture = channel.texture();
        ASSERT_TRUE(Upload(channel, 10));
        EXPECT_EQ(Stats().TexturesCreated, made) << "textures made again while the size stayed";
        EXPECT_EQ(channel.texture(), texture);
        EXPECT_EQ(Describe(texture).Width, 64u);
        EXPECT_EQ(Describe(texture).Height, 64u);
    }
    {
        // 320 x 240, then 160 x 120 in the same stream: 512 x 256, then 256 x 128.
        const std::string clip = test_media::PathOf(test_media::Clip::WebmSizeChange);
        ASSERT_FALSE(clip.empty());
        ChannelProbe channel;
        ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
        ASSERT_TRUE(Upload(channel, 1));
        EXPECT_EQ(Describe(channel.texture()).Width, 512u);
        ASSERT_TRUE(UntilSizeChanged(channel, 160));
        ASSERT_TRUE(Upload(channel, 2));
        EXPECT_EQ(Describe(channel.texture()).Width, 256u);
        EXPECT_EQ(Describe(channel.texture()).Height, 128u);
    }
    EXPECT_TRUE(DebugTexts().empty());
}

struct FailureCase {
    const char* what;
    DWORD pool;     // whose texture fails: the renderer's or the channel's
    UINT failures;  // how many creations in a row fail
    bool recovers;  // the picture follows the new size; else the stream aborts
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class TextureFailureTest : public TextureSizeTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TextureFailureTest, AFailedTextureForANewSizeNeitherFreezesNorHides) {
    const FailureCase& c = GetParam();
    const std::string clip = test_media::PathOf(test_media::Clip::WebmSizeChange);
    ASSERT_FALSE(clip.empty());
    // Looping, so that only an abort can stop it (not the end of the clip).
    ChannelProbe channel;
    ASSERT_TRUE(channel.GetIsLoopingEnabled());
    ASSERT_TRUE(channel.LoadTextureFromFile(const_cast<char*>(clip.c_str())));
    ASSERT_TRUE(Upload(channel, 1));
    IDirect3DTexture9* before = channel.texture();
    // The next creations in that pool are those for the second size.
    StandInD3DXFailCreateTexture(c.failures, E_OUTOFMEMORY, STANDIN_D3DPOOL_BIT(c.pool));
    ASSERT_TRUE(UntilSizeChanged(channel, 160));

    if (c.recovers) {
        // Frames go on and the picture takes the new size.
        ASSERT_TRUE(Upload(channel, 3)) << "the channel froze";
        EXPECT_EQ(Describe(channel.texture()).Width, 160u);
        EXPECT_EQ(channel.GetPlaybackStatus(), MT::ePlaying);
    } else {
        // The stream is aborted; the status says so, the old picture stays.
        ASSERT_TRUE(WaitFor(
            [&] {
                channel.SetTexture(0);
                return channel.GetPlaybackStatus() == MT::eStopped;
            },
            std::chrono::milliseconds(1500)))
            << "still playing with a picture that cannot change";
        EXPECT_EQ(channel.texture(), before);
        EXPECT_EQ(Describe(channel.texture()).Width, 320u);
    }
    StandInD3DXResetHooks();
}

INSTANTIATE_TEST_SUITE_P(
    Pools, TextureFailureTest,
    ::testing::Values(
        // The renderer's system-memory texture fails once: made on the next frame.
        FailureCase{"renderer_once", D3DPOOL_SYSTEMMEM, 1, true},
        // ... and keeps failing: the stream ends.
        FailureCase{"renderer_always", D3DPOOL_SYSTEMMEM, 1000, false},
        // The channel's drawable texture fails once, or keeps failing.
        FailureCase{"drawable_once", D3DPOOL_DEFAULT, 1, true},
        FailureCase{"drawable_always", D3DPOOL_DEFAULT, 1000, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
