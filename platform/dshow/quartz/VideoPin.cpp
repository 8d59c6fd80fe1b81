#include "VideoPin.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <MediaTime.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "FilterGraph.h"
#include "FrameConverter.h"
#include "FrameSample.h"
#include "GstRef.h"
#include "SourceFilter.h"

namespace quartz {

// What the delivery thread knows of the frames it converts.
struct DeliveryFormat {
    GstRef<GstCaps> caps;  // of the last frame converted
    GstVideoInfo info{};
    int width = 0;  // of the connection's current type
    int height = 0;
    FrameConverter converter;
};

namespace {

constexpr int kMaxDimension = 16384;
// Samples in the pool, a frame each. Receive is synchronous and a renderer
// lets its sample go before Receive returns, so one is all the delivery
// thread ever needs (a 2160p frame is 25 MB). A frame that finds none free
// (a renderer that keeps its samples) is dropped rather than allocated
// without bound.
constexpr size_t kMaxPooledSamples = 1;
constexpr auto kPullWait = std::chrono::seconds(2);
constexpr auto kReceiveWait = std::chrono::seconds(5);
constexpr std::u16string_view kPinName = OLESTR("Video");

// The type a DirectShow decoder offers for 24-bit RGB: bottom-up rows
// (positive height) padded to 4 bytes.
HRESULT BuildVideoType(const GstVideoInfo& info, AM_MEDIA_TYPE* mt) {
    const int w = GST_VIDEO_INFO_WIDTH(&info);
    const int h = GST_VIDEO_INFO_HEIGHT(&info);
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return VFW_E_INVALIDMEDIATYPE;
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    *vih = VIDEOINFOHEADER{};
    vih->rcSource = RECT{0, 0, w, h};
    vih->rcTarget = RECT{0, 0, w, h};
    if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0) {
        vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(gst_util_uint64_scale(
            kUnitsPerSecond, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)));
    }
    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = w;
    bmi.biHeight = h;
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = BI_RGB;
    bmi.biSizeImage = static_cast<DWORD>(FrameConverter::RowBytes(w)) * static_cast<DWORD>(h);
    vih->dwBitRate = 0;

    *mt = AM_MEDIA_TYPE{};
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = MEDIASUBTYPE_RGB24;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = bmi.biSizeImage;
    mt->formattype = FORMAT_VideoInfo;
    mt->pUnk = nullptr;
    mt->cbFormat = sizeof(VIDEOINFOHEADER);
    mt->pbFormat = reinterpret_cast<BYTE*>(vih);
    return S_OK;
}

}  // namespace

VideoPin::VideoPin(IBaseFilter* owner) : owner_(owner) {}

VideoPin::~VideoPin() {
    StopDelivery();
    DisconnectBoth();
}

HRESULT VideoPin::ConnectRenderer(IPin* receiver, GstRef<GstCaps> caps) {
    auto format = std::make_unique<DeliveryFormat>();
    format->caps = std::move(caps);
    if (!receiver) return E_POINTER;
    if (receiver_) return VFW_E_ALREADY_CONNECTED;
    if (!format->caps || !gst_video_info_from_caps(&format->info, format->caps.get()))
        return VFW_E_INVALIDMEDIATYPE;
    AM_MEDIA_TYPE mt;
    HRESULT hr = BuildVideoType(format->info, &mt);
    if (FAILED(hr)) return hr;
    // As a DirectShow output pin connects: the input pin checks and takes
    // the type (CheckMediaType, SetMediaType) on this thread.
    hr = receiver->ReceiveConnection(this, &mt);
    if (FAILED(hr)) {
        FreeMediaTypeContents(&mt);
        return hr;
    }
    CComPtr<IMemInputPin> memInput;
    if (FAILED(receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput))) ||
        !memInput) {
        receiver->Disconnect();
        FreeMediaTypeContents(&mt);
        return E_NOINTERFACE;
    }
    // Samples come from this pin's own pool; the renderer's allocator, if it
    // has one, is acknowledged as DirectShow's allocator handshake expects.
    CComPtr<IMemAllocator> allocator;
    if (SUCCEEDED(memInput->GetAllocator(&allocator)) && allocator)
        memInput->NotifyAllocator(allocator, TRUE);
    receiver_ = receiver;
    memInput_ = memInput;
    const size_t bmiSize =
        reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage;
    {
        CMutexLock lock(typeMutex_);
        FreeMediaTypeContents(&connectionType_);
        connectionType_ = mt;
    }
    format->width = GST_VIDEO_INFO_WIDTH(&format->info);
    format->height = GST_VIDEO_INFO_HEIGHT(&format->info);
    // The pool's sample is made now, every page of it written once: the
    // first frame's conversion would otherwise fault in a fresh buffer (tens
    // of milliseconds at 2160p), and it and the frames queued behind it
    // would reach the renderer late.
    if (pool_.empty()) {
        if (FrameSample* sample = FrameSample::Create(static_cast<LONG>(bmiSize))) {
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)) && data) std::memset(data, 0, bmiSize);
            pool_.push_back(sample);
        }
    }
    format_ = std::move(format);
    return S_OK;
}

