// This program's identifiers are defined here.
#include <initguid.h>

#include "graph_recorder.h"

#include <chrono>
#include <cstring>

namespace {
// {5E0C6B9A-3F1D-4C2B-9A57-0D8E4F6A1B31}
DEFINE_GUID(CLSID_RecordingRenderer, 0x5e0c6b9a, 0x3f1d, 0x4c2b, 0x9a, 0x57, 0x0d, 0x8e, 0x4f, 0x6a,
            0x1b, 0x31);
}  // namespace

RecordingRenderer* RecordingRenderer::Create() {
    HRESULT hr = S_OK;
    // The base classes start an object with a count of zero, so the AddRef below makes the
    // caller's one reference; the matching Release deletes the renderer.
    auto* renderer = new RecordingRenderer(&hr);
    renderer->AddRef();
    return renderer;
}

RecordingRenderer::RecordingRenderer(HRESULT* phr)
    : CBaseVideoRenderer(CLSID_RecordingRenderer, nullptr, nullptr, phr) {}

void RecordingRenderer::RefuseEveryType(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

void RecordingRenderer::RefuseSeeking(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseSeeking_ = refuse;
}

int RecordingRenderer::SeekingQueries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seekingQueries_;
}

STDMETHODIMP RecordingRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the refusal is looked at, so a refused query counts too. The lock ends
        // with this block, and the base class is called without it.
        ++seekingQueries_;
        if (refuseSeeking_) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
    }
    return CBaseVideoRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested first, so once the flag is set even a well-formed type fails, including one that
    // arrives with a sample in mid-stream.
    if (refuse_) return E_FAIL;
    if (pmt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
    // PixelLocked relies on this: it reads three bytes per pixel.
    if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_RGB24) return E_FAIL;
    return S_OK;
}

HRESULT RecordingRenderer::SetMediaType(const CMediaType* pmt) {
    // The format block must hold a whole VIDEOINFOHEADER before the cast below reads it.
    if (pmt->cbFormat < sizeof(VIDEOINFOHEADER) || !pmt->pbFormat) return E_INVALIDARG;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    std::lock_guard<std::mutex> lock(mutex_);
    format_.majortype = pmt->majortype;
    format_.subtype = pmt->subtype;
    format_.formattype = pmt->formattype;
    format_.width = vih->bmiHeader.biWidth;
    format_.height = vih->bmiHeader.biHeight;
    format_.sizeImage = vih->bmiHeader.biSizeImage;
    format_.bitCount = vih->bmiHeader.biBitCount;
    return S_OK;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* pSample) {
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return E_FAIL;
    const LONG length = pSample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, because the sample's buffer goes back to its allocator and is reused after this
    // call.
    frame_.assign(data, data + length);
    lastLength_ = length;
    ++frames_;
    // An untimed sample still counts as a frame, so times_ can be shorter than frames_.
    if (timed) times_.emplace_back(start, stop);
    cv_.notify_all();
    return S_OK;
}

void RecordingRenderer::OnReceiveFirstSample(IMediaSample* pSample) {
    {
        // The block gives up the lock before DoRenderSample takes it again; std::mutex is not
        // recursive, so holding it would deadlock. Counting here first means that a test woken by
        // the new frame already sees its first sample counted.
        std::lock_guard<std::mutex> lock(mutex_);
        ++firstSamples_;
    }
    DoRenderSample(pSample);
}

RecordingRenderer::Format RecordingRenderer::ConnectedFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

int RecordingRenderer::FramesDrawn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

int RecordingRenderer::FirstSamples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstSamples_;
}

bool RecordingRenderer::WaitForFrames(int count, int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count runs from creation or the last ResetCounts, and frames already drawn satisfy it at
    // once; to wait for new ones, callers add to FramesDrawn().
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return frames_ >= count; });
}

bool RecordingRenderer::WaitForTopColour(test_media::Rgb colour, int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        const LONG h = format_.height < 0 ? -format_.height : format_.height;
        // One pixel stands for the top half: at 160 x 120 it is (80, 30). PixelLocked is used
        // since the lock is already held.
        return !frame_.empty() && test_media::Near(PixelLocked(format_.width / 2, h / 4), colour);
    });
}

test_media::Rgb RecordingRenderer::PixelLocked(int x, int y) const {
    const LONG w = format_.width;
    const LONG h = format_.height < 0 ? -format_.height : format_.height;
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes and a stride of 16.
    const LONG stride = (w * 3 + 3) & ~3;
    if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
    // Bottom-up rows: the top of the picture is the last row in memory.
    const size_t offset = static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
    // The type and the frame are stored by separate calls, so the newest frame may be smaller than
    // the current format implies.
    if (offset + 3 > frame_.size()) return {-1, -1, -1};
    // RGB24 lies in memory as blue, green, red.
    return {frame_[offset + 2], frame_[offset + 1], frame_[offset]};
}

test_media::Rgb RecordingRenderer::Pixel(int x, int y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return PixelLocked(x, y);
}

std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> RecordingRenderer::SampleTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
}

LONG RecordingRenderer::LastSampleLength() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastLength_;
}

void RecordingRenderer::ResetCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest frame, its length, the format and the seeking count stay, so WaitForTopColour can
    // still match a frame drawn before the reset.
    frames_ = 0;
    firstSamples_ = 0;
    times_.clear();
}
