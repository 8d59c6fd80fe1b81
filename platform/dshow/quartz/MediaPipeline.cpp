#include "MediaPipeline.h"

#include <dshow.h>

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ApngVideo.h"
#include "DibVideo.h"
#include "FrameConverter.h"
#include "Diagnostics.h"
#include "GstRef.h"
#include "PipelineSignals.h"
#include "ProgramStreamScan.h"
#include "VirtualCamera.h"

GST_DEBUG_CATEGORY(mt_graph_debug);
#define GST_CAT_DEFAULT mt_graph_debug

namespace quartz {
namespace {

// How much of a network stream, in time, the source's buffer holds before it
// counts as full (100 %): what a stall can be ridden out with, and what the
// graph waits for before it goes on after one.
constexpr int64_t kNetworkBufferNs = 1'000'000'000;
// How long FinishPlaying waits for a PLAYING that the pipeline finishes by
// itself once a preroll still under way is done.
constexpr auto kPlayingWait = std::chrono::seconds(2);
// How long the sound sink's clock may stand still while the pipeline plays
// before the pipeline leaves it for the system clock: at the start of the
// running time (nothing has played since the run began), and later on. A
// sound that comes late to the sink holds its clock until it plays (over a
// second, on a loaded machine) and then goes on: no fault to act on.
constexpr auto kStalledSoundClockAtStart = std::chrono::milliseconds(600);
constexpr auto kStalledSoundClock = std::chrono::seconds(3);

}  // namespace

void MediaPipeline::Wake() const {
    if (WakeFn wake = wake_.load(std::memory_order_acquire))
        wake(wakeContext_.load(std::memory_order_acquire));
}

bool MediaPipeline::EnsureGstInitialised() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GstRef<GError> err;
        ok = gst_init_check(nullptr, nullptr, err.out()) != FALSE;
        if (ok) {
            GST_DEBUG_CATEGORY_INIT(mt_graph_debug, "mtgraph", 0, "filter graph manager");
            RegisterVirtualCameraProvider();
            RegisterDibVideoElement();
            RegisterApngVideoElement();
        }
    });
    return ok;
}

MediaPipeline::MediaPipeline() = default;

MediaPipeline::~MediaPipeline() { Shutdown(); }

bool MediaPipeline::MakeSkeleton(WakeFn wake, void* context, bool withAudio) {
    withAudio_.store(withAudio, std::memory_order_release);
    wakeContext_.store(context, std::memory_order_release);
    wake_.store(wake, std::memory_order_release);

    GstRef<GstElement> sink = MakeElement("appsink");
    if (!sink) return false;
    pipeline_ = SinkRef(gst_pipeline_new(nullptr));
    decoderShare_.Join();

    // Sound played on a sound output: the pipeline takes its sink's clock as
    // it starts playing, as a DirectShow graph takes its sound renderer's,
    // so the sink never has to bend the sound to a clock it does not drive.
    // Otherwise (no sound, the fake sink of a machine without any sound
    // output, a capture device) the system clock, whatever sinks join.
    if (!withAudio || !MachineHasSoundOutput()) {
        clock_.reset(gst_system_clock_obtain());
        gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock_.get());
    }

    GstRef<GstCaps> accepted(FrameConverter::AcceptedCaps());
    // sync: the appsink hands each frame over at its presentation time.
    // max-buffers without drop: a slow consumer holds the decoder back
    // instead of letting the queue grow.
    g_object_set(sink.get(), "caps", accepted.get(), "max-buffers", 2u, "drop", FALSE, "sync", TRUE,
                 "emit-signals", FALSE, "enable-last-sample", FALSE, "qos", FALSE, "wait-on-eos",
                 FALSE, "max-lateness", static_cast<gint64>(-1), nullptr);
    appsink_ = NewRef(GST_APP_SINK(sink.get()));
    GstRef<GstPad> sinkPad = AdoptRef(gst_element_get_static_pad(sink.get(), "sink"));
    WatchForDamagedTimes(sinkPad.get());
    WatchSeams(sinkPad.get(), SeamRole::Video);
    WatchFirstFrame(sinkPad.get());
    GstAppSinkCallbacks callbacks = {};
    callbacks.eos = &PipelineSignals::AppSinkEos;
    callbacks.new_preroll = &PipelineSignals::AppSinkData;
    callbacks.new_sample = &PipelineSignals::AppSinkData;
    gst_app_sink_set_callbacks(appsink_.get(), &callbacks, this, nullptr);
    // Decoders are added inside the bins at any depth; each is given its
    // thread count as it comes.
    g_signal_connect(pipeline_.get(), "deep-element-added",
                     AsGCallback(&PipelineSignals::DeepElementAdded), this);
    gst_bin_add(GST_BIN(pipeline_.get()), sink.get());

    bus_.reset(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus_.get(), &PipelineSignals::BusSync, this, nullptr);
    return true;
}