void VideoPin::DisconnectBoth() {
    if (thread_.joinable()) StopDelivery();
    if (receiver_) receiver_->Disconnect();
    memInput_.Release();
    receiver_.Release();
    {
        CMutexLock lock(typeMutex_);
        FreeMediaTypeContents(&connectionType_);
        connectionType_ = AM_MEDIA_TYPE{};
    }
    for (FrameSample* sample : pool_) sample->Release();
    pool_.clear();
    format_.reset();
}

void VideoPin::StartDelivery(GstAppSink* appsink) {
    if (thread_.joinable() || !appsink || !memInput_) return;
    appsink_ = NewRef(appsink);
    {
        CMutexLock lock(m_);
        quit_ = false;
        threadDone_ = false;
        wake_ = true;
    }
    thread_ = std::thread(&VideoPin::DeliveryLoop, this);
}

void VideoPin::StopDelivery() {
    if (!thread_.joinable()) return;
    bool done;
    {
        CMutexUniqueLock lock(m_);
        quit_ = true;
        cv_.notify_all();
        done = cv_.wait_for(lock.Native(), kReceiveWait,
                            [this]() REQUIRES(m_) { return threadDone_; });
    }
    if (!done && receiver_) {
        // The renderer still holds a Receive although it was stopped: a
        // flush is the other way DirectShow releases it.
        receiver_->BeginFlush();
        CMutexUniqueLock lock(m_);
        done = cv_.wait_for(lock.Native(), kReceiveWait,
                            [this]() REQUIRES(m_) { return threadDone_; });
        lock.Unlock();
        receiver_->EndFlush();
    }
    if (!done) std::fprintf(stderr, "graph: the video delivery thread does not end\n");
    thread_.join();
    CMutexLock lock(m_);
    deliveredPreroll_.reset();
    appsink_.reset();
}

void VideoPin::SetMode(Mode mode) {
    CMutexLock lock(m_);
    if (mode_ == mode) return;
    mode_ = mode;
    if (mode == Mode::Stopped) {
        // A new start after a stop is a new stream for the renderer: it gets
        // its end-of-stream again and another chance after a refused sample.
        // What was taken before belongs to the old stream, and so does the
        // refusal of a Receive that the renderer's stop releases (it answers
        // VFW_E_WRONG_STATE once this has run).
        ++epoch_;
        eosSent_ = false;
        streamFailed_ = false;
    }
    wake_ = true;
    cv_.notify_all();
}

