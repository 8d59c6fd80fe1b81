// MediaPipeline: the GStreamer pipeline behind one filter graph.
//
//   uridecodebin ─┬─ video/x-raw ─[videoconvert, only for formats FrameConverter lacks]─ appsink
//                 │  (a still picture: imagefreeze ─ videoconvert ─ 1 frame/s ─ appsink)
//                 ├─ audio/x-raw ─ audioconvert ─ audioresample ─ autoaudiosink   (sound on)
//                 └─ anything else (second video stream, subtitles, refused sound) ─ fakesink
//
// With sound off, autoplug-continue stops every audio stream at the demuxer,
// so sound is never parsed or decoded. With sound on a sound server or device,
// the pipeline runs on the clock its sound sink gives (chosen by GStreamer as
// the pipeline starts playing), so that the picture keeps to the sound as it
// is heard; otherwise, and with the clocked fake sink of a machine without
// sound output, on the system clock. The graph's reference clock follows
// whichever it is (PipelineClock).
//
// A capture device has a branch of its own instead of uridecodebin:
//
//   device source ─ capsfilter (the format chosen) ─[decodebin, for a coded format]─ appsink
//
// "Stopped" in the graph is PAUSED here: going to READY would drop the caps and
// the pads, re-preroll and add the branches again (for a live source too: a
// network source would reconnect and expose its pads anew).
//
// Threads: every method is for the host's thread (the thread that calls the
// graph). GStreamer's streaming threads enter only the signal handlers
// (pad-added, no-more-pads, autoplug-continue, source-setup) and the bus sync
// handler: they link the branch they are given, record what they saw under
// streamMutex_ and return; they never wait for the host and never change the
// pipeline's state. Samples are taken from the appsink by the graph's
// delivery thread (VideoPin), not here.
//
// Sources: MediaPipeline.cpp starts the pipeline (a URI's, a capture
// device's), changes its state, seeks and queries it; PipelineSignals.cpp
// holds what the streaming threads run (the links of each branch, the seams
// of a segment loop); PipelineBus.cpp the bus, the waits for the video's
// caps and for a preroll, and the HRESULTs of GStreamer's errors.
#pragma once

#include <windows.h>

#include <ThreadSafety.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gst/app/gstappsink.h>

#include "DecoderThreads.h"
#include "GstRef.h"
#include "ProgramStreamSeek.h"

namespace quartz {

using Clock = std::chrono::steady_clock;

// What the host thread learns from the bus while it pumps it.
struct BusReport {
    bool error = false;  // an ERROR message arrived
    HRESULT errorCode = S_OK;
    bool durationChanged = false;
    bool segmentDone = false;  // a segment seek's segment has been played out upstream
    bool buffering = false;    // a BUFFERING message came (BufferingPercent)
};

class MediaPipeline {
public:
    // Called on a streaming thread whenever the appsink has a sample, a
    // preroll sample or the end of the stream. Must not block.
    using WakeFn = void (*)(void* context);
    // Called on any thread when a message the owner acts on reaches the bus.
    // Must not block.
    using BusWakeFn = void (*)(void* context);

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
    // Who is told that the bus has something (set before the graph's thread
    // starts pumping it; null to stop).
    void SetBusWake(BusWakeFn wake, void* context);
    // Ends every wait of WaitForVideoCaps and WaitForPreroll at once
    // (E_ABORT), now and from now on: for a teardown that must not sit out a
    // slow preroll, or a build that is given up. Any thread.
    void AbortWaits();
    // Builds the branch of a capture device and asks for PAUSED. The format
    // is the device's own first offer; where that offer leaves a choice (a
    // range), the size nearest 640x480 and the rate nearest 30 frames a
    // second are taken.
    HRESULT StartDevice(GstDevice* device, WakeFn wake, void* context);

    // Waits until the video's caps have reached the appsink and hands them
    // to the caller. Fails with the stream's error, with noVideoResult once
    // every stream is known and none is video, or with VFW_E_TIMEOUT at the
    // deadline.
    HRESULT WaitForVideoCaps(Clock::time_point deadline, HRESULT noVideoResult,
                             GstRef<GstCaps>* caps);
    // Waits until the pipeline has prerolled (a live source never does: it
    // is ready at once). Fails with the stream's error or VFW_E_TIMEOUT.
    HRESULT WaitForPreroll(Clock::time_point deadline);

