// CTextureRenderer on the software device: the media-type policy, the frame
// copy and its hand-off, the texture fill, single pixels, and a media-type
// change while streaming.
#include "renderer_fixture.h"
#include "tests/support/Wait.h"

#include <PixelConversion.h>

#include <future>
#include <ostream>
#include <string>
#include <thread>

using namespace dshow_test;
using namespace std::chrono_literals;

namespace {

TEST_F(TextureRendererTest, ReportsItsClassIdentityAndStartsEmpty) {
    CLSID clsid{};
    ASSERT_EQ(filter_->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_TextureRenderer));
    EXPECT_EQ(renderer_->GetVideoWidth(), 0);
    EXPECT_EQ(renderer_->GetVideoHeight(), 0);
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_FALSE(renderer_->GetIsFrameReady());
    EXPECT_EQ(renderer_->CopyFrameToTexture(), E_FAIL);
    auto sample = MakeRgb24Sample(2, 2);
    EXPECT_EQ(Render(sample), E_FAIL);
}

struct TypeCase {
    const char* what;
    GUID major, subtype, format;
    HRESULT expected;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.what; }

class MediaTypeTest : public TextureRendererTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MediaTypeTest, AcceptsOnlyRgb24VideoInfo) {
    const TypeCase& c = GetParam();
    CMediaType mt = MakeVideoInfoType(320, 240, c.subtype, c.format);
    mt.SetType(&c.major);
    EXPECT_EQ(renderer_->CheckMediaType(&mt), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaTypeTest,
    ::testing::Values(
        TypeCase{"rgb24", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, S_OK},
        TypeCase{"rgb32", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, E_FAIL},
        TypeCase{"yuy2", MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, E_FAIL},
        TypeCase{"audio_major", MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, E_FAIL},
        // The format type is tested first.
        TypeCase{"videoinfo2", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2,
                 E_INVALIDARG},
        TypeCase{"wrong_major_and_format", MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx,
                 E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(TextureRendererTest, ARefusedTypeFailsTheConnectionAsNotAccepted) {
    CMediaType rgb32 = MakeVideoInfoType(320, 240, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 32);
    EXPECT_EQ(ConnectWith(rgb32), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_EQ(connector_->ConnectTo(pin_, MakeVideoInfoType(320, 240)), S_OK);
    EXPECT_EQ(renderer_->GetVideoWidth(), 320);
    EXPECT_EQ(renderer_->GetVideoHeight(), 240);
    ASSERT_NE(renderer_->GetTexture(), nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(renderer_->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
}

struct StrideCase {
    LONG width;
    LONG stride;
};

void PrintTo(const StrideCase& c, std::ostream* os) { *os << "width " << c.width; }

class StrideTest : public TextureRendererTest, public ::testing::WithParamInterface<StrideCase> {};

// The picture's top row is the sample's second row, one stride into it.
TEST_P(StrideTest, SampleRowsArePaddedToFourBytes) {
    const StrideCase& c = GetParam();
    ASSERT_EQ(SetType(c.width, 2), S_OK);
    CComPtr<MemorySample> sample;
    sample.Attach(new MemorySample(c.stride + c.width * 3));  // the last row needs no filler
    FillSample(sample, c.width, 1, [](LONG, LONG) { return Bgr{1, 2, 3}; });
    BYTE* top = sample->Data() + c.stride;
    for (LONG i = 0; i < c.width; ++i) top[i * 3] = 200, top[i * 3 + 1] = 100, top[i * 3 + 2] = 50;
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{200, 100, 50}));
    EXPECT_EQ(PixelBytes(renderer_, c.width - 1, 0), (Bgr{200, 100, 50}));
    EXPECT_EQ(PixelBytes(renderer_, 0, 1), (Bgr{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Widths, StrideTest,
                         ::testing::Values(StrideCase{1, 4}, StrideCase{2, 8}, StrideCase{3, 12},
                                           StrideCase{4, 12}, StrideCase{5, 16},
                                           StrideCase{320, 960}),
                         [](const auto& info) { return "w" + std::to_string(info.param.width); });

// A 2 x 2 sample (stride 8): memory row 0 is bytes 0..5, row 1 bytes 8..13.
class TwoByTwoTest : public TextureRendererTest {
protected:
    void Render(LONG height) {
        ASSERT_EQ(SetType(2, height), S_OK);
        sample_ = MakeRgb24Sample(2, 2);
        for (int i = 0; i < 16; ++i) sample_->Data()[i] = static_cast<BYTE>(i + 1);
        ASSERT_EQ(TextureRendererTest::Render(sample_), S_OK);
    }
    std::vector<BYTE> Frame() {
        std::vector<BYTE> out;
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 2; ++x) {
                Bgr p = PixelBytes(renderer_, x, y);
                out.insert(out.end(), p.begin(), p.end());
            }
        return out;
    }
    void TearDown() override {
        sample_.Release();
        TextureRendererTest::TearDown();
    }
    CComPtr<MemorySample> sample_;
};

TEST_F(TwoByTwoTest, BottomUpSampleIsStoredTopRowFirst) {
    Render(2);
    EXPECT_EQ(Frame(), (std::vector<BYTE>{9, 10, 11, 12, 13, 14, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(renderer_->GetIsFrameReady());
}

TEST_F(TwoByTwoTest, TopDownSampleKeepsItsRowOrder) {
    Render(-2);
    EXPECT_EQ(renderer_->GetVideoHeight(), 2);
    EXPECT_EQ(Frame(), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}));
}

TEST_F(TextureRendererTest, ANegativeHeightGivesItsAbsoluteValue) {
    ASSERT_EQ(SetType(320, -240), S_OK);
    EXPECT_EQ(renderer_->GetVideoHeight(), 240);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(renderer_->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Height, 240u);
}

struct BadTypeCase {
    const char* what;
    LONG width, height;
    ULONG formatLength;  // 0: a whole VIDEOINFOHEADER
};

void PrintTo(const BadTypeCase& c, std::ostream* os) { *os << c.what; }

class BadTypeTest : public TextureRendererTest,
                    public ::testing::WithParamInterface<BadTypeCase> {};

TEST_P(BadTypeTest, IsRefusedWithoutATextureOrBuffer) {
    const BadTypeCase& c = GetParam();
    CMediaType mt = MakeVideoInfoType(c.width, c.height);
    if (c.formatLength) mt.ReallocFormatBuffer(c.formatLength);
    const LONG before = StandInLiveObjectCount();
    EXPECT_EQ(SetMediaType(&mt), E_INVALIDARG);
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_EQ(StandInLiveObjectCount(), before);
    auto sample = MakeRgb24Sample(4, 4);
    EXPECT_EQ(Render(sample), E_FAIL) << "no frame buffer";
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadTypeTest,
    ::testing::Values(BadTypeCase{"width_0", 0, 240, 0}, BadTypeCase{"height_0", 320, 0, 0},
                      BadTypeCase{"negative_width", -320, 240, 0},
                      // Absurd sizes: the frame buffer would be gigabytes.
                      BadTypeCase{"too_wide", 16385, 2, 0},
                      BadTypeCase{"too_high", 2, INT32_MIN, 0},
                      // A format block shorter than a VIDEOINFOHEADER.
                      BadTypeCase{"short_format", 320, 240, sizeof(VIDEOINFOHEADER) - 1}),
    [](const auto& info) { return std::string(info.param.what); });

// A refused size after an accepted one: the stored size is the refused one,
// so the old 2 x 2 frame buffer and texture must not stay behind to be read
// with it (a copy or a pixel lookup would run past them).
TEST_P(BadTypeTest, AfterAGoodTypeLeavesNothingOfTheOldSize) {
    const BadTypeCase& c = GetParam();
    if (c.formatLength) GTEST_SKIP() << "a short block stores no size";
    ASSERT_EQ(SetType(2, 2), S_OK);
    auto sample = MakeRgb24Sample(2, 2);
    std::memset(sample->Data(), 0x7F, 16);
    ASSERT_EQ(Render(sample), S_OK);
    CMediaType mt = MakeVideoInfoType(c.width, c.height);
    const LONG before = StandInLiveObjectCount();
    EXPECT_EQ(SetMediaType(&mt), E_INVALIDARG);
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_LT(StandInLiveObjectCount(), before) << "the old texture is released";
    EXPECT_EQ(renderer_->CopyFrameToTexture(), E_FAIL);
    EXPECT_EQ(PixelBytes(renderer_, 1, 1), (Bgr{0, 0, 0}));
    EXPECT_EQ(PixelBytes(renderer_, 1, 5), (Bgr{0, 0, 0}));
    renderer_->SetFrameReady(false);
    EXPECT_EQ(Render(sample), E_FAIL) << "no frame buffer";
}

TEST_F(TextureRendererTest, ASampleShorterThanItsRowsIsNotCopied) {
    ASSERT_EQ(SetType(4, 3), S_OK);  // needs 2 x 12 + 12 bytes
    CComPtr<MemorySample> sample;
    sample.Attach(new MemorySample(12 * 3));
    ASSERT_EQ(sample->SetActualDataLength(12 * 2 + 11), S_OK);
    EXPECT_EQ(Render(sample), E_INVALIDARG);
    EXPECT_FALSE(renderer_->GetIsFrameReady());
    ASSERT_EQ(sample->SetActualDataLength(12 * 2 + 12), S_OK);
    EXPECT_EQ(Render(sample), S_OK);
    EXPECT_TRUE(renderer_->GetIsFrameReady());
}

TEST_F(TextureRendererTest, WhileAFrameWaitsSamplesAreDroppedThenTheNextIsCopied) {
    ASSERT_EQ(SetType(2, 1), S_OK);
    auto frame = [](BYTE v) {
        auto s = MakeRgb24Sample(2, 1);
        std::memset(s->Data(), v, 6);
        return s;
    };
    ASSERT_EQ(Render(frame(10)), S_OK);
    ASSERT_TRUE(renderer_->GetIsFrameReady());
    EXPECT_EQ(Render(frame(20)), S_OK);
    EXPECT_EQ(PixelBytes(renderer_, 1, 0), (Bgr{10, 10, 10}))
        << "the waiting frame was overwritten";

    auto broken = frame(30);
    broken->FailGetPointer(true);
    renderer_->SetFrameReady(false);
    EXPECT_EQ(Render(broken), S_OK);
    EXPECT_FALSE(renderer_->GetIsFrameReady()) << "a sample without data is dropped";

    EXPECT_EQ(Render(frame(40)), S_OK);
    EXPECT_TRUE(renderer_->GetIsFrameReady());
    EXPECT_EQ(PixelBytes(renderer_, 1, 0), (Bgr{40, 40, 40}));
}

// The frame time is the media type's; a decoder need not name one, and then
// the first sample that carries both its times tells it, once (the host is
// told once that it was learnt). A new connection forgets it.
TEST_F(TextureRendererTest, TheFrameTimeIsTheTypesOrElseTheFirstSamplesDuration) {
    CMediaType unnamed = dshow_test::MakeVideoInfoType(2, 1);
    reinterpret_cast<VIDEOINFOHEADER*>(unnamed.pbFormat)->AvgTimePerFrame = 0;
    ASSERT_EQ(SetMediaType(&unnamed), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 0);
    auto sample = MakeRgb24Sample(2, 1);
    sample->ClearTimes();  // no times: nothing to learn
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 0);
    EXPECT_FALSE(renderer_->TakeFrameTimeLearnt());
    renderer_->SetFrameReady(false);
    sample->SetTimes(800000, 1133333);  // 30 frames a second
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 333333);
    EXPECT_TRUE(renderer_->TakeFrameTimeLearnt());
    EXPECT_FALSE(renderer_->TakeFrameTimeLearnt()) << "told twice";
    renderer_->SetFrameReady(false);
    sample->SetTimes(1133333, 1933333);  // later samples change nothing
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 333333);
    EXPECT_FALSE(renderer_->TakeFrameTimeLearnt());

    // A type that names its frame time keeps it, whatever the samples say.
    ASSERT_EQ(SetType(2, 1), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 400000);
    sample->SetTimes(0, 333333);
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 400000);
    EXPECT_FALSE(renderer_->TakeFrameTimeLearnt());
    // Connected again without a frame time: nothing of the old one stays.
    ASSERT_EQ(SetMediaType(&unnamed), S_OK);
    EXPECT_EQ(renderer_->GetAvgTimePerFrame(), 0);
}

TEST_F(TextureRendererTest, ASampleArrivingWhilePausedIsCopiedBeforeTheGraphRuns) {
    ASSERT_EQ(ConnectWith(MakeVideoInfoType(2, 1)), S_OK);
    ASSERT_EQ(filter_->Pause(), S_FALSE);
    auto sample = MakeRgb24Sample(2, 1);
    std::memset(sample->Data(), 77, 6);
    auto done = std::async(std::launch::async, [&] { return connector_->Deliver(sample); });
    ASSERT_TRUE(test_support::WaitFor([&] { return renderer_->GetIsFrameReady(); }, 2s));
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{77, 77, 77}));
    EXPECT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    ASSERT_EQ(filter_->Stop(), S_OK);
    EXPECT_EQ(done.get(), VFW_E_WRONG_STATE);
}

// The base renders a sample cued while paused once more when it is due
// after the run: a frame copied at the cue is not copied (and so uploaded)
// again; one that could not be copied then (a frame still waited) is.
TEST_F(TextureRendererTest, AFrameCuedWhilePausedIsCopiedOnce) {
    ASSERT_EQ(SetType(2, 1), S_OK);
    auto cue = [&](IMediaSample* sample) {
        CAutoLock lock(renderer_->InterfaceLock());
        CAutoLock renderLock(renderer_->RendererLock());
        renderer_->OnReceiveFirstSample(sample);
    };
    auto frame = [](BYTE v, REFERENCE_TIME start) {
        auto s = MakeRgb24Sample(2, 1);
        std::memset(s->Data(), v, 6);
        s->SetTimes(start, start + 400000);
        return s;
    };
    auto cued = frame(77, 0);
    cue(cued);
    ASSERT_TRUE(renderer_->GetIsFrameReady());
    renderer_->SetFrameReady(false);  // the host took it
    ASSERT_EQ(Render(cued), S_OK);
    EXPECT_FALSE(renderer_->GetIsFrameReady()) << "the cued frame was copied again";
    ASSERT_EQ(Render(frame(10, 400000)), S_OK);
    EXPECT_TRUE(renderer_->GetIsFrameReady()) << "the next frame was not copied";

    auto late = frame(88, 800000);
    cue(late);  // dropped: frame 10 waits
    renderer_->SetFrameReady(false);
    ASSERT_EQ(Render(late), S_OK);
    ASSERT_TRUE(renderer_->GetIsFrameReady());
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{88, 88, 88}));