HRESULT MediaPipeline::StartPaused() {
    const GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    if (ret == GST_STATE_CHANGE_FAILURE) {
        PumpBus();
        const HRESULT hr = errorCount_ ? ErrorSince(0) : VFW_E_CANNOT_LOAD_SOURCE_FILTER;
        Shutdown();
        return hr;
    }
    live_ = ret == GST_STATE_CHANGE_NO_PREROLL;
    segmentLoops_ = !live_ && g_str_has_prefix(uri_.c_str(), "file:");
    // A live source keeps capturing whether or not the frames are taken:
    // the newest frames are the ones to keep.
    if (live_) g_object_set(appsink_.get(), "drop", TRUE, nullptr);
    return S_OK;
}

HRESULT MediaPipeline::Start(const std::string& uri, bool withAudio, WakeFn wake, void* context) {
    if (pipeline_) return E_UNEXPECTED;
    if (!EnsureGstInitialised()) return E_FAIL;
    uri_ = uri;
    network_.store(g_str_has_prefix(uri.c_str(), "http:") ||
                       g_str_has_prefix(uri.c_str(), "https:") ||
                       g_str_has_prefix(uri.c_str(), "rtsp:"),
                   std::memory_order_release);
    GstRef<GstElement> decodebin = MakeElement("uridecodebin");
    if (!decodebin || !MakeSkeleton(wake, context, withAudio)) {
        Shutdown();
        return VFW_E_NO_DECOMPRESSOR;
    }
    g_object_set(decodebin.get(), "uri", uri.c_str(), nullptr);
    // A source read over the network keeps a buffer and says how full it is
    // (BUFFERING messages): the graph waits while it refills rather than
    // letting the clock run past frames that have not come.
    if (g_str_has_prefix(uri.c_str(), "http:") || g_str_has_prefix(uri.c_str(), "https:"))
        g_object_set(decodebin.get(), "use-buffering", TRUE, "buffer-duration",
                     static_cast<gint64>(kNetworkBufferNs), nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), decodebin.get());
    decodebin_ = decodebin.get();
    g_signal_connect(decodebin_, "pad-added", AsGCallback(&PipelineSignals::PadAdded), this);
    g_signal_connect(decodebin_, "no-more-pads", AsGCallback(&PipelineSignals::NoMorePads), this);
    g_signal_connect(decodebin_, "autoplug-continue",
                     AsGCallback(&PipelineSignals::AutoplugContinue), this);
    g_signal_connect(decodebin_, "autoplug-factories",
                     AsGCallback(&PipelineSignals::AutoplugFactories), this);
    g_signal_connect(decodebin_, "source-setup", AsGCallback(&PipelineSignals::SourceSetup), this);
    return StartPaused();
}