    // PLAYING or PAUSED. Fails when GStreamer refuses the change.
    HRESULT SetPlaying();
    // After SetPlaying on a pipeline that has prerolled: waits (bounded,
    // never for a live source) until it has reached PLAYING, which it may
    // still be getting to by itself, so that the base time read next is the
    // one its sinks run on. For a thread that may wait (the graph's).
    void FinishPlaying();
    HRESULT SetPaused();
    // For a pipeline playing on its sound sink's clock (the graph's thread,
    // while the pipeline plays): looks at that clock, and when it has gone
    // wrong (it reads a time past any the system clock could give, or stands
    // still for kStalledSoundClock while the system clock runs), moves the
    // pipeline to the system clock for good, its running time going on from
    // where the sound clock was last seen to run, as long again as has
    // passed since. True when it did (once at most; a line on stderr says
    // so). Never blocks for long.
    bool RescueFromSoundClock();
    // True while the pipeline runs on a clock of a sink's, which the graph's
    // thread is to look at now and then (RescueFromSoundClock).
    bool OnSoundClock() const { return !clock_ && pipeline_; }
    // Drops the samples waiting in the appsink (a live source's frames that
    // nobody took before it paused). Never blocks.
    void DropQueuedSamples();
    // The running-time origin on the pipeline clock, in ns (valid after
    // SetPlaying has succeeded).
    uint64_t BaseTime() const;
    // The running time the next start of PLAYING goes on from, for a
    // pipeline whose running time starts afresh (a flushing seek): ns of it
    // have passed already. Otherwise nothing changes.
    void StartRunningTimeAt(int64_t ns);
    // The running time of the frame due on the video sink now (the clock's
    // running time less the sink's latency), in ns; false while it is not
    // known (before the first PLAYING or before that frame's time).
    bool RunningTimeNs(int64_t* ns) const;
    // The clock the pipeline runs on: the one it chose at its last PLAYING,
    // else the system clock it was given; null for a pipeline that has
    // neither yet. Any thread.
    GstRef<GstClock> CurrentClock() const;

    // A flushing, accurate seek, waited for until the new preroll (bounded).
    // start/stop in ns; stop < 0 keeps the current stop. segment: the
    // segment ends with SEGMENT_DONE on the bus instead of the end of the
    // stream, so that the next pass can be queued before the sinks drain.
    HRESULT Seek(double rate, int64_t start, int64_t stop, Clock::time_point deadline,
                 bool segment = false);
    // What follows a segment once SEGMENT_DONE has come: a non-flushing seek
    // to start. The frames of the segment that plays out keep flowing; the
    // new one follows them in running time. segment: the new one ends with
    // SEGMENT_DONE too (the next pass of a loop); otherwise the stream ends
    // after it as an ordinary one. Does not wait.
    HRESULT QueueSegment(double rate, int64_t start, int64_t stop, bool segment);

    // Whether the stream began with a gap before its first frame, which
    // the preroll skipped: the open seeks to position 0 (the first frame)
    // so that playing does not wait out the gap.
    bool LeadInSkipped() const { return leadInGap_.load(std::memory_order_acquire); }