    // A seek while paused cues again, in the same pooled sample and at the
    // same time (times count from the position sought): a frame of its own.
    renderer_->SetFrameReady(false);
    cue(cued);
    renderer_->SetFrameReady(false);
    std::memset(cued->Data(), 99, 6);
    cue(cued);
    ASSERT_TRUE(renderer_->GetIsFrameReady());
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{99, 99, 99}));
}

TEST_F(TextureRendererTest, CopyFrameToTextureWritesBgraTexelsAlongThePitch) {
    const LONG w = 3, h = 2;
    ASSERT_EQ(SetType(w, h), S_OK);
    auto sample = MakeRgb24Sample(w, h);
    // Memory row r is picture row h - 1 - r; pixel (x, y) = (x, y, 100 + x + 10y).
    FillSample(sample, w, h, [&](LONG c, LONG r) {
        LONG y = h - 1 - r;
        return Bgr{static_cast<BYTE>(c), static_cast<BYTE>(y), static_cast<BYTE>(100 + c + 10 * y)};
    });
    ASSERT_EQ(Render(sample), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    EXPECT_TRUE(renderer_->GetIsFrameReady()) << "the caller clears the flag";

    D3DLOCKED_RECT lr;
    ASSERT_EQ(renderer_->GetTexture()->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_GT(lr.Pitch, w * 4) << "the software device pads rows";
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const BYTE* t = static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 4;
            EXPECT_EQ(t[0], x);
            EXPECT_EQ(t[1], y);
            EXPECT_EQ(t[2], 100 + x + 10 * y);
            EXPECT_EQ(t[3], 255);
        }
    renderer_->GetTexture()->UnlockRect(0);
}

// Every width from 1 to 80 against the portable conversion: the vector loops
// and their tails give the same texels.
TEST_F(TextureRendererTest, CopyFrameToTextureMatchesThePortableConversionForAnyWidth) {
    for (LONG w = 1; w <= 80; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        ASSERT_EQ(SetType(w, 3), S_OK);
        auto sample = MakeRgb24Sample(w, 3);
        for (LONG i = 0; i < sample->GetSize(); ++i)
            sample->Data()[i] = static_cast<BYTE>(i * 7 + w);
        renderer_->SetFrameReady(false);
        ASSERT_EQ(Render(sample), S_OK);
        ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
        std::vector<BYTE> expected(static_cast<size_t>(w) * 3 * 4);
        for (LONG y = 0; y < 3; ++y) {
            BYTE* row = sample->Data() + (2 - y) * Rgb24Stride(w);
            texture_renderer::ConvertBgr24ToBgra32Portable(row, expected.data() + y * w * 4,
                                                           static_cast<size_t>(w));
        }
        EXPECT_EQ(TextureBytes(), expected);
    }
}

// A frame large enough for the copy and the fill to stream past the cache,
// with a width that leaves partial lines at both ends of every row.
TEST_F(TextureRendererTest, LargeFramesGiveTheSameBytes) {
    const LONG w = 2403, h = 2330;
    ASSERT_GE(static_cast<size_t>(w) * 3 * h, texture_renderer::kStreamingCopyBytes);
    ASSERT_EQ(SetType(w, h), S_OK);
    auto sample = MakeRgb24Sample(w, h);
    for (LONG i = 0; i < sample->GetSize(); ++i) sample->Data()[i] = static_cast<BYTE>(i % 251);
    ASSERT_EQ(Render(sample), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    const size_t stride = static_cast<size_t>(Rgb24Stride(w));
    std::vector<BYTE> expected(static_cast<size_t>(w) * h * 4);
    for (LONG y = 0; y < h; ++y)
        texture_renderer::ConvertBgr24ToBgra32Portable(
            sample->Data() + (h - 1 - y) * stride, expected.data() + static_cast<size_t>(y) * w * 4,
            static_cast<size_t>(w));
    EXPECT_TRUE(TextureBytes() == expected);
}

TEST_F(TextureRendererTest, AnA1R5G5B5TextureGetsOpaque1555Texels) {
    StandInD3DXTextureOverride o{};
    o.Format = D3DFMT_A1R5G5B5;
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    ASSERT_EQ(SetType(4, 1), S_OK);
    auto sample = MakeRgb24Sample(4, 1);
    const Bgr pixels[4] = {{0, 0, 0}, {255, 255, 255}, {8, 16, 248}, {7, 15, 247}};
    FillSample(sample, 4, 1, [&](LONG c, LONG) { return pixels[c]; });
    ASSERT_EQ(Render(sample), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    StandInTexturePixels px;
    ASSERT_TRUE(StandInReadTexturePixels(renderer_->GetTexture(), 0, &px));
    ASSERT_EQ(px.Format, D3DFMT_A1R5G5B5);
    ASSERT_EQ(px.Bytes.size(), 8u);
    auto texel = [&](int i) {
        return static_cast<uint16_t>(px.Bytes[2 * i] | (px.Bytes[2 * i + 1] << 8));
    };
    EXPECT_EQ(texel(0), 0x8000);
    EXPECT_EQ(texel(1), 0xFFFF);
    EXPECT_EQ(texel(2), 0x8000 | (31 << 10) | (2 << 5) | 1);
    EXPECT_EQ(texel(3), 0x8000 | (30 << 10) | (1 << 5) | 0);
}

struct FormatCase {
    const char* what;
    D3DFORMAT format;
    HRESULT expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class TextureFormatTest : public TextureRendererTest,
                          public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TextureFormatTest, OnlyA8R8G8B8AndA1R5G5B5LevelsAreAccepted) {
    const FormatCase& c = GetParam();
    StandInD3DXTextureOverride o{};
    o.Format = c.format;
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    EXPECT_EQ(SetType(8, 8), c.expected);
    // Texture and buffer stay whatever the result.
    EXPECT_NE(renderer_->GetTexture(), nullptr);
    EXPECT_EQ(renderer_->GetVideoWidth(), 8);
    if (c.expected != S_OK) {
        auto sample = MakeRgb24Sample(8, 8);
        ASSERT_EQ(Render(sample), S_OK);
        EXPECT_EQ(renderer_->CopyFrameToTexture(), E_FAIL) << "texels it cannot write";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextureFormatTest,
    ::testing::Values(FormatCase{"a8r8g8b8", D3DFMT_A8R8G8B8, S_OK},
                      FormatCase{"a1r5g5b5", D3DFMT_A1R5G5B5, S_OK},
                      FormatCase{"x8r8g8b8", D3DFMT_X8R8G8B8, VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"r5g6b5", D3DFMT_R5G6B5, VFW_E_TYPE_NOT_ACCEPTED}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(TextureRendererTest, ATextureCreationFailureIsTheResult) {
    StandInD3DXFailCreateTexture(1, E_OUTOFMEMORY, 0);
    EXPECT_EQ(SetType(8, 8), E_OUTOFMEMORY);
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_EQ(renderer_->CopyFrameToTexture(), E_FAIL);
}

TEST_F(TextureRendererTest, ALargerLevelZeroIsFilledAtTheFrameSize) {
    StandInD3DXTextureOverride o{};
    o.PowerOfTwo = TRUE;
    ASSERT_EQ(StandInD3DXSetTextureOverride(&o), D3D_OK);
    ASSERT_EQ(SetType(5, 3), S_OK);
    auto sample = MakeRgb24Sample(5, 3);
    FillSample(sample, 5, 3, [](LONG, LONG) { return Bgr{1, 2, 3}; });
    ASSERT_EQ(Render(sample), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    UINT tw = 0, th = 0;
    std::vector<BYTE> bytes = TextureBytes(&tw, &th);
    ASSERT_EQ(tw, 8u);
    ASSERT_EQ(th, 4u);
    EXPECT_EQ(bytes[(2 * tw + 4) * 4 + 2], 3) << "last frame texel";
}

struct PixelCase {
    const char* what;
    LONG x, y;
    Bgr expected;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.what; }

class PixelFrameTest : public TextureRendererTest {
protected:
    // A 3 x 2 picture: pixel (x, y) holds (10x + y, 100 + y, 200 + x); pixel
    // (1, 1) is blue 0, green 255, red 255.
    void SetUp() override {
        TextureRendererTest::SetUp();
        ASSERT_EQ(SetType(3, 2), S_OK);
        auto sample = MakeRgb24Sample(3, 2);
        FillSample(sample, 3, 2, [](LONG c, LONG r) {
            LONG y = 1 - r;
            if (c == 1 && y == 1) return Bgr{0, 255, 255};
            return Bgr{static_cast<BYTE>(10 * c + y), static_cast<BYTE>(100 + y),
                       static_cast<BYTE>(200 + c)};
        });
        ASSERT_EQ(Render(sample), S_OK);
    }
};

class PixelValueTest : public PixelFrameTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelValueTest, ReadsRedGreenBlueOfOnePixel) {
    const PixelCase& c = GetParam();
    EXPECT_EQ(PixelBytes(renderer_, c.x, c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PixelValueTest,
    ::testing::Values(PixelCase{"top_left", 0, 0, {0, 100, 200}},
                      PixelCase{"bottom_right", 2, 1, {21, 101, 202}},
                      // The column is not bounded alone: x = width is row y + 1.
                      PixelCase{"x_width_is_next_row", 3, 0, {1, 101, 200}},
                      PixelCase{"x_negative_is_previous_row", -1, 1, {20, 100, 202}},
                      PixelCase{"index_width_x_height", 0, 2, {0, 0, 0}},
                      PixelCase{"negative_index", -1, 0, {0, 0, 0}},
                      PixelCase{"far_outside", INT32_MAX, INT32_MAX, {0, 0, 0}},
                      PixelCase{"far_negative", INT32_MIN, INT32_MIN, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PixelFrameTest, FullChannelsAreExactlyOne) {
    D3DXVECTOR3 v = renderer_->GetPixelValue(1, 1);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 0.0f);
    D3DXVECTOR3 w = renderer_->GetPixelValue(0, 0);  // red 200
    EXPECT_EQ(w.x, 200.0f * 0.003921569f);
}

TEST_F(TextureRendererTest, ASecondMediaTypeReplacesBufferAndTexture) {
    ASSERT_EQ(SetType(4, 2), S_OK);
    const LONG live = StandInLiveObjectCount();
    ASSERT_EQ(SetType(16, 6), S_OK);
    EXPECT_EQ(StandInLiveObjectCount(), live) << "the earlier texture is released";
    EXPECT_EQ(renderer_->GetVideoWidth(), 16);
    EXPECT_EQ(renderer_->GetVideoHeight(), 6);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(renderer_->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 6u);
    auto sample = MakeRgb24Sample(16, 6);
    std::memset(sample->Data(), 9, static_cast<size_t>(sample->GetSize()));
    ASSERT_EQ(Render(sample), S_OK);
    EXPECT_EQ(PixelBytes(renderer_, 15, 5), (Bgr{9, 9, 9}));
}

// A sample with a new type arrives through the base on its streaming thread:
// the host keeps the old pair until it takes the first frame of the new one.
TEST_F(TextureRendererTest, AnInStreamTypeChangeIsTakenOverByTheHost) {
    ASSERT_EQ(ConnectWith(MakeVideoInfoType(4, 2)), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    auto small = MakeRgb24Sample(4, 2);
    std::memset(small->Data(), 1, static_cast<size_t>(small->GetSize()));
    ASSERT_EQ(connector_->Deliver(small), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    renderer_->SetFrameReady(false);
    IDirect3DTexture9* old = renderer_->GetTexture();
    old->AddRef();

    auto big = MakeRgb24Sample(8, 6);
    std::memset(big->Data(), 2, static_cast<size_t>(big->GetSize()));
    big->SetNewMediaType(MakeVideoInfoType(8, 6));
    auto done = std::async(std::launch::async, [&] { return connector_->Deliver(big); });
    ASSERT_EQ(done.get(), S_OK);
    ASSERT_TRUE(renderer_->GetIsFrameReady());
    // Nothing the host holds changed yet.
    EXPECT_EQ(renderer_->GetTexture(), old);
    EXPECT_EQ(renderer_->GetVideoWidth(), 4);
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{1, 1, 1}));

    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    EXPECT_EQ(renderer_->GetVideoWidth(), 8);
    EXPECT_EQ(renderer_->GetVideoHeight(), 6);
    EXPECT_NE(renderer_->GetTexture(), old);
    EXPECT_EQ(old->Release(), 0u) << "the old texture is released at the take-over";
    UINT tw = 0, th = 0;
    std::vector<BYTE> bytes = TextureBytes(&tw, &th);
    EXPECT_EQ(tw, 8u);
    EXPECT_EQ(th, 6u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(PixelBytes(renderer_, 7, 5), (Bgr{2, 2, 2}));

    // Later frames of the new size go straight into the taken buffer.
    renderer_->SetFrameReady(false);
    auto next = MakeRgb24Sample(8, 6);
    std::memset(next->Data(), 3, static_cast<size_t>(next->GetSize()));
    ASSERT_EQ(connector_->Deliver(next), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    EXPECT_EQ(PixelBytes(renderer_, 7, 5), (Bgr{3, 3, 3}));
}

TEST_F(TextureRendererTest, TwoTypeChangesBeforeTheHostLooksKeepOnlyTheLast) {
    ASSERT_EQ(ConnectWith(MakeVideoInfoType(4, 2)), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    auto a = MakeRgb24Sample(6, 2);
    a->SetNewMediaType(MakeVideoInfoType(6, 2));
    auto b = MakeRgb24Sample(10, 2);
    std::memset(b->Data(), 5, static_cast<size_t>(b->GetSize()));
    b->SetNewMediaType(MakeVideoInfoType(10, 2));
    ASSERT_EQ(connector_->Deliver(a), S_OK);  // copied into the 6 x 2 buffer
    renderer_->SetFrameReady(false);          // the host skips that frame
    ASSERT_EQ(connector_->Deliver(b), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    EXPECT_EQ(renderer_->GetVideoWidth(), 10);
    EXPECT_EQ(PixelBytes(renderer_, 9, 1), (Bgr{5, 5, 5}));
}

}  // namespace

// Before the first sample the frame buffer holds no frame: a pixel read then
// is black, never whatever the heap left in the memory the buffer was given.
TEST_F(TextureRendererTest, APixelBeforeTheFirstFrameIsBlack) {
    constexpr LONG kWidth = 64, kHeight = 48;
    constexpr size_t kBytes = kWidth * kHeight * 3;
    // Leave a pattern in a block of the frame buffer's size, so that the
    // allocator is likely to hand the same memory out again.
    auto* stale = new BYTE[kBytes];
    std::memset(stale, 0x5A, kBytes);
    delete[] stale;
    ASSERT_EQ(SetType(kWidth, kHeight), S_OK);
    EXPECT_EQ(PixelBytes(renderer_, 0, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(PixelBytes(renderer_, kWidth - 1, kHeight - 1), (Bgr{0, 0, 0}));
}

// A video larger than the device's largest texture (8192 on the software
// device) is shrunk to fit, keeping its aspect ratio: 16 x 16000 becomes
// 8 x 8192, each texel the mean of the pixels it covers, and the video's own
// size stays known.
TEST_F(TextureRendererTest, AVideoLargerThanTheLargestTextureIsShrunkToFit) {
    struct Case {
        const char* what;
        LONG width, height;  // biHeight: negative for top-down
        LONG fitWidth, fitHeight;
    };
    const Case cases[] = {
        {"tall", 16, 16000, 8, 8192},
        {"wide, top-down", 16384, -6, 8192, 3},
        {"fits", 8192, 2, 8192, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LONG rows = c.height < 0 ? -c.height : c.height;
        ASSERT_EQ(SetType(c.width, c.height), S_OK);
        EXPECT_EQ(renderer_->GetVideoWidth(), c.fitWidth);
        EXPECT_EQ(renderer_->GetVideoHeight(), c.fitHeight);
        EXPECT_EQ(renderer_->GetSourceWidth(), c.width);
        EXPECT_EQ(renderer_->GetSourceHeight(), rows);
        UINT tw = 0, th = 0;
        TextureBytes(&tw, &th);
        EXPECT_EQ(tw, static_cast<UINT>(c.fitWidth));
        EXPECT_EQ(th, static_cast<UINT>(c.fitHeight));

        // Columns alternate 0 and 200 in blue, so every two-column box
        // averages to 100; green counts the picture's rows from the top.
        auto sample = MakeRgb24Sample(c.width, c.height);
        FillSample(sample, c.width, rows, [&](LONG col, LONG memRow) {
            const LONG top = c.height < 0 ? memRow : rows - 1 - memRow;
            return Bgr{static_cast<BYTE>(col % 2 ? 200 : 0), static_cast<BYTE>(top % 256), 7};
        });
        renderer_->SetFrameReady(false);
        ASSERT_EQ(Render(sample), S_OK);
        const Bgr first = PixelBytes(renderer_, 0, 0);
        EXPECT_EQ(first[0], c.fitWidth == c.width ? 0 : 100);
        EXPECT_EQ(first[2], 7);
        if (c.fitHeight != rows) {
            // The top row, or the mean of the two top rows.
            EXPECT_LE(first[1], 1);
        }
    }
}

// A renderer whose graph is built on another thread takes the device's
// largest texture as given (asked on the host's thread) and creates no
// texture while connecting: the host's first frame makes it.
TEST_F(TextureRendererTest, ABuildElsewhereMakesTheTextureWithTheHostsFirstFrame) {
    UINT maxWidth = 0, maxHeight = 0;
    CTextureRenderer::LargestTexture(device_, &maxWidth, &maxHeight);
    EXPECT_EQ(maxWidth, 8192u);
    EXPECT_EQ(maxHeight, 8192u);
    // A smaller limit than the device's, to show that the given one counts.
    renderer_->SetDeviceForBuildElsewhere(device_, 4, 4);
    StandInD3D9DeviceStats before{};
    ASSERT_EQ(StandInD3D9GetDeviceStats(device_, &before), D3D_OK);
    ASSERT_EQ(SetType(8, 4), S_OK);
    StandInD3D9DeviceStats after{};
    ASSERT_EQ(StandInD3D9GetDeviceStats(device_, &after), D3D_OK);
    EXPECT_EQ(after.TexturesCreated, before.TexturesCreated) << "a texture made while connecting";
    EXPECT_EQ(renderer_->GetTexture(), nullptr);
    EXPECT_EQ(renderer_->GetVideoWidth(), 4);
    EXPECT_EQ(renderer_->GetVideoHeight(), 2);

    auto sample = MakeRgb24Sample(8, 4);
    ASSERT_EQ(Render(sample), S_OK);
    ASSERT_EQ(renderer_->CopyFrameToTexture(), S_OK);
    ASSERT_NE(renderer_->GetTexture(), nullptr);
    UINT tw = 0, th = 0;
    TextureBytes(&tw, &th);
    EXPECT_EQ(tw, 4u);
    EXPECT_EQ(th, 2u);
}