namespace {

// The device's first offer in system memory (the appsink maps frames; a
// DMA-buffer offer is passed over), fixed. Ranges (rare: most devices list
// their sizes and rates) are fixed near 640x480 at 30 frames a second; lists
// take their first value, the device's own preference. Null when the device
// offers nothing usable.
GstRef<GstCaps> ChooseCaptureCaps(GstDevice* device) {
    GstRef<GstCaps> offered(gst_device_get_caps(device));
    if (!offered) return {};
    GstRef<GstCaps> first;
    if (!gst_caps_is_any(offered.get())) {
        for (guint i = 0; i < gst_caps_get_size(offered.get()) && !first; ++i) {
            GstCapsFeatures* features = gst_caps_get_features(offered.get(), i);
            if (!features ||
                gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
                first.reset(gst_caps_copy_nth(offered.get(), i));
        }
    }
    if (!first) return {};
    GstStructure* s = gst_caps_get_structure(first.get(), 0);
    if (gst_structure_has_field_typed(s, "width", GST_TYPE_INT_RANGE))
        gst_structure_fixate_field_nearest_int(s, "width", 640);
    if (gst_structure_has_field_typed(s, "height", GST_TYPE_INT_RANGE))
        gst_structure_fixate_field_nearest_int(s, "height", 480);
    if (gst_structure_has_field_typed(s, "framerate", GST_TYPE_FRACTION_RANGE))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
    // gst_caps_fixate takes the caps and gives back the fixed ones.
    return GstRef<GstCaps>(gst_caps_fixate(first.release()));
}

}  // namespace

HRESULT MediaPipeline::StartDevice(GstDevice* device, WakeFn wake, void* context) {
    if (pipeline_) return E_UNEXPECTED;
    if (!device) return E_POINTER;
    if (!EnsureGstInitialised()) return E_FAIL;
    GstRef<GstCaps> caps = ChooseCaptureCaps(device);
    if (!caps) return VFW_E_NO_ACCEPTABLE_TYPES;
    GstRef<GstElement> source = SinkRef(gst_device_create_element(device, nullptr));
    GstRef<GstElement> filter = MakeElement("capsfilter");
    const bool raw = gst_structure_has_name(gst_caps_get_structure(caps.get(), 0), "video/x-raw");
    GstRef<GstElement> decoder = raw ? GstRef<GstElement>() : MakeElement("decodebin");
    if (!source || !filter || (!raw && !decoder) || !MakeSkeleton(wake, context, false)) {
        Shutdown();
        return source ? VFW_E_NO_DECOMPRESSOR : VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline_.get()), source.get(), filter.get(), nullptr);
    bool ok = gst_element_link(source.get(), filter.get());
    if (ok && raw)
        ok = LinkDeviceRaw(filter.get(), caps.get());
    else if (ok)
        ok = LinkDeviceDecoder(filter.get(), decoder.get());
    if (!ok) {
        Shutdown();
        return VFW_E_CANNOT_CONNECT;
    }
    return StartPaused();
}

bool MediaPipeline::LinkDeviceRaw(GstElement* filter, GstCaps* caps) {
    // Raw video goes straight to the appsink (or through videoconvert for a
    // format FrameConverter lacks), linked before any data flows.
    const bool ok = LinkVideo(AdoptRef(gst_element_get_static_pad(filter, "src")).get(), caps);
    CMutexLock lock(streamMutex_);
    videoLinked_ = ok;
    noMorePads_ = true;
    return ok;
}

bool MediaPipeline::LinkDeviceDecoder(GstElement* filter, GstElement* decoder) {
    // A coded format (a camera's MJPEG, say): decodebin exposes the video,
    // which PadAdded links as for a file.
    decodebin_ = decoder;
    gst_bin_add(GST_BIN(pipeline_.get()), decoder);
    g_signal_connect(decoder, "pad-added", AsGCallback(&PipelineSignals::PadAdded), this);
    g_signal_connect(decoder, "no-more-pads", AsGCallback(&PipelineSignals::NoMorePads), this);
    return gst_element_link(filter, decoder);
}

HRESULT MediaPipeline::SetPlaying() {
    if (!pipeline_) return E_UNEXPECTED;
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
               ? E_FAIL
               : S_OK;
}

void MediaPipeline::FinishPlaying() {
    // The ASYNC_DONE that told of the preroll may have been an earlier
    // change's (the preroll after a pause from PLAYING, arriving during the
    // flushing seek that followed): the pipeline then still prerolls, and
    // chooses its base time only as it goes on to PLAYING by itself.
    if (!pipeline_ || live_ || !prerolled_) return;
    const auto deadline = Clock::now() + kPlayingWait;
    while (!abortWaits_.load(std::memory_order_acquire) && Clock::now() < deadline &&
           gst_element_get_state(pipeline_.get(), nullptr, nullptr, 20 * GST_MSECOND) ==
               GST_STATE_CHANGE_ASYNC) {
    }
}

void MediaPipeline::DropQueuedSamples() {
    if (!appsink_) return;
    for (;;) {
        GstRef<GstSample> sample(gst_app_sink_try_pull_sample(appsink_.get(), 0));
        if (!sample) break;
    }
}

HRESULT MediaPipeline::SetPaused() {
    if (!pipeline_) return E_UNEXPECTED;
    const GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    if (ret == GST_STATE_CHANGE_FAILURE) return E_FAIL;
    // From PLAYING the sinks need a new preroll; ASYNC_DONE tells when.
    if (ret == GST_STATE_CHANGE_ASYNC) prerolled_ = false;
    return S_OK;
}

