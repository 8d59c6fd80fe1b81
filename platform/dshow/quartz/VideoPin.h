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

#include "ComObject.h"

typedef struct _GstAppSink GstAppSink;
typedef struct _GstCaps GstCaps;
typedef struct _GstSample GstSample;
typedef struct _GstBuffer GstBuffer;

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
    // Offers the renderer's input pin the video of these caps as RGB24 (takes
    // the caps' reference). The renderer's answer is the result.
    HRESULT ConnectRenderer(IPin* receiver, GstCaps* caps);
    bool IsConnected() const { return receiver_ != nullptr; }
    // Breaks the connection on both sides. Delivery must be stopped.
    void DisconnectBoth();
    // Where the end of a live source's stream goes instead of the
    // renderer's EndOfStream: EC_DEVICE_LOST to the graph (not owning; the
    // graph outlives the delivery thread). Null for a source that is not
    // live. Set while no delivery thread runs.
    // endCode, endParam: the event that stands for the end (EC_DEVICE_LOST
    // for a device; EC_ERRORABORT for a network stream, whose connection
    // ended).
    // cues: the source is not live but a stream whose end only says that
    // its connection ended; paused, it shows its frame as a file's does.
    void SetLiveEndSink(IMediaEventSink* sink, LONG endCode = EC_DEVICE_LOST,
                        LONG_PTR endParam = 0, bool cues = false) {
        liveEndSink_ = sink;
        liveEndCode_ = endCode;
        liveEndParam_ = endParam;
        endSinkCues_ = cues;
    }
    // Starts the delivery thread on the appsink (mode Stopped).
    void StartDelivery(GstAppSink* appsink);
    // Ends the delivery thread. The renderer must have been stopped (or
    // flushed) so that no Receive blocks.
    void StopDelivery();
    void SetMode(Mode mode);
    // Around a flushing seek: StartFlush stops taking samples, flushes the
    // renderer (releasing a blocked Receive) and drops what was taken;
    // FinishFlush lets the samples of the new position through.
    void StartFlush();
    void FinishFlush();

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
        GstSample* sample = nullptr;
    };

    void Wake();
    void DeliveryLoop();
    // Delivery thread, without the lock: non-blocking appsink calls.
    Pulled Pull(Mode mode);
    // Delivery thread, without the lock: converts into a pooled sample
    // (with a reference for the caller) or gives null for a frame that
    // cannot be converted.
    FrameSample* Convert(GstSample* sample, bool discontinuity, bool* carriesType);
    FrameSample* AcquireSample(LONG size);
    bool CanPull() const { return !flushing_ && mode_ != Mode::Stopped; }

    IBaseFilter* owner_;  // not owning: the pin lives inside it

    // --- set on the host thread while no delivery thread runs ---
    CComPtr<IPin> receiver_;
    CComPtr<IMemInputPin> memInput_;
    GstAppSink* appsink_ = nullptr;  // one reference while delivering
    IMediaEventSink* liveEndSink_ = nullptr;
    LONG liveEndCode_ = 0;
    LONG_PTR liveEndParam_ = 0;
    bool endSinkCues_ = false;
    std::thread thread_;
    SeamFn seam_ = nullptr;
    void* seamContext_ = nullptr;

    // --- the connection's type: delivery thread writes on a size change,
    // the host thread reads (typeMutex_) ---
    mutable std::mutex typeMutex_;
    AM_MEDIA_TYPE connectionType_{};

    // --- shared between the threads (m_) ---
    std::mutex m_;
    std::condition_variable cv_;
    Mode mode_ = Mode::Stopped;
    uint64_t epoch_ = 0;        // changes with every flush: samples taken before are stale
    bool flushing_ = false;
    bool quit_ = false;
    bool wake_ = true;          // the appsink may have something
    bool pulling_ = false;      // the delivery thread is inside an appsink call
    bool inReceive_ = false;    // the delivery thread is inside the renderer
    bool threadDone_ = true;
    bool eosSent_ = false;      // EndOfStream delivered since the last flush or stop
    bool streamFailed_ = false; // the renderer refused a sample: wait for a flush or stop
    bool discontinuity_ = true; // the next sample starts a new segment
    bool typePending_ = false;  // the next sample must carry the current type
    GstBuffer* deliveredPreroll_ = nullptr;  // the preroll frame the renderer has seen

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
