// MediaPipeline: the GStreamer pipeline behind one filter graph.
//
//   uridecodebin ─┬─ video/x-raw ─[videoconvert, only for formats FrameConverter lacks]─ appsink
//                 │  (a still picture: imagefreeze ─ videoconvert ─ 1 frame/s ─ appsink)
//                 ├─ audio/x-raw ─ audioconvert ─ audioresample ─ autoaudiosink   (sound on)
//                 └─ anything else (second video stream, subtitles, refused sound) ─ fakesink
//
// With sound off, autoplug-continue stops every audio stream at the demuxer,
// so sound is never parsed or decoded. The pipeline runs on the system clock,
// so the graph's reference clock never changes under the renderer.
//
// "Stopped" in the graph is PAUSED here: going to READY would drop the caps and
// the pads, re-preroll and add the branches again.
//
// Threads: every method is for the host's thread (the thread that calls the
// graph). GStreamer's streaming threads enter only the signal handlers
// (pad-added, no-more-pads, autoplug-continue, source-setup) and the bus sync
// handler: they link the branch they are given, record what they saw under
// streamMutex_ and return; they never wait for the host and never change the
// pipeline's state. Samples are taken from the appsink by the graph's
// delivery thread (VideoPin), not here.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstCaps GstCaps;
typedef struct _GstBus GstBus;
typedef struct _GstClock GstClock;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;

namespace quartz {

using Clock = std::chrono::steady_clock;

// What the host thread learns from the bus while it pumps it.
struct BusReport {
    bool error = false;  // an ERROR message arrived
    HRESULT errorCode = S_OK;
    bool durationChanged = false;
};

class MediaPipeline {
public:
    // Called on a streaming thread whenever the appsink has a sample, a
    // preroll sample or the end of the stream. Must not block.
    using WakeFn = void (*)(void* context);

    MediaPipeline();
    ~MediaPipeline();  // Shutdown()
    MediaPipeline(const MediaPipeline&) = delete;
    MediaPipeline& operator=(const MediaPipeline&) = delete;

    // Makes GStreamer usable in this process (once); false when it cannot
    // start.
    static bool EnsureGstInitialised();

    // Builds the elements for the URI and asks for PAUSED. withAudio: decode
    // and play the sound too. Fails at once when the source cannot start.
    HRESULT Start(const std::string& uri, bool withAudio, WakeFn wake, void* context);

    // Waits until the video's caps have reached the appsink (the result
    // carries a reference for the caller). Fails with the stream's error,
    // with noVideoResult once every stream is known and none is video, or
    // with VFW_E_TIMEOUT at the deadline.
    HRESULT WaitForVideoCaps(Clock::time_point deadline, HRESULT noVideoResult, GstCaps** caps);
    // Waits until the pipeline has prerolled (a live source never does: it
    // is ready at once). Fails with the stream's error or VFW_E_TIMEOUT.
    HRESULT WaitForPreroll(Clock::time_point deadline);

    // PLAYING or PAUSED. Fails when GStreamer refuses the change.
    HRESULT SetPlaying();
    HRESULT SetPaused();
    // The running-time origin on the pipeline clock, in ns (valid after
    // SetPlaying has succeeded).
    uint64_t BaseTime() const;
    GstClock* PipelineClock() const { return clock_; }

    // A flushing, accurate seek, waited for until the new preroll (bounded).
    // start/stop in ns; stop < 0 keeps the current stop.
    HRESULT Seek(double rate, int64_t start, int64_t stop, Clock::time_point deadline);

    bool QueryPosition(int64_t* ns) const;
    bool QueryDuration(int64_t* ns) const;
    bool QuerySeekable() const;
    bool IsLive() const { return live_; }

    // Handles what waits on the bus without blocking: errors, duration and
    // latency changes.
    BusReport PumpBus();
    // Every stream error handled so far and not yet taken, oldest first
    // (at most kMaxPendingErrors are kept).
    std::vector<HRESULT> TakeErrors();

    // Ends every streaming thread (state NULL) and releases the elements.
    // Idempotent.
    void Shutdown();

    GstAppSink* AppSink() const { return appsink_; }
    // Elements (at any depth) whose factory name or class contains text.
    int CountElements(const char* text) const;

private:
    friend struct PipelineSignals;

    // Streaming thread: links a video pad straight to the appsink, or
    // through videoconvert when FrameConverter lacks its format.
    bool LinkVideo(GstPad* pad, GstCaps* caps);
    // Streaming thread: a still picture through imagefreeze, as a one-second
    // clip of one frame.
    bool LinkStill(GstPad* pad);
    // Streaming thread (bus sync handler): what an HTTP source tells of its
    // server's answer.
    void NoteHttpHeaders(GstMessage* message);
    // Host thread: says once why a file from a server without byte ranges
    // cannot play.
    void ReportNoRanges();
    bool LinkAudio(GstPad* pad);
    // Streaming thread: the appsink has something for the delivery thread.
    void Wake() const;
    void LinkToFakeSink(GstPad* pad);

    // Pops one message (waiting at most until the deadline) and handles it.
    // Returns false when the deadline passed without a message.
    bool PopAndHandle(Clock::time_point deadline, BusReport* report);
    void Handle(GstMessage* message, BusReport* report);
    // The first error handled after `count` errors (errorCount_ > count).
    HRESULT ErrorSince(uint64_t count) const;
    static constexpr size_t kMaxPendingErrors = 16;

    GstElement* pipeline_ = nullptr;
    GstElement* decodebin_ = nullptr;
    GstAppSink* appsink_ = nullptr;
    GstBus* bus_ = nullptr;
    GstClock* clock_ = nullptr;
    // Set before the first streaming thread starts, read by them: atomics,
    // since GStreamer's thread pool may hand the work to a thread that
    // existed before.
    std::atomic<WakeFn> wake_{nullptr};
    std::atomic<void*> wakeContext_{nullptr};
    std::atomic<bool> withAudio_{false};
    // Set by the streaming thread that linked a still picture.
    std::atomic<bool> still_{false};
    // The HTTP server's answer did not offer byte ranges.
    std::atomic<bool> rangesRefused_{false};
    // A sample or preroll sample has reached the appsink.
    std::atomic<bool> sawFrame_{false};
    std::string uri_;
    bool noRangesReported_ = false;  // host thread
    bool live_ = false;
    // --- host thread only ---
    bool prerolled_ = false;
    uint64_t errorCount_ = 0;  // every ERROR handled, for waits to notice new ones
    std::vector<HRESULT> errorHistory_;  // the first kMaxPendingErrors of them
    std::vector<HRESULT> pendingErrors_;

    // --- streaming threads write, the host thread reads (streamMutex_) ---
    mutable std::mutex streamMutex_;
    bool videoLinked_ = false;
    bool audioLinked_ = false;
    bool noMorePads_ = false;
    bool shuttingDown_ = false;
};

// The HRESULT that stands for a GStreamer error.
HRESULT HresultFromGstError(unsigned domainQuark, int code);

}  // namespace quartz