bool MediaPipeline::RescueFromSoundClock() {
    if (!OnSoundClock() || live_) return false;
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(pipeline_.get(), &state, &pending, 0) != GST_STATE_CHANGE_SUCCESS ||
        state != GST_STATE_PLAYING) {
        soundClockSeen_ = nullptr;
        return false;
    }
    const GstRef<GstClock> clock = CurrentClock();
    if (!clock) return false;
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    const GstClockTime now = gst_clock_get_time(clock.get());
    const Clock::time_point seen = Clock::now();
    if (clock.get() != soundClockSeen_ || base != soundClockBase_) {
        // A new clock or base time (a new PLAYING): watch it from here.
        soundClockSeen_ = clock.get();
        soundClockBase_ = base;
        soundClockNs_ = now;
        soundClockMoved_ = seen;
        return false;
    }
    // A sound server's timing after a flush can give the sink's clock a
    // time that is wildly off (a negative one read as unsigned). The sink's
    // clock never goes back, so it stands on that time for good, and every
    // sink synchronised on it waits for ever.
    const bool wild =
        !GST_CLOCK_TIME_IS_VALID(now) || now > static_cast<GstClockTime>(G_MAXINT64) ||
        (GST_CLOCK_TIME_IS_VALID(soundClockNs_) && now > soundClockNs_ &&
         now - soundClockNs_ >
             static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           seen - soundClockMoved_ + std::chrono::seconds(5))
                                           .count()));
    if (!wild) {
        if (now != soundClockNs_) {
            soundClockNs_ = now;
            soundClockMoved_ = seen;
            return false;
        }
        const bool atStart = GST_CLOCK_TIME_IS_VALID(base) && now <= base + GST_MSECOND;
        if (seen - soundClockMoved_ < (atStart ? kStalledSoundClockAtStart : kStalledSoundClock))
            return false;
    }
    // The running time goes on as if the sound clock had kept running since
    // it was last seen to (the sound has gone on playing all along).
    int64_t running = 0;
    if (GST_CLOCK_TIME_IS_VALID(soundClockNs_) && GST_CLOCK_TIME_IS_VALID(base) &&
        soundClockNs_ <= static_cast<GstClockTime>(G_MAXINT64) && soundClockNs_ > base)
        running = static_cast<int64_t>(soundClockNs_ - base);
    running +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(seen - soundClockMoved_).count();
    Diagnose(uri_, "the sound output's clock " + std::string(wild ? "went wrong" : "stood still") +
                       " while playing; the graph goes on on the system clock");
    clock_.reset(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock_.get());
    soundClockSeen_ = nullptr;
    // The sound sink's own clock is of no use to it either (its times would
    // have it hold or drop the sound): it plays the sound out at the
    // output's pace, as it did while the picture waited.
    {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline_.get()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstElement* element = GST_ELEMENT(g_value_get_object(&item));
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "slave-method") &&
                g_object_class_find_property(G_OBJECT_GET_CLASS(element), "sync"))
                g_object_set(element, "sync", FALSE, nullptr);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
    // PAUSED and back to PLAYING hands every element the new clock and a
    // base time on it; the start time set in between (after the pause has
    // set its own from the old clock) is the running time to go on from.
    if (FAILED(SetPaused())) return false;
    gst_element_set_start_time(pipeline_.get(), static_cast<GstClockTime>(running));
    SetPlaying();
    return true;
}

bool MediaPipeline::SourceCameWhole(Clock::duration latency) const {
    const int64_t start = sourceStartNs_.load(std::memory_order_acquire);
    const int64_t end = sourceEndNs_.load(std::memory_order_acquire);
    if (start < 0 || end < start) return false;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    const int64_t played =
        now - start - std::chrono::duration_cast<std::chrono::nanoseconds>(latency).count();
    // A live stream's body takes about as long to come as it plays; a file
    // served as fast as it is read comes in a fraction of that.
    return 2 * (end - start) < played;
}

bool MediaPipeline::SourceSentData() const {
    return sourceStartNs_.load(std::memory_order_acquire) >= 0;
}

void MediaPipeline::SetLatency(uint64_t ns) {
    if (pipeline_) gst_pipeline_set_latency(GST_PIPELINE(pipeline_.get()), ns);
}

