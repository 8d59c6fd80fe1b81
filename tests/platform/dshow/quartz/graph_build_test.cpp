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

INSTANTIATE_TEST_SUITE_P(Clips, PlayableClipTest,
                         ::testing::Values(ClipCase{Clip::Mp4H264Aac, "H.264 + AAC, index first"},
                                           ClipCase{Clip::Mp4IndexAtEnd, "H.264 + AAC, index last"},
                                           ClipCase{Clip::WebmVp8Vorbis, "VP8 + Vorbis"},
                                           ClipCase{Clip::WebmVp9Opus, "VP9 + Opus"},
                                           ClipCase{Clip::MkvH264Vorbis, "Matroska"},
                                           ClipCase{Clip::AviMjpegNoAudio,
                                                    "MJPEG, full-range BT.601, no sound"},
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

namespace {

// A 10-bit stream is a format libyuv does not take: videoconvert converts it
// first, and the colours still come out right.
TEST_F(GraphTest, AFormatOutsideTheConverterGoesThroughVideoconvert) {
    ASSERT_EQ(S_OK, Open(Clip::Mp4TenBit, /*withSound=*/false));
    EXPECT_EQ(1, StandInGraphElementCount(graph_, "videoconvert"));
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(160, 60), kTopColours[0]))
        << ToString(renderer_->Pixel(160, 60));
    EXPECT_TRUE(test_media::Near(renderer_->Pixel(160, 180), kBottomColour))
        << ToString(renderer_->Pixel(160, 180));
}

// Render decodes and plays the sound; Connect (sound off) never decodes it.
TEST_F(GraphTest, OnlyRenderBuildsASoundBranch) {
    EXPECT_EQ(0, AudioElements());
    ASSERT_EQ(S_OK, Open(Clip::WebmVp9Opus, /*withSound=*/true));
    EXPECT_GT(AudioElements(), 0);
}

TEST_F(GraphTest, ConnectDecodesNoSound) {
    ASSERT_EQ(S_OK, Open(Clip::WebmVp9Opus, /*withSound=*/false));
    EXPECT_EQ(0, AudioElements()) << "no audio parser, decoder, converter or sink";
    // The sound stream ends unlinked-but-consumed: the video still plays.
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(renderer_->WaitForFrames(10, 5000));
}

struct BadInput {
    Clip clip;
    bool withSound;
    HRESULT expected;
    const char* why;
    // GStreamer's decodebin drops an error that a demuxer posts while it is
    // still being plugged in; the build then ends at its deadline instead.
    bool mayTimeOut = false;
};

class BadInputTest : public GraphTest, public ::testing::WithParamInterface<BadInput> {};

// Input that cannot be played fails Render/Connect with a code that says why,
// the renderer is left unconnected, and the graph releases everything.
TEST_P(BadInputTest, FailsWithItsCodeAndLeavesTheRendererUnconnected) {
    const BadInput& c = GetParam();
    const std::string path = test_media::PathOf(c.clip);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(S_OK, AddSource(path)) << "the file exists: the source is added";
    const HRESULT hr = Build(c.withSound);
    if (!(c.mayTimeOut && hr == VFW_E_TIMEOUT)) {
        EXPECT_EQ(c.expected, hr) << c.why;
    }
    CComPtr<IPin> in;
    ASSERT_EQ(S_OK, renderer_->Filter()->FindPin(OLESTR("In"), &in));
    CComPtr<IPin> peer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
    EXPECT_EQ(0, StandInGraphElementCount(graph_, ""));
}

// Data of no known type fails as the real graph manager fails it: no filters
// render (or connect) it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(BadInput{Clip::AudioOnlyM4a, true, VFW_E_CANNOT_RENDER, "no video stream"},
                      BadInput{Clip::AudioOnlyM4a, false, VFW_E_CANNOT_CONNECT, "no video stream"},
                      BadInput{Clip::TextNamedMp4, true, VFW_E_CANNOT_RENDER, "not media at all"},
                      BadInput{Clip::TextNamedMp4, false, VFW_E_CANNOT_CONNECT, "not media at all"},
                      BadInput{Clip::TruncatedMp4, true, VFW_E_INVALID_FILE_FORMAT,
                               "the index is cut off", true},
                      BadInput{Clip::TruncatedMp4, false, VFW_E_INVALID_FILE_FORMAT,
                               "the index is cut off", true},
                      BadInput{Clip::ZeroBytesMp4, true, VFW_E_CANNOT_RENDER, "empty"},
                      BadInput{Clip::ZeroBytesMp4, false, VFW_E_CANNOT_CONNECT, "empty"}),
    [](const ::testing::TestParamInfo<BadInput>& p) {
        std::string name = InfoOf(p.param.clip).fileName;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + (p.param.withSound ? "_Render" : "_Connect");
    });

// A renderer that refuses every type offered makes the connection fail, and
// the graph can be released cleanly after.
TEST_F(GraphTest, ARendererThatRefusesEveryTypeFailsTheConnection) {
    renderer_->RefuseEveryType(true);
    ASSERT_EQ(S_OK, AddSource(test_media::PathOf(Clip::Mp4H264Aac)));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, Build(/*withSound=*/false));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, Build(/*withSound=*/true));
}

// Without a renderer in the graph there is nothing to render the video into.
TEST_F(GraphTest, RenderWithoutARendererFails) {
    ASSERT_EQ(S_OK, graph_->RemoveFilter(renderer_->Filter()));
    ASSERT_EQ(S_OK, AddSource(test_media::PathOf(Clip::Mp4H264Aac)));
    EXPECT_EQ(VFW_E_CANNOT_RENDER, Build(/*withSound=*/true));
}

// A second build on the same source is refused; the first stays intact.
TEST_F(GraphTest, ASecondBuildIsRefused) {
    ASSERT_EQ(S_OK, Open(Clip::Mp4H264Aac, /*withSound=*/false));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, Build(/*withSound=*/true));
    ASSERT_EQ(S_OK, control_->Pause());
    EXPECT_TRUE(renderer_->WaitForFrames(1, 5000));
}

}  // namespace