void VideoPin::StartFlush() {
    {
        CMutexUniqueLock lock(m_);
        flushing_ = true;
        ++epoch_;
        // An appsink call never blocks, so this ends at once.
        cv_.wait_for(lock.Native(), kPullWait, [this]() REQUIRES(m_) { return !pulling_; });
    }
    if (receiver_) receiver_->BeginFlush();
    CMutexUniqueLock lock(m_);
    cv_.wait_for(lock.Native(), kReceiveWait, [this]() REQUIRES(m_) { return !inReceive_; });
    deliveredPreroll_.reset();
    eosSent_ = false;
    streamFailed_ = false;
    discontinuity_ = true;
}

void VideoPin::FinishFlush() {
    if (receiver_) receiver_->EndFlush();
    CMutexLock lock(m_);
    flushing_ = false;
    wake_ = true;
    cv_.notify_all();
}

void VideoPin::WakeThunk(void* self) { static_cast<VideoPin*>(self)->Wake(); }

void VideoPin::Wake() {
    CMutexLock lock(m_);
    wake_ = true;
    cv_.notify_all();
}

VideoPin::Pulled VideoPin::Pull(Mode mode) {
    Pulled pulled;
    if (mode == Mode::Running) {
        // Taking a sample discards the preroll frame: running, it comes once
        // more as an ordinary sample anyway.
        if (GstSample* sample = gst_app_sink_try_pull_sample(appsink_.get(), 0)) {
            pulled.kind = PullKind::Sample;
            pulled.sample.reset(sample);
        } else if (gst_app_sink_is_eos(appsink_.get())) {
            pulled.kind = PullKind::Eos;
        }
    } else if (mode == Mode::Paused && (!liveEndSink_ || endSinkCues_)) {
        // (A live source cues nothing: paused, it delivers nothing.)
        // The preroll frame first: it is the frame at the position, and
        // taking a queued sample would discard it.
        if (GstSample* preroll = gst_app_sink_try_pull_preroll(appsink_.get(), 0)) {
            pulled.kind = PullKind::Preroll;
            pulled.sample.reset(preroll);
        } else if (GstSample* sample = gst_app_sink_try_pull_sample(appsink_.get(), 0)) {
            pulled.kind = PullKind::Sample;
            pulled.sample.reset(sample);
        }
    }
    return pulled;
}

void VideoPin::DeliveryLoop() {
    CMutexUniqueLock lock(m_);
    while (!quit_) {
        cv_.wait(lock.Native(), [this]() REQUIRES(m_) { return quit_ || (wake_ && CanPull()); });
        if (quit_) break;
        wake_ = false;
        const uint64_t epoch = epoch_;
        const Mode mode = mode_;
        pulling_ = true;
        lock.Unlock();
        Pulled pulled = Pull(mode);
        lock.Lock();
        pulling_ = false;
        cv_.notify_all();
        if (pulled.kind == PullKind::Eos)
            DeliverEndOfStream(epoch);
        else if (pulled.kind != PullKind::None)
            DeliverSample(std::move(pulled), epoch);
    }
    threadDone_ = true;
    cv_.notify_all();
}

void VideoPin::DeliverEndOfStream(uint64_t epoch) {
    // The appsink stays at its end until a flush; FinishFlush and SetMode
    // wake the delivery loop again.
    if (epoch != epoch_ || !CanPull() || mode_ != Mode::Running || eosSent_) return;
    eosSent_ = true;
    inReceive_ = true;
    m_.Unlock();
    // A live source ends only when it goes away: the graph hears of a lost
    // device, and the renderer keeps its last picture.
    if (liveEndSink_)
        liveEndSink_->Notify(liveEndCode_, liveEndParam_, 0);
    else
        receiver_->EndOfStream();
    m_.Lock();
    inReceive_ = false;
    cv_.notify_all();
}

