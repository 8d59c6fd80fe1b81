// VideoPin: the graph's output pin that feeds the renderer's input pin, and
// the delivery thread behind it -- to the renderer, the streaming thread of
// an upstream decoder.
//
// The delivery thread takes samples from the appsink (never blocking in
// GStreamer), converts each into a bottom-up RGB24 FrameSample and hands it to
// IMemInputPin::Receive, which may block as a renderer's does (paused, or
// waiting for a sample's time). At the end of the stream it calls
// IPin::EndOfStream. What it delivers follows the graph's state:
//   Stopped  nothing is taken from the appsink;
//   Paused   the next frame, queued or prerolled, goes to the renderer (which
//            shows it and holds Receive until Run, Stop or BeginFlush);
//   Running  every frame; the preroll frame, which GStreamer hands over once
//            more after PLAYING, reaches the renderer once.
//
// Threads:
//  - host thread: Connect, DisconnectBoth, StartDelivery, StopDelivery,
//    SetMode, StartFlush, FinishFlush and the IPin queries. None of them waits
//    on the delivery thread without a time-out; a Receive that blocks is
//    released through the renderer (Stop, BeginFlush), never waited out.
//  - delivery thread: DeliveryLoop and what it calls.
//  - GStreamer's streaming threads: Wake only (a flag and a notify).
// The pin's references are its owning filter's (AddRef/Release delegate).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gst/app/gstappsink.h>

#include <ThreadSafety.h>

#include "ComObject.h"
#include "GstRef.h"

namespace quartz {

class FrameSample;
struct DeliveryFormat;

class VideoPin final : public IPin {
public:
    enum class Mode { Stopped, Paused, Running };

    explicit VideoPin(IBaseFilter* owner);
    ~VideoPin();
    VideoPin(const VideoPin&) = delete;
    VideoPin& operator=(const VideoPin&) = delete;

    // --- host thread ---
    // Offers the renderer's input pin the video of these caps as RGB24 (the
    // pin keeps them). The renderer's answer is the result.
    HRESULT ConnectRenderer(IPin* receiver, GstRef<GstCaps> caps) EXCLUDES(typeMutex_);
    bool IsConnected() const { return receiver_ != nullptr; }
    // Breaks the connection on both sides. Delivery must be stopped.
    void DisconnectBoth() EXCLUDES(typeMutex_, m_);
    // Where the end of a live source's stream goes instead of the
    // renderer's EndOfStream: EC_DEVICE_LOST to the graph (not owning; the
    // graph outlives the delivery thread). Null for a source that is not
    // live. Set while no delivery thread runs.
    // endCode, endParam: the event that stands for the end (EC_DEVICE_LOST
    // for a device; EC_ERRORABORT for a network stream, whose connection
    // ended).
    // cues: the source is not live but a stream whose end only says that
    // its connection ended; paused, it shows its frame as a file's does.
    void SetLiveEndSink(IMediaEventSink* sink, LONG endCode = EC_DEVICE_LOST, LONG_PTR endParam = 0,
                        bool cues = false) {
        liveEndSink_ = sink;
        liveEndCode_ = endCode;
        liveEndParam_ = endParam;
        endSinkCues_ = cues;
    }
    // Starts the delivery thread on the appsink (mode Stopped).
    void StartDelivery(GstAppSink* appsink) EXCLUDES(m_);
    // Ends the delivery thread. The renderer must have been stopped (or
    // flushed) so that no Receive blocks.
    void StopDelivery() EXCLUDES(m_);
    void SetMode(Mode mode) EXCLUDES(m_);
    // Around a flushing seek: StartFlush stops taking samples, flushes the
    // renderer (releasing a blocked Receive) and drops what was taken;
    // FinishFlush lets the samples of the new position through.
    void StartFlush() EXCLUDES(m_);
    void FinishFlush() EXCLUDES(m_);

    // Who is told, on the delivery thread, that the first frame of a new
    // segment follows the last one without a flush (the next pass of a loop)
    // is about to go to the renderer. Set while no delivery thread runs.
    using SeamFn = void (*)(void* context);
    void SetSeamCallback(SeamFn seam, void* context) {
        seam_ = seam;
        seamContext_ = context;
    }

    // --- GStreamer's streaming threads ---
    static void WakeThunk(void* self);

