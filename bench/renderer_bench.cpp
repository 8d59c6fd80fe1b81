// The texture renderer's per-frame work against references at 1280x720,
// 1920x1080 and 3840x2160:
//   copy:    DoRenderSample (row-reversing copy of a bottom-up RGB24 sample into
//            the frame buffer) against one memcpy of the same number of bytes;
//   convert: CopyFrameToTexture (RGB24 frame into the A8R8G8B8 system-memory
//            texture, lock and unlock included) against libyuv's RGB24ToARGB
//            at the same size and destination pitch.
// After Google Benchmark's table it prints, per size,
//   ratio WxH copy/memcpy=X convert/libyuv=Y
// where X and Y say how many times as fast as the reference ours is (above 1:
// faster), each the median of interleaved repetitions.
#include <CTextureRenderer.h>
#include <PixelConversion.h>
#include <dshow_test_support.h>

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <libyuv.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/TestDevice.h"

namespace {

struct Size {
    LONG w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// One renderer with a frame of the given size on the software device, and
// the references' buffers.
class Setup {
public:
    explicit Setup(Size s) : size_(s) {
        device_ = test_support::CreateTestDevice(&d3d_);
        HRESULT hr;
        renderer_ = new CTextureRenderer(nullptr, &hr);
        filter_ = renderer_;
        renderer_->SetDevice(device_);
        CMediaType mt = dshow_test::MakeVideoInfoType(s.w, s.h);
        {
            CAutoLock lock(renderer_->InterfaceLock());
            ok_ = device_ != nullptr && renderer_->SetMediaType(&mt) == S_OK;
        }
        sample_ = dshow_test::MakeRgb24Sample(s.w, s.h);
        std::mt19937 rng(42);
        for (LONG i = 0; i < sample_->GetSize(); ++i) sample_->Data()[i] = static_cast<BYTE>(rng());
        frameBytes_ = static_cast<size_t>(s.w) * s.h * 3;
        copyDst_.assign(frameBytes_, 0);
        // The frame as the renderer keeps it, for libyuv's source.
        frame_.assign(frameBytes_, 0);
        const size_t row = static_cast<size_t>(s.w) * 3;
        const size_t stride = static_cast<size_t>(dshow_test::Rgb24Stride(s.w));
        for (LONG r = 0; r < s.h; ++r)
            std::memcpy(frame_.data() + r * row, sample_->Data() + (s.h - 1 - r) * stride, row);
        if (ok_) {
            D3DLOCKED_RECT lr;
            renderer_->GetTexture()->LockRect(0, &lr, nullptr, 0);
            pitch_ = lr.Pitch;
            renderer_->GetTexture()->UnlockRect(0);
            yuvDst_.assign(static_cast<size_t>(pitch_) * s.h, 0);
            Render();
        }
    }
    ~Setup() {
        sample_.Release();
        filter_.Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }

    bool Ok() const { return ok_; }
    size_t FrameBytes() const { return frameBytes_; }

    void Copy() {
        renderer_->SetFrameReady(false);
        Render();
    }
    // As the base class calls it: under the interface and renderer locks.
    void Render() {
        CAutoLock lock(renderer_->InterfaceLock());
        CAutoLock renderLock(renderer_->RendererLock());
        renderer_->DoRenderSample(sample_);
    }
    void Memcpy() {
        std::memcpy(copyDst_.data(), sample_->Data(), frameBytes_);
        benchmark::ClobberMemory();
    }
    void Convert() { renderer_->CopyFrameToTexture(); }
    void Libyuv() {
        libyuv::RGB24ToARGB(frame_.data(), size_.w * 3, yuvDst_.data(), pitch_, size_.w, size_.h);
        benchmark::ClobberMemory();
    }

private:
    Size size_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    CTextureRenderer* renderer_ = nullptr;
    CComPtr<IBaseFilter> filter_;
    CComPtr<dshow_test::MemorySample> sample_;
    std::vector<BYTE> copyDst_, frame_, yuvDst_;
    size_t frameBytes_ = 0;
    INT pitch_ = 0;
    bool ok_ = false;
};

template <void (Setup::*Op)()>
void Run(benchmark::State& state) {
    Setup setup(kSizes[state.range(0)]);
    if (!setup.Ok()) {
        state.SkipWithError("renderer setup failed");
        return;
    }
    for (auto _ : state) (setup.*Op)();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(setup.FrameBytes()));
}

void SizeArgs(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 3; ++i) b->Arg(i);
    b->ArgName("size");
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Run<&Setup::Copy>)->Name("DoRenderSample_copy")->Apply(SizeArgs);
BENCHMARK(Run<&Setup::Memcpy>)->Name("memcpy_same_bytes")->Apply(SizeArgs);
BENCHMARK(Run<&Setup::Convert>)->Name("CopyFrameToTexture")->Apply(SizeArgs);
BENCHMARK(Run<&Setup::Libyuv>)->Name("libyuv_RGB24ToARGB")->Apply(SizeArgs);

// Seconds per call of op over a batch of calls.
double TimeBatch(Setup& s, void (Setup::*op)(), int calls) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) (s.*op)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// How many times as fast ours is as the reference: the median over
// repetitions of reference time / our time, where each repetition alternates
// single calls of the two (so both meet the same load of the machine) and
// sums each side's time.
double MedianRatio(Setup& s, void (Setup::*ours)(), void (Setup::*reference)()) {
    using Clock = std::chrono::steady_clock;
    (s.*ours)();
    (s.*reference)();
    const double once = std::max(TimeBatch(s, ours, 3), 1e-7);
    const int pairs = std::max(4, static_cast<int>(0.02 / once));  // ~40 ms a repetition
    std::vector<double> ratios;
    for (int rep = 0; rep < 31; ++rep) {
        double a = 0, b = 0;
        for (int i = 0; i < pairs; ++i) {
            const bool oursFirst = (rep + i) % 2 == 0;
            auto t0 = Clock::now();
            (s.*(oursFirst ? ours : reference))();
            auto t1 = Clock::now();
            (s.*(oursFirst ? reference : ours))();
            auto t2 = Clock::now();
            const double first = std::chrono::duration<double>(t1 - t0).count();
            const double second = std::chrono::duration<double>(t2 - t1).count();
            a += oursFirst ? first : second;
            b += oursFirst ? second : first;
        }
        ratios.push_back(b / a);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // One processor for the comparison, so that both sides see the same caches.
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    std::printf("conversion variant: %s\n", texture_renderer::Bgr24ToBgra32Variant());
    for (const Size& size : kSizes) {
        Setup s(size);
        if (!s.Ok()) {
            std::printf("ratio %ldx%ld setup failed\n", static_cast<long>(size.w),
                        static_cast<long>(size.h));
            continue;
        }
        double copy = MedianRatio(s, &Setup::Copy, &Setup::Memcpy);
        double convert = MedianRatio(s, &Setup::Convert, &Setup::Libyuv);
        std::printf("ratio %ldx%ld copy/memcpy=%.2f convert/libyuv=%.2f\n",
                    static_cast<long>(size.w), static_cast<long>(size.h), copy, convert);
    }
    return 0;
}