GstRef<GstClock> MediaPipeline::CurrentClock() const {
    if (!pipeline_) return {};
    if (GstClock* chosen = gst_element_get_clock(pipeline_.get())) return GstRef<GstClock>(chosen);
    return clock_ ? NewRef(clock_.get()) : GstRef<GstClock>();
}

bool MediaPipeline::RunningTimeNs(int64_t* ns) const {
    const GstRef<GstClock> clock = CurrentClock();
    if (!clock || !appsink_) return false;
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(appsink_.get()));
    if (!GST_CLOCK_TIME_IS_VALID(base) || !GST_CLOCK_TIME_IS_VALID(now) || now < base + latency)
        return false;
    *ns = static_cast<int64_t>(now - base - latency);
    return true;
}

uint64_t MediaPipeline::BaseTime() const {
    return pipeline_ ? gst_element_get_base_time(pipeline_.get()) : 0;
}

void MediaPipeline::StartRunningTimeAt(int64_t ns) {
    // GStreamer's pipeline starts PLAYING with a base time of the clock's
    // now less its start time, which a flushing seek sets to 0.
    if (!pipeline_ || ns <= 0 || gst_element_get_start_time(pipeline_.get()) != 0) return;
    gst_element_set_start_time(pipeline_.get(), static_cast<GstClockTime>(ns));
}

HRESULT MediaPipeline::Seek(double rate, int64_t start, int64_t stop, Clock::time_point deadline,
                            bool segment) {
    if (!pipeline_) return E_UNEXPECTED;
    // An ASYNC_DONE of an earlier change may still wait on the bus; it must
    // not end the wait for this seek's preroll.
    // The end of the segment played before is of no more use either.
    PumpBus();
    const bool wasPrerolled = prerolled_;
    prerolled_ = false;
    if (!SendSeek(rate, start, stop, /*flush=*/true, segment)) {
        prerolled_ = wasPrerolled;
        return E_FAIL;
    }
    return WaitForPreroll(deadline);
}

HRESULT MediaPipeline::QueueSegment(double rate, int64_t start, int64_t stop, bool segment) {
    if (!pipeline_) return E_UNEXPECTED;
    // Not flushing: the pipeline keeps its preroll and its running time
    // goes on across the seam.
    return SendSeek(rate, start, stop, /*flush=*/false, segment) ? S_OK : E_FAIL;
}

bool MediaPipeline::SendSeek(double rate, int64_t start, int64_t stop, bool flush, bool segment) {
    int flags = GST_SEEK_FLAG_ACCURATE;
    if (flush) flags |= GST_SEEK_FLAG_FLUSH;
    if (segment) flags |= GST_SEEK_FLAG_SEGMENT;
    // A queued pass is counted before its segment can reach the branches.
    if (flush)
        queuedPasses_.store(0, std::memory_order_release);
    else
        queuedPasses_.fetch_add(1, std::memory_order_acq_rel);
    int64_t streamStart = StreamTimeFromPosition(start);
    if (programStream_.present.load(std::memory_order_acquire)) {
        if (rate > 0)
            streamStart = programStream_.SeekTime(streamStart);
        else
            programStream_.wantedStartNs.store(-1, std::memory_order_release);
    }
    const bool sent =
        gst_element_seek(pipeline_.get(), rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags),
                         GST_SEEK_TYPE_SET, streamStart,
                         stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                         stop < 0 ? 0 : StreamTimeFromPosition(stop)) != FALSE;
    if (!sent && !flush) queuedPasses_.fetch_sub(1, std::memory_order_acq_rel);
    return sent;
}

bool MediaPipeline::QueryPosition(int64_t* ns) const {
    gint64 v = 0;
    // The video sink's own position: the pipeline would answer the largest
    // of all its sinks, and the fake sinks that swallow unused streams run
    // ahead of the clock.
    if (!appsink_ ||
        !gst_element_query_position(GST_ELEMENT(appsink_.get()), GST_FORMAT_TIME, &v) || v < 0)
        return false;
    *ns = PositionFromStreamTime(v);
    return true;
}

