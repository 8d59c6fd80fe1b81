// Fuzz target for the texture renderer's media-type and sample handling.
//
// One renderer per input, on the real software device, in a test graph, fed
// by a test output pin. The input is a list of operations, each one byte
// followed by its operands (read from the front; missing bytes read as 0):
//
//   0 connect      a media type (below); ConnectTo on the renderer's "In"
//   1 disconnect   both ends
//   2 run          Run(0) (no clock: samples render at once)
//   3 stop
//   4 deliver      u8 flags, u24 length (20 bits used), u8 fill; flag 1: the sample carries a
//                  new media type (follows); flag 2: the data are the next
//                  `length` input bytes (the rest is `fill` plus the index); flag 4:
//                  the sample has times
//   5 copy         CopyFrameToTexture
//   6 ready        u8: SetFrameReady(value & 1)
//   7 pixel        i32 x, i32 y; GetPixelValue, plus one pixel near the frame
//   8 flush        BeginFlush then EndFlush
//   9 end          EndOfStream
//
// A media type: u8 major, u8 sub, u8 format (each an index into a small
// table), u16 format length (bit 15 set: the block starts as a VIDEOINFOHEADER
// of the size below; clear: raw input bytes), i16 width, i16 height, u8 bit
// count, then for the raw form the block's bytes. Width and height sign
// extend, so negative (top-down) and absurd values come up; the sides are
// kept to what a fuzzing process can allocate.
//
// The filter never pauses: a paused renderer holds Receive until it runs.
// Every input ends with the filter stopped, disconnected and released; the
// live-object count must be back where it started.
#include <CTextureRenderer.h>
#include <dshow_test_support.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSetup.h"
#include "tests/support/TestDevice.h"

namespace {

// Bytes of the input, front first; zeros once it is used up.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    bool Empty() const { return left_ == 0; }
    uint8_t U8() {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U24() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U8()) << 16); }
    int32_t I32() {
        uint32_t v = U16();
        v |= static_cast<uint32_t>(U16()) << 16;
        return static_cast<int32_t>(v);
    }
    // Up to n bytes; fewer when the input ends.
    size_t Take(uint8_t* dst, size_t n) {
        size_t k = n < left_ ? n : left_;
        if (k) std::memcpy(dst, p_, k);
        p_ += k;
        left_ -= k;
        return k;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

const GUID kMajors[] = {MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Stream, GUID_NULL};
const GUID kSubs[] = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2,
                      MEDIASUBTYPE_RGB565, GUID_NULL};
const GUID kFormats[] = {FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_WaveFormatEx, FORMAT_None,
                         GUID_NULL};

template <size_t N>
const GUID& Pick(const GUID (&table)[N], uint8_t index) {
    return table[index % N];
}

// Largest picture the fuzzer lets through (frame buffer plus texture stay
// small enough for many runs a second).
constexpr int64_t kMaxPixels = 1 << 18;

// A media type read from the input; owns its format block.
struct FuzzType {
    AM_MEDIA_TYPE mt{};
    std::vector<BYTE> format;

    void Read(Reader& in) {
        mt.majortype = Pick(kMajors, in.U8());
        mt.subtype = Pick(kSubs, in.U8());
        mt.formattype = Pick(kFormats, in.U8());
        mt.bFixedSizeSamples = TRUE;
        mt.bTemporalCompression = FALSE;
        const uint16_t lenField = in.U16();
        const bool asHeader = (lenField & 0x8000) != 0;
        size_t length = lenField & 0x7FFF;
        if (length > 1024) length = 1024;
        LONG width = static_cast<int16_t>(in.U16());
        LONG height = static_cast<int16_t>(in.U16());
        const WORD bitCount = in.U8();
        if (std::llabs(static_cast<long long>(width) * height) > kMaxPixels) {
            width %= 512;
            height %= 512;
        }
        format.assign(length, 0);
        if (asHeader) {
            VIDEOINFOHEADER vih{};
            vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih.bmiHeader.biWidth = width;
            vih.bmiHeader.biHeight = height;
            vih.bmiHeader.biPlanes = 1;
            vih.bmiHeader.biBitCount = bitCount;
            vih.bmiHeader.biCompression = BI_RGB;
            const size_t n = length < sizeof vih ? length : sizeof vih;
            if (n > 0) std::memcpy(format.data(), &vih, n);
        } else {
            in.Take(format.data(), length);
            // A raw block is taken as it is, but its picture must fit too.
            if (length >= sizeof(VIDEOINFOHEADER)) {
                VIDEOINFOHEADER vih;
                std::memcpy(&vih, format.data(), sizeof vih);
                const int64_t w = vih.bmiHeader.biWidth;
                const int64_t h = vih.bmiHeader.biHeight;
                if (std::llabs(w * h) > kMaxPixels) {
                    vih.bmiHeader.biWidth = static_cast<LONG>(w % 512);
                    vih.bmiHeader.biHeight = static_cast<LONG>(h % 512);
                    std::memcpy(format.data(), &vih, sizeof vih);
                }
            }
        }
        mt.lSampleSize = 0;
        mt.cbFormat = static_cast<ULONG>(format.size());
        mt.pbFormat = format.empty() ? nullptr : format.data();
    }
};