    // IUnknown (delegates to the owner)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
    // IPin (an output pin; the connection itself goes through the graph)
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector,
                                                const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }

private:
    enum class PullKind { None, Sample, Preroll, Eos };
    struct Pulled {
        PullKind kind = PullKind::None;
        GstRef<GstSample> sample;
    };

    void Wake() EXCLUDES(m_);
    void DeliveryLoop() EXCLUDES(m_);
    // DeliveryLoop's steps, entered and left with m_ held: the end of the
    // stream, and a sample. Each lets m_ go around its calls into the
    // renderer and takes it again (the loop's lock holds it meanwhile on
    // paper only, and owns it again when they return).
    void DeliverEndOfStream(uint64_t epoch) REQUIRES(m_);
    void DeliverSample(Pulled pulled, uint64_t epoch) REQUIRES(m_);
    // Whether the sample's segment starts a new pass without a flush (the
    // seam of a loop); remembers it.
    bool NoteSegment(const GstSegment* segment, bool discontinuity);
    // Delivery thread, without the lock: non-blocking appsink calls.
    Pulled Pull(Mode mode);
    // Delivery thread, without the lock: converts into a pooled sample
    // (with a reference for the caller) or gives null for a frame that
    // cannot be converted.
    FrameSample* Convert(GstSample* sample, bool discontinuity, bool* carriesType)
        EXCLUDES(typeMutex_);
    // Convert's steps: the format of the sample's caps (a new size makes a
    // new connection type, carried by the next sample), and the sample's
    // start and stop in the renderer's time (false for a sample without).
    bool FollowCaps(GstCaps* caps, bool* typePending) EXCLUDES(typeMutex_);
    bool SampleTimes(GstSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop) const;
    FrameSample* AcquireSample(LONG size);
    bool CanPull() const REQUIRES(m_) { return !flushing_ && mode_ != Mode::Stopped; }

    IBaseFilter* owner_;  // not owning: the pin lives inside it

    // --- set on the host thread while no delivery thread runs ---
    CComPtr<IPin> receiver_;
    CComPtr<IMemInputPin> memInput_;
    GstRef<GstAppSink> appsink_;  // while delivering
    IMediaEventSink* liveEndSink_ = nullptr;
    LONG liveEndCode_ = 0;
    LONG_PTR liveEndParam_ = 0;
    bool endSinkCues_ = false;
    std::thread thread_;
    SeamFn seam_ = nullptr;
    void* seamContext_ = nullptr;

    // --- the connection's type: delivery thread writes on a size change,
    // the host thread reads (typeMutex_) ---
    mutable CMutex typeMutex_;
    AM_MEDIA_TYPE connectionType_ GUARDED_BY(typeMutex_){};

    // --- shared between the threads (m_) ---
    CMutex m_;
    std::condition_variable cv_;
    Mode mode_ GUARDED_BY(m_) = Mode::Stopped;
    // Changes with every flush and stop: samples taken before are stale.
    uint64_t epoch_ GUARDED_BY(m_) = 0;
    bool flushing_ GUARDED_BY(m_) = false;
    bool quit_ GUARDED_BY(m_) = false;
    bool wake_ GUARDED_BY(m_) = true;        // the appsink may have something
    bool pulling_ GUARDED_BY(m_) = false;    // the delivery thread is inside an appsink call
    bool inReceive_ GUARDED_BY(m_) = false;  // the delivery thread is inside the renderer
    bool threadDone_ GUARDED_BY(m_) = true;
    // EndOfStream delivered since the last flush or stop.
    bool eosSent_ GUARDED_BY(m_) = false;
    // The renderer refused a sample: wait for a flush or stop.
    bool streamFailed_ GUARDED_BY(m_) = false;
    bool discontinuity_ GUARDED_BY(m_) = true;  // the next sample starts a new segment
    bool typePending_ GUARDED_BY(m_) = false;   // the next sample must carry the current type
    // The preroll frame the renderer has seen.
    GstRef<GstBuffer> deliveredPreroll_ GUARDED_BY(m_);

    // --- delivery thread only ---
    // The segment of the last frame delivered: a new one without a flush
    // between is the seam of a loop.
    bool haveSegment_ = false;
    uint64_t segmentBase_ = 0;
    uint64_t segmentStart_ = 0;
    std::unique_ptr<DeliveryFormat> format_;
    std::vector<FrameSample*> pool_;  // one reference each
};

}  // namespace quartz