    bool QueryPosition(int64_t* ns) const;
    bool QueryDuration(int64_t* ns) const;
    bool QuerySeekable() const;
    // Whether the source element itself can seek in its bytes (a file, an
    // HTTP server with ranges); false for a stream read as it comes.
    bool QuerySourceSeekable() const;
    // Whether the source is live (PAUSED answered NO_PREROLL): it never
    // prerolls, has no duration and cannot seek.
    bool IsLive() const { return live_; }
    // Whether a loop can be played as segments queued one after another: a
    // local file, read by the demuxer itself. Network sources are pushed
    // through the demuxer, which ends the stream at the end of the data
    // whatever was asked for, so they loop by draining. So do MPEG transport
    // and program streams: the transport demuxer refuses a segment seek (and
    // a flushing one that it refuses leaves the pipeline flushing, so that
    // no later seek works), and the program one loses its place in the
    // queued pass when the stream has sound.
    bool CanQueueSegments() const {
        return segmentLoops_ && !segmentSeeksRefused_.load(std::memory_order_acquire);
    }
    // How the HTTP server marked the end of the body of its last answer (from
    // its response headers): by its length, in chunks, or only by closing
    // the connection; Unknown for a source that is not HTTP.
    enum class HttpBody { Unknown, Length, Chunked, UntilClose };
    HttpBody HttpBodyFraming() const { return httpBody_.load(std::memory_order_acquire); }
    // Whether an HTTP server answered at all (with any status).
    bool HttpAnswered() const { return httpStatus_.load(std::memory_order_acquire) != 0; }
    // Whether the network source's body, now that its stream has played out
    // with this latency, came in well under the time it played (any
    // thread): a whole file served without a length, as fast as it was read,
    // rather than a live stream, whose data comes at the pace it plays.
    bool SourceCameWhole(Clock::duration latency) const;
    // Whether the HTTP source has had any of its body (any thread).
    bool SourceSentData() const;
    // Extra time every sink waits before it shows a frame, in ns: the slack
    // that a stream arriving at its own pace needs against the network's
    // unevenness. Takes effect at the next PLAYING.
    void SetLatency(uint64_t ns);

    // How full the network source's buffer is, 0 to 100, from its last
    // BUFFERING message; 100 for a source that does not buffer (a file, a
    // live source). Below 100 the stream is short of data: playing on would
    // show no frame until it has come.
    int BufferingPercent() const { return bufferingPercent_.load(std::memory_order_acquire); }

    // Handles what waits on the bus: errors, duration and latency changes,
    // the end of a segment. Waits at most firstWait for the first message
    // (for an owner woken by a message that is still being queued).
    BusReport PumpBus(Clock::duration firstWait = Clock::duration::zero());
    // Ends the video stream where it stands: the video sink takes the end
    // of the stream as if the source had sent it (after a segment whose
    // follow-up could not be queued).
    void EndVideoStream();
    // Every stream error handled so far and not yet taken, oldest first
    // (at most kMaxPendingErrors are kept).
    std::vector<HRESULT> TakeErrors();

    // Ends every streaming thread (state NULL) and releases the elements.
    // Idempotent.
    void Shutdown();

    GstAppSink* AppSink() const { return appsink_.get(); }
    // Elements (at any depth) whose factory name or class contains text.
    int CountElements(const char* text) const;

private:
    friend struct PipelineSignals;

    // The pipeline, its clock, bus and appsink (no source yet); false when
    // an element is missing.
    bool MakeSkeleton(WakeFn wake, void* context, bool withAudio);
    // Stops the streaming tasks that are paused for good (typefind's, once
    // the demuxer pulls), so that their threads are not kept per graph.
    void EndParkedTasks();
    // An accurate seek of the pipeline (flushing or not); whether GStreamer
    // took it.
    bool SendSeek(double rate, int64_t start, int64_t stop, bool flush, bool segment);
    // Asks for PAUSED once the branch is in place.
    HRESULT StartPaused();
    // A capture device's branch after its caps filter: raw video linked to
    // the appsink at once, or a coded format through decodebin.
    bool LinkDeviceRaw(GstElement* filter, GstCaps* caps);
    bool LinkDeviceDecoder(GstElement* filter, GstElement* decoder);

    // Streaming thread: links a video pad straight to the appsink, or
    // through videoconvert when FrameConverter lacks its format.
    bool LinkVideo(GstPad* pad, GstCaps* caps);
    // Streaming thread: a still picture through imagefreeze, as a one-second
    // clip of one frame.
    bool LinkStill(GstPad* pad);
    // Streaming thread (bus sync handler): what an HTTP source tells of its
    // server's answer.
    void NoteHttpHeaders(GstMessage* message);
    // Streaming thread (source-setup): counts the bytes an HTTP source
    // delivers and notes a seek asked of it, so that a body that ended short
    // is told apart from a demuxer that must skip ahead.
    void WatchHttpSource(GstElement* source);
    // Host thread: the HRESULT of an error of the HTTP source once its server
    // answered with a status other than success (S_OK when it did not), the
    // status said once on the diagnostic output.
    HRESULT HttpStatusResult(const GError* err);
    // Host thread: names the stream that found no decoder (from decodebin's
    // error text) on the diagnostic output.
    void ReportMissingDecoder(const char* debug);
    // Host thread: says once why a file from a server without byte ranges
    // cannot play.
    void ReportNoRanges();
    bool LinkAudio(GstPad* pad);
    // Streaming thread: the appsink has something for the delivery thread.
    void Wake() const;
    void WakeBusOwner() const;
    void LinkToFakeSink(GstPad* pad);
    // Links pad to the element's "sink" pad; whether it linked.
    static bool LinkPadTo(GstPad* pad, GstElement* element);