// The software device, made once for the whole run.
IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        IDirect3D9* d3d = nullptr;
        IDirect3DDevice9* dev = test_support::CreateTestDevice(&d3d);
        FUZZ_CHECK(dev != nullptr);
        return dev;
    }();
    return device;
}

// FUZZ_TRACE=1 in the environment prints each operation and its result,
// for reading a crashing input.
bool Tracing() {
    static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
    return on;
}

void Trace(const char* what, HRESULT hr, CTextureRenderer* r) {
    if (Tracing())
        std::fprintf(stderr, "%-10s hr=0x%08x size %dx%d\n", what, static_cast<unsigned>(hr),
                     static_cast<int>(r->GetVideoWidth()), static_cast<int>(r->GetVideoHeight()));
}

void CheckPixel(CTextureRenderer* renderer, LONG x, LONG y) {
    D3DXVECTOR3 v = renderer->GetPixelValue(x, y);
    FUZZ_CHECK(v.x >= 0.0f && v.x <= 1.0f && v.y >= 0.0f && v.y <= 1.0f && v.z >= 0.0f &&
               v.z <= 1.0f);
}

HRESULT Deliver(Reader& in, dshow_test::ConnectorPin* connector) {
    const uint8_t flags = in.U8();
    // Up to 1 MiB, more than any picture the types let through needs.
    const LONG length = static_cast<LONG>(in.U24() & 0xFFFFF);
    const uint8_t fill = in.U8();
    FuzzType newType;
    if (flags & 1) newType.Read(in);
    CComPtr<dshow_test::MemorySample> sample;
    sample.Attach(new dshow_test::MemorySample(length));
    BYTE* data = sample->Data();
    size_t from = 0;
    if ((flags & 2) && length > 0) from = in.Take(data, static_cast<size_t>(length));
    for (size_t i = from; i < static_cast<size_t>(length); ++i)
        data[i] = static_cast<BYTE>(fill + i);
    if (flags & 1) sample->SetNewMediaType(newType.mt);
    if (flags & 4) sample->SetTimes(0, 1);
    return connector->Deliver(sample);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = Device();
    const LONG baseline = StandInLiveObjectCount();
    {
        HRESULT hr = E_FAIL;
        CTextureRenderer* renderer = new CTextureRenderer(nullptr, &hr);
        FUZZ_CHECK(hr == S_OK);
        CComPtr<IBaseFilter> filter = renderer;
        renderer->SetDevice(device);
        CComPtr<dshow_test::TestGraph> graph;
        graph.Attach(new dshow_test::TestGraph());
        FUZZ_CHECK(SUCCEEDED(graph->AddFilter(filter, OLESTR("TEXTURERENDERER"))));
        CComPtr<IPin> pin;
        FUZZ_CHECK(SUCCEEDED(filter->FindPin(OLESTR("In"), &pin)));
        CComPtr<dshow_test::ConnectorPin> connector;
        connector.Attach(new dshow_test::ConnectorPin());

        Reader in(data, size);
        for (int ops = 0; !in.Empty() && ops < 64; ++ops) {
            switch (in.U8() % 10) {
                case 0: {
                    FuzzType t;
                    t.Read(in);
                    Trace("connect", connector->ConnectTo(pin, t.mt), renderer);
                    break;
                }
                case 1:
                    Trace("disconnect", connector->DisconnectBoth(), renderer);
                    break;
                case 2:
                    Trace("run", filter->Run(0), renderer);
                    break;
                case 3:
                    Trace("stop", filter->Stop(), renderer);
                    break;
                case 4:
                    Trace("deliver", Deliver(in, connector), renderer);
                    break;
                case 5:
                    Trace("copy", renderer->CopyFrameToTexture(), renderer);
                    break;
                case 6:
                    renderer->SetFrameReady((in.U8() & 1) != 0);
                    Trace("ready", S_OK, renderer);
                    break;
                case 7: {
                    const LONG x = in.I32();
                    const LONG y = in.I32();
                    CheckPixel(renderer, x, y);
                    Trace("pixel", S_OK, renderer);
                    // One near the frame, so that real pixels are read too.
                    const LONG w = renderer->GetVideoWidth();
                    const LONG h = renderer->GetVideoHeight();
                    if (w > 0 && h > 0)
                        CheckPixel(renderer, static_cast<LONG>(static_cast<uint32_t>(x) % (w + 2)),
                                   static_cast<LONG>(static_cast<uint32_t>(y) % (h + 2)));
                    break;
                }
                case 8:
                    connector->DeliverBeginFlush();
                    Trace("flush", connector->DeliverEndFlush(), renderer);
                    break;
                default:
                    Trace("eos", connector->DeliverEndOfStream(), renderer);
                    break;
            }
        }
        // A texture the renderer hands out can be described.
        if (IDirect3DTexture9* texture = renderer->GetTexture()) {
            D3DSURFACE_DESC desc;
            FUZZ_CHECK(SUCCEEDED(texture->GetLevelDesc(0, &desc)));
        }
        filter->Stop();
        connector->DisconnectBoth();
        pin.Release();
        graph->RemoveAll();
        renderer = nullptr;
        filter.Release();
        connector.Release();
        graph.Release();
    }
    FUZZ_CHECK(StandInLiveObjectCount() == baseline);
    return 0;
}