// Demuxers of MPEG transport and program streams (and any other that counts
// its times from a clock reference ahead of the first picture) start their
// stream time before the video's first frame: counted as it is, the position
// would run ahead of the picture by that much from the first frame on, and
// the end of the duration would come before the last frames. The graph's
// position 0 is the first frame, as a DirectShow demultiplexer counts it.
// Its stream time is taken from the first buffer that reaches the appsink in
// the pipeline's life, before any seek can move it.
//
// An MP4 whose edit list begins with an empty edit has qtdemux send a gap
// first, and the sink would preroll on the gap with no picture: gaps before
// the first frame are dropped, so that the preroll waits for the frame, and
// the open then seeks to it (LeadInSkipped).
//
// The end of the stream in positions, from the same segment: the stop of a
// segment that begins later in the stream (qtdemux's edit after an empty
// one) maps into stream time as the frames do. Matroska's demuxer starts its
// stream time at its first time stamp but answers the duration in time
// stamps (a clip stamped from 5 s on, 2 s long, says 7 s), which maps the
// same way. Other demuxers answer a span (MPEG-TS: last less first time
// stamp), which stays as it is.
void MediaPipeline::WatchFirstFrame(GstPad* pad) {
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad* probed, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            auto* self = static_cast<MediaPipeline*>(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_GAP)
                    return GST_PAD_PROBE_OK;
                self->leadInGap_.store(true, std::memory_order_release);
                return GST_PAD_PROBE_DROP;
            }
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstRef<GstEvent> event(gst_pad_get_sticky_event(probed, GST_EVENT_SEGMENT, 0));
            const GstSegment* segment = nullptr;
            if (event) gst_event_parse_segment(event.get(), &segment);
            if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !segment ||
                segment->format != GST_FORMAT_TIME)
                return GST_PAD_PROBE_OK;
            const GstClockTime streamTime =
                gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            const bool forward = segment->rate > 0 && GST_CLOCK_TIME_IS_VALID(streamTime);
            const int64_t first = forward ? static_cast<int64_t>(streamTime) : 0;
            if (forward && segment->time > 0 && GST_CLOCK_TIME_IS_VALID(segment->stop)) {
                const GstClockTime end =
                    gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->stop);
                if (GST_CLOCK_TIME_IS_VALID(end) && static_cast<int64_t>(end) > first)
                    self->endFromSegmentNs_.store(static_cast<int64_t>(end) - first,
                                                  std::memory_order_release);
            } else if (forward && segment->start > segment->time &&
                       GST_CLOCK_TIME_IS_VALID(segment->duration) &&
                       segment->duration > segment->start) {
                self->durationInTimeStamps_.store(true, std::memory_order_release);
                self->firstSegmentShiftNs_.store(
                    static_cast<int64_t>(segment->start - segment->time) + first,
                    std::memory_order_release);
            }
            self->firstFrameNs_.store(first, std::memory_order_release);
            return GST_PAD_PROBE_REMOVE;
        },
        this, nullptr);
}

namespace {

// A frame more than this after the end of the one before it, and after the
// stream's end or in a stream whose packets were found damaged, has a
// damaged time stamp.
constexpr GstClockTime kTimeJumpNs = 2 * GST_SECOND;

struct DamagedTimes {
    GstClockTime nextPts = GST_CLOCK_TIME_NONE;  // where the last frame ended
    const std::atomic<bool>* damaged = nullptr;  // the stream is known to be damaged

    static GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<DamagedTimes*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
            // A seek or a loop's next pass: times start again.
            if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT)
                self->nextPts = GST_CLOCK_TIME_NONE;
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        if (GST_CLOCK_TIME_IS_VALID(self->nextPts) &&
            GST_BUFFER_PTS(buffer) > self->nextPts + kTimeJumpNs &&
            (self->damaged->load(std::memory_order_acquire) ||
             AfterTheEnd(pad, GST_BUFFER_PTS(buffer)))) {
            buffer = gst_buffer_make_writable(buffer);
            GST_BUFFER_PTS(buffer) = self->nextPts;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        self->nextPts = GST_BUFFER_PTS(buffer) + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
        return GST_PAD_PROBE_OK;
    }