    // Pops one message (waiting at most until the deadline) and handles it.
    // Returns false when the deadline passed without a message.
    bool PopAndHandle(Clock::time_point deadline, BusReport* report);
    void Handle(GstMessage* message, BusReport* report);
    // An ERROR message: its HRESULT recorded for the waits and the owner.
    void HandleError(GstMessage* message, BusReport* report);
    // The HRESULT for a GStreamer error posted by `from`.
    HRESULT ErrorResult(const GError* err, GstObject* from);
    // The first error handled after `count` errors (errorCount_ > count).
    HRESULT ErrorSince(uint64_t count) const;
    static constexpr size_t kMaxPendingErrors = 16;

    // The running time across the seams of a segment loop (see SeamTiming in
    // the source), shared by the branches so that every stream of a pass
    // starts at the same running time, whichever meets its seam first.
    // Streaming threads.
    struct LoopClock {
        CMutex mutex;
        // ns each pass since the last flush is moved later by: passMoves[k]
        // for the pass after the seam k + 1, as the first branch to meet
        // that seam decided it.
        std::vector<int64_t> passMoves GUARDED_BY(mutex);
        // The end of the video's frames as the demuxer hands them on (its
        // running time, unmoved), ahead of the queues that part the streams:
        // of each pass ended so far, and of the current one (-1 while none).
        std::vector<int64_t> sourcePassEnds GUARDED_BY(mutex);
        int64_t sourceEnd GUARDED_BY(mutex) = -1;
    };
    friend struct SeamTiming;
    LoopClock loopClock_;
    // The passes queued (QueueSegment) since the last flushing seek: a
    // branch's segment is a seam only while it has seen fewer.
    std::atomic<int> queuedPasses_{0};
    enum class SeamRole { Video, Sound, VideoSource };
    void WatchSeams(GstPad* pad, SeamRole role);
    // Watches the video where the demuxer hands it on, found upstream of the
    // decoded pad; nothing when the pad does not come out of a demuxer's
    // queue.
    void WatchVideoSource(GstPad* decoded);