void VideoPin::DeliverSample(Pulled pulled, uint64_t epoch) {
    wake_ = true;  // more may be queued
    GstSample* sample = pulled.sample.get();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (pulled.kind == PullKind::Sample && buffer && buffer == deliveredPreroll_.get()) {
        // The frame the renderer got while paused, handed over again by the
        // appsink after PLAYING.
        deliveredPreroll_.reset();
        return;
    }
    if (epoch != epoch_ || !CanPull() || streamFailed_) return;
    const bool discontinuity = discontinuity_;
    bool typePending = typePending_;
    m_.Unlock();
    FrameSample* frame = Convert(sample, discontinuity, &typePending);
    m_.Lock();
    typePending_ = typePending;
    if (!frame || epoch != epoch_ || !CanPull() || quit_ || streamFailed_) {
        if (frame) frame->Release();
        return;
    }
    if (pulled.kind == PullKind::Preroll) deliveredPreroll_.reset(gst_buffer_ref(buffer));
    const bool seam = NoteSegment(gst_sample_get_segment(sample), discontinuity);
    discontinuity_ = false;
    inReceive_ = true;
    m_.Unlock();
    if (seam && seam_) seam_(seamContext_);
    const HRESULT hr = memInput_->Receive(frame);
    frame->Release();
    pulled.sample.reset();
    m_.Lock();
    inReceive_ = false;
    cv_.notify_all();
    // A refused sample ends the stream for the renderer until the next flush
    // or stop, as a DirectShow source stops pushing; a refusal that a stop or
    // a flush brought about ended a stream that is over already.
    if (FAILED(hr) && epoch == epoch_) streamFailed_ = true;
    if (hr == S_OK) typePending_ = false;
}

bool VideoPin::NoteSegment(const GstSegment* segment, bool discontinuity) {
    if (!segment) return false;
    const bool seam = haveSegment_ && !discontinuity &&
                      (segment->base != segmentBase_ || segment->start != segmentStart_);
    haveSegment_ = true;
    segmentBase_ = segment->base;
    segmentStart_ = segment->start;
    return seam;
}

bool VideoPin::FollowCaps(GstCaps* caps, bool* typePending) {
    DeliveryFormat& f = *format_;
    if (caps == f.caps.get()) return true;
    if (!f.caps || !gst_caps_is_equal(caps, f.caps.get())) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, caps)) return false;
        const int w = GST_VIDEO_INFO_WIDTH(&info);
        const int h = GST_VIDEO_INFO_HEIGHT(&info);
        if (w != f.width || h != f.height) {
            // A new size: the next sample brings the new type, which the
            // renderer checks and sets on this thread.
            AM_MEDIA_TYPE mt;
            if (FAILED(BuildVideoType(info, &mt))) return false;
            {
                CMutexLock lock(typeMutex_);
                FreeMediaTypeContents(&connectionType_);
                connectionType_ = mt;
            }
            f.width = w;
            f.height = h;
            *typePending = true;
        }
        f.info = info;
    }
    f.caps.reset(gst_caps_ref(caps));
    return true;
}

bool VideoPin::SampleTimes(GstSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop) const {
    // The buffer's running time (plus the sink's latency), which is what the
    // appsink synchronised on; the renderer adds the start time it was given
    // at Run, the pipeline's base time.
    const GstVideoInfo& info = format_->info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(duration) && GST_VIDEO_INFO_FPS_N(&info) > 0)
        duration = gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info),
                                         GST_VIDEO_INFO_FPS_N(&info));
    if (!segment || segment->format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts))
        return false;
    const bool reverse = segment->rate < 0;
    const GstClockTime position =
        reverse && GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration : pts;
    const GstClockTime runningTime =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, position);
    if (!GST_CLOCK_TIME_IS_VALID(runningTime)) return false;
    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(appsink_.get()));
    *start = UnitsFromNanoseconds(static_cast<LONGLONG>(runningTime + latency));
    const double rate = std::fabs(segment->rate) > 0 ? std::fabs(segment->rate) : 1.0;
    *stop = GST_CLOCK_TIME_IS_VALID(duration)
                ? *start + static_cast<REFERENCE_TIME>(static_cast<double>(duration) / rate /
                                                       static_cast<double>(kNanosecondsPerUnit))
                : *start + 1;
    return true;
}