    // Whether a frame at pts lies beyond the stream's end, by the segment
    // of the pad and the duration upstream tells. Asked only after a jump.
    static bool AfterTheEnd(GstPad* pad, GstClockTime pts) {
        GstRef<GstEvent> event(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
        const GstSegment* segment = nullptr;
        if (event) gst_event_parse_segment(event.get(), &segment);
        gint64 duration = -1;
        if (!segment || segment->format != GST_FORMAT_TIME ||
            !gst_pad_peer_query_duration(pad, GST_FORMAT_TIME, &duration) || duration <= 0)
            return false;
        const GstClockTime streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        return GST_CLOCK_TIME_IS_VALID(streamTime) &&
               streamTime > static_cast<GstClockTime>(duration) + kTimeJumpNs;
    }

    static void Free(gpointer data) { delete static_cast<DamagedTimes*>(data); }
};

}  // namespace

void MediaPipeline::WatchForDamagedTimes(GstPad* pad) {
    auto* watch = new DamagedTimes;
    watch->damaged = &streamDamaged_;
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &DamagedTimes::Probe, watch, &DamagedTimes::Free);
}

int64_t MediaPipeline::PositionFromStreamTime(int64_t ns) const {
    const int64_t first = live_ ? 0 : firstFrameNs_.load(std::memory_order_acquire);
    return first > 0 ? std::max<int64_t>(0, ns - first) : ns;
}

int64_t MediaPipeline::StreamTimeFromPosition(int64_t ns) const {
    const int64_t first = live_ ? 0 : firstFrameNs_.load(std::memory_order_acquire);
    return first > 0 ? ns + first : ns;
}

bool MediaPipeline::QueryDuration(int64_t* ns) const {
    gint64 v = 0;
    if (pipeline_ && still_.load(std::memory_order_acquire)) {
        // imagefreeze does not tell the length of the clip it makes.
        *ns = static_cast<int64_t>(GST_SECOND);
        return true;
    }
    if (!pipeline_) return false;
    const int64_t scanned = scannedDurationNs_.load(std::memory_order_acquire);
    if (scanned > 0) {
        *ns = scanned;
        return true;
    }
    if (!gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &v) || v < 0) return false;
    // The end in positions, where the first frame's segment tells it (see
    // WatchFirstFrame); never beyond what the demuxer answers.
    if (!live_) {
        const int64_t end = endFromSegmentNs_.load(std::memory_order_acquire);
        if (end > 0) {
            *ns = std::min<int64_t>(end, v);
            return true;
        }
        if (durationInTimeStamps_.load(std::memory_order_acquire)) {
            const int64_t shift = firstSegmentShiftNs_.load(std::memory_order_acquire);
            if (v > shift) {
                *ns = v - shift;
                return true;
            }
        }
    }
    *ns = v;
    return true;
}

// GStreamer's program-stream demuxer finds no duration for an MPEG-1 system
// stream, or a rough one from its clock references (seconds short for a
// minute's clip): a local file's is read from its packets
// (ProgramStreamScan.h). An MPEG-2 program stream keeps the demuxer's own.
void MediaPipeline::ScanForDuration() {
    if (durationScanned_ || live_ || !pipeline_ || !g_str_has_prefix(uri_.c_str(), "file:")) return;
    durationScanned_ = true;
    const bool programStream = CountElements("mpegpsdemux") > 0;
    const bool transportStream = !programStream && CountElements("tsdemux") > 0;
    if (!programStream && !transportStream) return;
    gint64 v = 0;
    const bool answered = gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &v) && v > 0;
    // A transport stream is scanned only when its demuxer found no duration.
    if (transportStream && answered) return;
    gchar* path = g_filename_from_uri(uri_.c_str(), nullptr, nullptr);
    if (!path) return;
    int64_t length = 0;
    bool mpeg1 = false;
    if (programStream && ProgramStreamVideoLength(path, &length, &mpeg1) && (mpeg1 || !answered))
        scannedDurationNs_.store(length, std::memory_order_release);
    if (transportStream && TransportStreamVideoLength(path, &length)) {
        scannedDurationNs_.store(length, std::memory_order_release);
        // The demuxer seeks such a file all the same (by its bytes); it only
        // says it cannot for want of a duration.
        seekableByScan_.store(true, std::memory_order_release);
    }
    g_free(path);
}

namespace {

// Whether the element answers a seeking query in the format with "seekable".
bool AnswersSeekable(GstElement* element, GstFormat format) {
    GstRef<GstQuery> query(gst_query_new_seeking(format));
    gboolean seekable = FALSE;
    if (gst_element_query(element, query.get()))
        gst_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, nullptr);
    return seekable != FALSE;
}

}  // namespace

