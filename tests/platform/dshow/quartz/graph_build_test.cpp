// Building the decode branch: what the renderer is offered and given, for
// each container and codec, and how a graph fails for input it cannot play.
#include "graph_fixture.h"

using test_media::Clip;
using test_media::InfoOf;
using test_media::kBottomColour;
using test_media::kTopColours;
using test_media::ToString;

namespace {

struct ClipCase {
    Clip clip;
    const char* why;
};

class PlayableClipTest : public GraphTest, public ::testing::WithParamInterface<ClipCase> {};

// Each clip connects as 24-bit bottom-up RGB at its own size, and the first
// frame (shown while paused) has the right colours the right way up.
TEST_P(PlayableClipTest, ConnectsAsBottomUpRgb24AndShowsTheFirstFrame) {
    const Clip clip = GetParam().clip;
    const test_media::ClipInfo& info = InfoOf(clip);
    ASSERT_EQ(S_OK, Open(clip, /*withSound=*/true));

    const RecordingRenderer::Format f = renderer_->ConnectedFormat();
    EXPECT_EQ(MEDIATYPE_Video, f.majortype);
    EXPECT_EQ(MEDIASUBTYPE_RGB24, f.subtype);
    EXPECT_EQ(FORMAT_VideoInfo, f.formattype);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height) << "positive: bottom-up rows";
    EXPECT_EQ(24, f.bitCount);
    EXPECT_EQ(static_cast<DWORD>(((info.width * 3 + 3) & ~3) * info.height), f.sizeImage);

    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_NEAR(3.0, static_cast<double>(duration) / kUnitsPerSecond, 0.1);
    // Formats that libyuv converts never pass through videoconvert.
    EXPECT_EQ(0, StandInGraphElementCount(graph_, "videoconvert"));

    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_EQ(1, renderer_->FirstSamples());
    EXPECT_EQ(renderer_->ConnectedFormat().sizeImage,
              static_cast<DWORD>(renderer_->LastSampleLength()));
    const test_media::Rgb top = renderer_->Pixel(info.width / 2, info.height / 4);
    const test_media::Rgb bottom = renderer_->Pixel(info.width / 2, info.height * 3 / 4);
    EXPECT_TRUE(test_media::Near(top, kTopColours[0])) << ToString(top);
    EXPECT_TRUE(test_media::Near(bottom, kBottomColour)) << ToString(bottom);
    // Corners too: odd sizes pad rows and round the chroma planes up.
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(info.width - 1, info.height - 1), kBottomColour))
        << ToString(renderer_->Pixel(info.width - 1, info.height - 1));
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(0, 0), kTopColours[0]))
        << ToString(renderer_->Pixel(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, PlayableClipTest,
    ::testing::Values(ClipCase{Clip::Mp4H264Aac, "H.264 + AAC, index first"},
                      ClipCase{Clip::Mp4IndexAtEnd, "H.264 + AAC, index last"},
                      ClipCase{Clip::WebmVp8Vorbis, "VP8 + Vorbis"},
                      ClipCase{Clip::WebmVp9Opus, "VP9 + Opus"},
                      ClipCase{Clip::MkvH264Vorbis, "Matroska"},
                      ClipCase{Clip::AviMjpegNoAudio, "MJPEG, full-range BT.601, no sound"},
                      ClipCase{Clip::WebmOdd321x241, "odd width and height"},
                      ClipCase{Clip::Mp4Bt709, "BT.709 matrix"},
                      ClipCase{Clip::MkvFullRange709, "BT.709, full range"}),
    [](const ::testing::TestParamInfo<ClipCase>& p) {
        std::string name = InfoOf(p.param.clip).fileName;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