FrameSample* VideoPin::Convert(GstSample* sample, bool discontinuity, bool* typePending) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !format_) return nullptr;
    if (!FollowCaps(caps, typePending)) return nullptr;
    DeliveryFormat& f = *format_;
    const int w = GST_VIDEO_INFO_WIDTH(&f.info);
    const int h = GST_VIDEO_INFO_HEIGHT(&f.info);
    const LONG size = static_cast<LONG>(FrameConverter::RowBytes(w)) * h;
    FrameSample* frame = AcquireSample(size);
    if (!frame) return nullptr;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &f.info, buffer, GST_MAP_READ)) {
        frame->Release();
        return nullptr;
    }
    const bool converted = f.converter.Convert(mapped, frame->Data());
    gst_video_frame_unmap(&mapped);
    if (!converted) {
        frame->Release();
        return nullptr;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool hasTime = SampleTimes(sample, &start, &stop);
    CMutexLock lock(typeMutex_);
    frame->Prepare(size, hasTime, start, stop, discontinuity,
                   *typePending ? &connectionType_ : nullptr);
    return frame;
}

FrameSample* VideoPin::AcquireSample(LONG size) {
    for (FrameSample* sample : pool_) {
        if (sample->IsFree() && sample->Reserve(size)) {
            sample->AddRef();
            return sample;
        }
    }
    if (pool_.size() >= kMaxPooledSamples) return nullptr;
    FrameSample* sample = FrameSample::Create(size);
    if (!sample) return nullptr;
    pool_.push_back(sample);
    sample->AddRef();
    return sample;
}

// --- IPin -------------------------------------------------------------------

HRESULT VideoPin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // The pin seeks as a decoder's output pin does: the renderer passes the
    // graph manager's request up to here, and the graph's own seeking (the
    // pipeline's) answers it.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        *ppv = nullptr;
        void* p = nullptr;
        if (FAILED(owner_->QueryInterface(IID_IQuartzSourceFilter, &p)) || !p) return E_NOINTERFACE;
        auto* source = static_cast<SourceFilter*>(p);
        void* g = nullptr;
        HRESULT hr =
            source->Graph() ? source->Graph()->QueryInterface(IID_IQuartzGraph, &g) : E_NOINTERFACE;
        source->Release();
        if (FAILED(hr) || !g) return E_NOINTERFACE;
        auto* graph = static_cast<FilterGraph*>(g);  // with the reference handed out
        if (riid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking*>(graph);
        else
            *ppv = static_cast<IMediaPosition*>(graph);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT VideoPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
    // The graph connects this pin when it builds the decode branch.
    return receiver_ ? VFW_E_ALREADY_CONNECTED : E_NOTIMPL;
}

HRESULT VideoPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT VideoPin::Disconnect() {
    if (thread_.joinable()) return VFW_E_NOT_STOPPED;
    if (!receiver_) return S_FALSE;
    memInput_.Release();
    receiver_.Release();
    return S_OK;
}

HRESULT VideoPin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    *pPin = receiver_;
    if (!receiver_) return VFW_E_NOT_CONNECTED;
    receiver_->AddRef();
    return S_OK;
}

HRESULT VideoPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    *pmt = AM_MEDIA_TYPE{};
    if (!receiver_) return VFW_E_NOT_CONNECTED;
    CMutexLock lock(typeMutex_);
    return CopyMediaTypeContents(pmt, &connectionType_);
}

HRESULT VideoPin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = owner_;
    owner_->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    CopyWide(pInfo->achName, MAX_PIN_NAME, std::u16string(kPinName));
    return S_OK;
}

HRESULT VideoPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT VideoPin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    *Id = CoTaskWideCopy(std::u16string(kPinName));
    return *Id ? S_OK : E_OUTOFMEMORY;
}

HRESULT VideoPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    return pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_RGB24 &&
                   pmt->formattype == FORMAT_VideoInfo
               ? S_OK
               : S_FALSE;
}

HRESULT VideoPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT VideoPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

}  // namespace quartz