    // One of the live graphs among which the decoders' threads are shared,
    // from MakeSkeleton to Shutdown.
    DecoderShare decoderShare_;
    GstRef<GstElement> pipeline_;
    GstElement* decodebin_ = nullptr;  // inside pipeline_, which holds it
    GstRef<GstAppSink> appsink_;
    GstRef<GstBus> bus_;
    // The system clock, given to a pipeline that plays no sound on a sound
    // output; null where the pipeline chooses its own.
    GstRef<GstClock> clock_;
    // The sound sink's clock as last seen by RescueFromSoundClock: its time
    // (ns) and when it was last seen to move.
    GstClock* soundClockSeen_ = nullptr;  // compared, never dereferenced
    GstClockTime soundClockNs_ = GST_CLOCK_TIME_NONE;
    GstClockTime soundClockBase_ = GST_CLOCK_TIME_NONE;
    Clock::time_point soundClockMoved_{};
    // Set before the first streaming thread starts, read by them: atomics,
    // since GStreamer's thread pool may hand the work to a thread that
    // existed before.
    std::atomic<WakeFn> wake_{nullptr};
    std::atomic<void*> wakeContext_{nullptr};
    std::atomic<bool> withAudio_{false};
    std::atomic<BusWakeFn> busWake_{nullptr};
    std::atomic<void*> busWakeContext_{nullptr};
    std::atomic<bool> abortWaits_{false};
    // Set by the streaming thread that linked a still picture.
    std::atomic<bool> still_{false};
    // The HTTP server's answer did not offer byte ranges.
    std::atomic<bool> rangesRefused_{false};
    std::atomic<HttpBody> httpBody_{HttpBody::Unknown};
    // A sample or preroll sample has reached the appsink.
    std::atomic<bool> sawFrame_{false};
    // The stream time of the video's first frame, or -1 until it comes
    // (see WatchFirstFrame). The graph's positions count from that frame.
    std::atomic<int64_t> firstFrameNs_{-1};
    // Where the demuxer says the stream ends, in the graph's position, as
    // the first frame's segment tells (see WatchFirstFrame); -1: from the
    // duration query as it is. The segment's stop, when the demuxer set
    // one; else, for a demuxer whose stream time starts at its first time
    // stamp, its duration counted in time stamps.
    std::atomic<int64_t> endFromSegmentNs_{-1};
    std::atomic<bool> durationInTimeStamps_{false};
    // What a duration in time stamps is less than the position: the first
    // frame's time stamp.
    std::atomic<int64_t> firstSegmentShiftNs_{0};
    // The demuxer began with a gap before the first frame (an MP4's empty
    // edit): the open starts at the first frame instead (LeadInSkipped).
    std::atomic<bool> leadInGap_{false};
    // A program or transport stream's video length from its time stamps, for a demuxer
    // that finds no duration (see ProgramStreamScan.h); -1: none. Scanned
    // once, after the first preroll (host thread).
    std::atomic<int64_t> scannedDurationNs_{-1};
    // A transport stream whose duration only the scan found: seekable.
    std::atomic<bool> seekableByScan_{false};
    bool durationScanned_ = false;
    void ScanForDuration();
    void WatchFirstFrame(GstPad* pad);
    // Frames stamped after the end of the stream (a damaged time stamp that
    // the decoder carried on), or far ahead of the frame before them in a
    // stream known to be damaged, are moved to follow that frame.
    void WatchForDamagedTimes(GstPad* pad);
    // The stream's packets were found damaged on their way to the demuxer
    // (ContinuityRepair.h). Streaming threads.
    std::atomic<bool> streamDamaged_{false};
    // The graph's position for a stream time of the pipeline, and back.
    int64_t PositionFromStreamTime(int64_t ns) const;
    int64_t StreamTimeFromPosition(int64_t ns) const;
    // The HTTP server's last status and announced length (-1: none), the
    // bytes its source has delivered and whether anything asked it to seek.
    std::atomic<unsigned> httpStatus_{0};
    std::atomic<int64_t> httpLength_{-1};
    std::atomic<uint64_t> sourceBytes_{0};
    std::atomic<bool> sourceSought_{false};
    bool httpStatusReported_ = false;  // host thread
    std::atomic<int> bufferingPercent_{100};
    // The source is read over the network (http, https, rtsp).
    std::atomic<bool> network_{false};
    // When the HTTP source pushed its first data and the end of its data
    // (steady clock, ns since its epoch); -1: not yet.
    std::atomic<int64_t> sourceStartNs_{-1};
    std::atomic<int64_t> sourceEndNs_{-1};
    std::string uri_;
    bool noRangesReported_ = false;  // host thread
    bool live_ = false;
    bool segmentLoops_ = false;
    // The demuxer is one that refuses segment seeks (set as it is added).
    std::atomic<bool> segmentSeeksRefused_{false};
    // An MPEG program stream's seeks (ProgramStreamSeek.h).
    ProgramStreamSeek programStream_;
    // --- host thread only ---
    bool prerolled_ = false;
    // A SEGMENT_DONE taken off the bus that no PumpBus has reported yet.
    bool segmentDoneUnreported_ = false;
    uint64_t errorCount_ = 0;            // every ERROR handled, for waits to notice new ones
    std::vector<HRESULT> errorHistory_;  // the first kMaxPendingErrors of them
    std::vector<HRESULT> pendingErrors_;

    // --- streaming threads write, the host thread reads (streamMutex_) ---
    mutable CMutex streamMutex_;
    bool videoLinked_ GUARDED_BY(streamMutex_) = false;
    bool audioLinked_ GUARDED_BY(streamMutex_) = false;
    bool noMorePads_ GUARDED_BY(streamMutex_) = false;
    bool shuttingDown_ GUARDED_BY(streamMutex_) = false;
};

// The HRESULT that stands for a GStreamer error.
HRESULT HresultFromGstError(unsigned domainQuark, int code);

}  // namespace quartz