bool MediaPipeline::QuerySeekable() const {
    if (!pipeline_ || rangesRefused_.load(std::memory_order_acquire)) return false;
    return AnswersSeekable(pipeline_.get(), GST_FORMAT_TIME) ||
           (seekableByScan_.load(std::memory_order_acquire) && QuerySourceSeekable());
}

bool MediaPipeline::QuerySourceSeekable() const {
    if (!decodebin_) return false;
    GstRef<GstElement> source;
    g_object_get(decodebin_, "source", source.out(), nullptr);
    return source && AnswersSeekable(source.get(), GST_FORMAT_BYTES);
}

void MediaPipeline::EndVideoStream() {
    if (!appsink_) return;
    GstRef<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(appsink_.get()), "sink"));
    gst_pad_send_event(sinkPad.get(), gst_event_new_eos());
}

void MediaPipeline::Shutdown() {
    {
        CMutexLock lock(streamMutex_);
        shuttingDown_ = true;
    }
    if (pipeline_) {
        // Ends every streaming thread; none of them waits for this one.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
    SetBusWake(nullptr, nullptr);
    if (bus_) {
        gst_bus_set_flushing(bus_.get(), TRUE);
        gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
        bus_.reset();
    }
    appsink_.reset();
    decodebin_ = nullptr;
    pipeline_.reset();
    decoderShare_.Leave();
    clock_.reset();
}

namespace {

// typefind's own task, paused for good once the demuxer after it pulls
// through it: typefind cannot stop the task itself (the demuxer activates it
// from a streaming thread), and a paused task keeps its thread waiting, one
// per graph for nothing. Stopped, the thread goes back to GStreamer's pool,
// shared by the process. A typefind that still pushes is left alone.
void EndParkedTypefindTask(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "typefind") != 0) return;
    GstRef<GstPad> sink(gst_element_get_static_pad(element, "sink"));
    GstRef<GstPad> src(gst_element_get_static_pad(element, "src"));
    if (!sink || !src || GST_PAD_MODE(src.get()) != GST_PAD_MODE_PULL) return;
    GST_OBJECT_LOCK(sink.get());
    GstTask* task = GST_PAD_TASK(sink.get());
    const bool parked = task && gst_task_get_state(task) == GST_TASK_PAUSED;
    GST_OBJECT_UNLOCK(sink.get());
    if (parked) gst_pad_stop_task(sink.get());
}

}  // namespace

// Not on a streaming thread: stopping a task joins its thread.
void MediaPipeline::EndParkedTasks() {
    if (!pipeline_) return;
    GstRef<GstIterator> it(gst_bin_iterate_recurse(GST_BIN(pipeline_.get())));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
            case GST_ITERATOR_OK:
                EndParkedTypefindTask(GST_ELEMENT(g_value_get_object(&item)));
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                gst_iterator_resync(it.get());
                break;
            default:
                done = true;
                break;
        }
    }
    g_value_unset(&item);
}

int MediaPipeline::CountElements(const char* text) const {
    if (!pipeline_ || !text) return 0;
    int count = 0;
    GstRef<GstIterator> it(gst_bin_iterate_recurse(GST_BIN(pipeline_.get())));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
            case GST_ITERATOR_OK: {
                auto* element = GST_ELEMENT(g_value_get_object(&item));
                if (GstElementFactory* factory = gst_element_get_factory(element)) {
                    const char* name = GST_OBJECT_NAME(factory);
                    const char* klass =
                        gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
                    if ((name && std::strstr(name, text)) || (klass && std::strstr(klass, text)))
                        ++count;
                }
                g_value_reset(&item);
                break;
            }
            case GST_ITERATOR_RESYNC:
                gst_iterator_resync(it.get());
                count = 0;
                break;
            default:
                done = true;
                break;
        }
    }
    g_value_unset(&item);
    return count;
}

void MediaPipeline::WakeBusOwner() const {
    if (BusWakeFn wake = busWake_.load(std::memory_order_acquire))
        wake(busWakeContext_.load(std::memory_order_acquire));
}

void MediaPipeline::SetBusWake(BusWakeFn wake, void* context) {
    busWakeContext_.store(context, std::memory_order_release);
    busWake_.store(wake, std::memory_order_release);
}

void MediaPipeline::AbortWaits() { abortWaits_.store(true, std::memory_order_release); }

}  // namespace quartz
