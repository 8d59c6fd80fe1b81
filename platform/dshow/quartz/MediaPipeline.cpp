#include "MediaPipeline.h"

#include <dshow.h>

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "FrameConverter.h"
#include "TlsTrust.h"
#include "VirtualCamera.h"

GST_DEBUG_CATEGORY_STATIC(mt_graph_debug);
#define GST_CAT_DEFAULT mt_graph_debug

namespace quartz {
namespace {

// The CPUs this process may run on.
int ProcessCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return static_cast<int>(g_get_num_processors());
}

// GCallback from a handler of any signature (the signal's own).
template <class F>
GCallback AsGCallback(F f) {
    return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(f));
}

// Seconds that a network source may stay silent before it gives up on its
// own; the graph's own deadline is shorter still.
constexpr unsigned kNetworkTimeoutSeconds = 5;
// How long RTSP's jitter buffer holds packets back, in ms.
constexpr guint kRtspLatencyMs = 200;

}  // namespace

// The signal handlers, with GStreamer's exact signatures. Each runs on a
// streaming thread (source-setup on the thread that starts the source).
struct PipelineSignals {
    static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<MediaPipeline*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const char* name =
            gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                                        : "";
        enum class Branch { Video, Audio, Other } branch = Branch::Other;
        {
            std::lock_guard<std::mutex> lock(self->streamMutex_);
            if (self->shuttingDown_) {
                gst_caps_unref(caps);
                return;
            }
            // One branch of each kind: a pad that comes again after a
            // re-preroll, or a second video stream, ends in a fake sink.
            if (g_str_has_prefix(name, "video/x-raw") && !self->videoLinked_) {
                self->videoLinked_ = true;
                branch = Branch::Video;
            } else if (g_str_has_prefix(name, "audio/x-raw") && self->withAudio_ &&
                       !self->audioLinked_) {
                self->audioLinked_ = true;
                branch = Branch::Audio;
            }
        }
        bool linked = false;
        if (branch == Branch::Video) {
            linked = self->LinkVideo(pad, caps);
            if (!linked) {
                std::lock_guard<std::mutex> lock(self->streamMutex_);
                self->videoLinked_ = false;
            }
        } else if (branch == Branch::Audio) {
            linked = self->LinkAudio(pad);
        }
        if (!linked) self->LinkToFakeSink(pad);
        gst_caps_unref(caps);
    }

    static void NoMorePads(GstElement*, gpointer data) {
        auto* self = static_cast<MediaPipeline*>(data);
        std::lock_guard<std::mutex> lock(self->streamMutex_);
        self->noMorePads_ = true;
    }

    // With sound off, every audio stream stops here, before a parser or a
    // decoder is plugged: its pad is exposed encoded and ends in a fake sink.
    static gboolean AutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
        auto* self = static_cast<MediaPipeline*>(data);
        if (self->withAudio_ || gst_caps_get_size(caps) == 0) return TRUE;
        const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        return g_str_has_prefix(name, "audio/") ? FALSE : TRUE;
    }

    // Network sources give up within a few seconds, and RTSP receives over
    // its TCP connection: an URL never makes the process listen on a port.
    static void SourceSetup(GstElement*, GstElement* source, gpointer) {
        GstElementFactory* factory = gst_element_get_factory(source);
        const char* name = factory ? GST_OBJECT_NAME(factory) : "";
        if (std::strcmp(name, "souphttpsrc") == 0) {
            g_object_set(source, "timeout", kNetworkTimeoutSeconds, "retries", 0, nullptr);
            ApplyTlsTrust(source);
        } else if (std::strcmp(name, "rtspsrc") == 0) {
            gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
            // The jitter buffer's wait (2 s by default): on a texture a
            // picture soon matters more than riding out a slow network.
            g_object_set(source, "latency", kRtspLatencyMs, nullptr);
            g_object_set(source, "tcp-timeout",
                         static_cast<guint64>(kNetworkTimeoutSeconds) * G_USEC_PER_SEC, nullptr);
        }
    }

    // Only what the host thread acts on reaches the bus's queue, so that a
    // graph nobody polls does not collect messages. A message dropped here
    // is this handler's to unref: each one holds its source element, and a
    // forgotten one keeps the whole pipeline (threads, descriptors) alive.
    // One that passes wakes the graph's thread, which pumps the bus.
    static GstBusSyncReply BusSync(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<MediaPipeline*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) self->NoteHttpHeaders(message);
        const GstBusSyncReply reply = BusSyncReply(message);
        if (reply == GST_BUS_DROP)
            gst_message_unref(message);
        else
            self->WakeBusOwner();
        return reply;
    }

    static GstBusSyncReply BusSyncReply(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_LATENCY:
        case GST_MESSAGE_SEGMENT_DONE:
            return GST_BUS_PASS;
        case GST_MESSAGE_WARNING: {
            GError* err = nullptr;
            gchar* dbg = nullptr;
            gst_message_parse_warning(message, &err, &dbg);
            GST_INFO("warning from %s: %s (%s)", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                     err ? err->message : "", dbg ? dbg : "");
            g_clear_error(&err);
            g_free(dbg);
            return GST_BUS_DROP;
        }
        default:
            return GST_BUS_DROP;
        }
    }

    // Each decoder gets as many threads as the process may run on (its CPU
    // affinity), not one per core of the machine: threads beyond that only
    // cost memory (every frame thread keeps frames of its own).
    static void DeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
        static const int threads = ProcessCpuCount();
        GObjectClass* klass = G_OBJECT_GET_CLASS(element);
        if (GParamSpec* maxThreads = g_object_class_find_property(klass, "max-threads")) {
            if (G_PARAM_SPEC_VALUE_TYPE(maxThreads) == G_TYPE_INT)
                g_object_set(element, "max-threads", threads, nullptr);
        } else if (GParamSpec* threadCount = g_object_class_find_property(klass, "threads")) {
            if (G_PARAM_SPEC_VALUE_TYPE(threadCount) == G_TYPE_UINT) {
                GValue value = G_VALUE_INIT;
                g_value_init(&value, G_TYPE_UINT);
                g_value_set_uint(&value, static_cast<guint>(threads));
                // The property's own range (vpx decoders take at most 16).
                g_param_value_validate(threadCount, &value);
                g_object_set_property(G_OBJECT(element), "threads", &value);
                g_value_unset(&value);
            }
        }
    }

    static void AppSinkEos(GstAppSink*, gpointer data) {
        static_cast<MediaPipeline*>(data)->Wake();
    }
    static GstFlowReturn AppSinkData(GstAppSink*, gpointer data) {
        static_cast<MediaPipeline*>(data)->sawFrame_.store(true, std::memory_order_release);
        static_cast<MediaPipeline*>(data)->Wake();
        return GST_FLOW_OK;
    }
};

// The seam of a segment loop in running time. After a non-flushing seek the
// demuxer starts the next pass where its own position stood, which is the
// start of the last frame it pushed, not its end: the next pass's first frame
// would share its running time with the last frame of the pass before, and
// the last frame would hardly show. A probe on each branch moves every pass
// after the first later by what the video needs to go on without a gap (the
// end of its last frame), the same amount for every stream so that they stay
// together. A flush starts the running time afresh.
struct SeamTiming {
    MediaPipeline* pipeline;
    bool video;
    bool haveSegment = false;
    GstSegment segment{};      // the last segment as the demuxer sent it
    int64_t applied = 0;       // ns added to that segment's base
    int passes = 0;            // seams seen since the last flush
    GstClockTime lastEnd = GST_CLOCK_TIME_NONE;  // running time (as sent) of the last frame's end

    static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<SeamTiming*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (self->video && self->haveSegment && GST_BUFFER_PTS_IS_VALID(buffer)) {
                GstClockTime end = GST_BUFFER_PTS(buffer);
                if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
                const GstClockTime rt =
                    gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, end);
                if (GST_CLOCK_TIME_IS_VALID(rt)) self->lastEnd = rt;
            }
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            self->haveSegment = false;
            self->passes = 0;
            self->applied = 0;
            self->lastEnd = GST_CLOCK_TIME_NONE;
            if (self->video) {
                std::lock_guard<std::mutex> lock(self->pipeline->loopClock_.mutex);
                self->pipeline->loopClock_.videoOffset = 0;
            }
            return GST_PAD_PROBE_OK;
        }
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        const GstSegment* incoming = nullptr;
        gst_event_parse_segment(event, &incoming);
        if (!incoming || incoming->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
        const bool seam = self->haveSegment && incoming->rate > 0;
        self->segment = *incoming;
        self->haveSegment = true;
        if (!seam) {
            self->applied = 0;
            return GST_PAD_PROBE_OK;
        }
        ++self->passes;
        MediaPipeline::LoopClock& clock = self->pipeline->loopClock_;
        int64_t applied = 0;
        {
            std::lock_guard<std::mutex> lock(clock.mutex);
            if (self->video) {
                const int64_t gap =
                    GST_CLOCK_TIME_IS_VALID(self->lastEnd)
                        ? static_cast<int64_t>(self->lastEnd) + self->applied -
                              static_cast<int64_t>(incoming->base)
                        : 0;
                applied = std::max(self->applied, gap);
                clock.passDelta = applied - self->applied;
                clock.videoOffset = applied;
            } else {
                // The video's amount for this pass, whether its seam came
                // before this one or not.
                applied = clock.passDelta * self->passes;
            }
        }
        self->applied = applied;
        self->lastEnd = GST_CLOCK_TIME_NONE;
        if (applied <= 0) return GST_PAD_PROBE_OK;
        GstSegment moved = *incoming;
        moved.base += static_cast<guint64>(applied);
        GstEvent* replacement = gst_event_new_segment(&moved);
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = replacement;
        return GST_PAD_PROBE_OK;
    }
    static void Free(gpointer data) { delete static_cast<SeamTiming*>(data); }
};

void MediaPipeline::WatchSeams(GstPad* pad, bool video) {
    auto* timing = new SeamTiming{this, video};
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &SeamTiming::Probe, timing, &SeamTiming::Free);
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

// The HTTP source tells its response's headers in an element message: a
// server that does not say "Accept-Ranges: bytes" is taken to refuse byte
// ranges (nginx, Apache and the like say it when they serve them), so the
// graph does not seek, which would end the stream.
void MediaPipeline::NoteHttpHeaders(GstMessage* message) {
    const GstStructure* info = gst_message_get_structure(message);
    if (!info || !gst_structure_has_name(info, "http-headers")) return;
    const GValue* value = gst_structure_get_value(info, "response-headers");
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) return;
    const GstStructure* headers = gst_value_get_structure(value);
    bool ranges = false;
    bool length = false;
    bool chunked = false;
    for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
        const gchar* field = gst_structure_nth_field_name(headers, i);
        const GValue* v = gst_structure_get_value(headers, field);
        const gchar* text = v && G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
        if (g_ascii_strcasecmp(field, "Accept-Ranges") == 0)
            ranges = text && g_ascii_strncasecmp(text, "bytes", 5) == 0;
        else if (g_ascii_strcasecmp(field, "Content-Length") == 0)
            length = true;
        else if (g_ascii_strcasecmp(field, "Transfer-Encoding") == 0)
            chunked = text && strstr(text, "chunked") != nullptr;
    }
    rangesRefused_.store(!ranges, std::memory_order_release);
    // Chunked framing overrides a length (HTTP/1.1 says so).
    httpBody_.store(chunked  ? HttpBody::Chunked
                    : length ? HttpBody::Length
                             : HttpBody::UntilClose,
                    std::memory_order_release);
}

namespace {

// The URI without the user name and password it may carry before its host:
// what is printed must not show them.
std::string UriForMessages(const std::string& uri) {
    const size_t scheme = uri.find("://");
    const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t hostEnd = std::min(uri.find_first_of("/?#", authority), uri.size());
    const size_t at = uri.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at == std::string::npos || at < authority || at >= hostEnd) return uri;
    return uri.substr(0, authority) + uri.substr(at + 1);
}

}  // namespace

void MediaPipeline::ReportNoRanges() {
    if (noRangesReported_) return;
    noRangesReported_ = true;
    std::fprintf(stderr,
                 "graph: %s: the server refuses byte ranges, and this file cannot be read in "
                 "one pass (its index is after its data); it plays from a server that serves "
                 "byte ranges, or with its index moved to the front\n",
                 UriForMessages(uri_).c_str());
}

void MediaPipeline::Wake() const {
    if (WakeFn wake = wake_.load(std::memory_order_acquire))
        wake(wakeContext_.load(std::memory_order_acquire));
}

bool MediaPipeline::EnsureGstInitialised() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err) != FALSE;
        if (err) g_error_free(err);
        if (ok) {
            GST_DEBUG_CATEGORY_INIT(mt_graph_debug, "mtgraph", 0, "filter graph manager");
            RegisterVirtualCameraProvider();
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

    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return false;
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));

    // The system clock, whatever sinks join: the renderer's reference clock
    // is this clock, and it must not change while the graph lives.
    clock_ = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock_);

    GstCaps* accepted = FrameConverter::AcceptedCaps();
    // sync: the appsink hands each frame over at its presentation time.
    // max-buffers without drop: a slow consumer holds the decoder back
    // instead of letting the queue grow.
    g_object_set(sink, "caps", accepted, "max-buffers", 2u, "drop", FALSE, "sync", TRUE,
                 "emit-signals", FALSE, "enable-last-sample", FALSE, "qos", FALSE,
                 "wait-on-eos", FALSE, "max-lateness", static_cast<gint64>(-1), nullptr);
    gst_caps_unref(accepted);
    appsink_ = GST_APP_SINK(gst_object_ref(sink));
    {
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        WatchSeams(sinkPad, /*video=*/true);
        gst_object_unref(sinkPad);
    }
    GstAppSinkCallbacks callbacks = {};
    callbacks.eos = &PipelineSignals::AppSinkEos;
    callbacks.new_preroll = &PipelineSignals::AppSinkData;
    callbacks.new_sample = &PipelineSignals::AppSinkData;
    gst_app_sink_set_callbacks(appsink_, &callbacks, this, nullptr);
    // Decoders are added inside the bins at any depth; each is given its
    // thread count as it comes.
    g_signal_connect(pipeline_, "deep-element-added",
                     AsGCallback(&PipelineSignals::DeepElementAdded), nullptr);
    gst_bin_add(GST_BIN(pipeline_), sink);

    bus_ = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus_, &PipelineSignals::BusSync, this, nullptr);
    return true;
}

HRESULT MediaPipeline::StartPaused() {
    const GstStateChangeReturn ret = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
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
    if (live_) g_object_set(appsink_, "drop", TRUE, nullptr);
    return S_OK;
}

HRESULT MediaPipeline::Start(const std::string& uri, bool withAudio, WakeFn wake, void* context) {
    if (pipeline_) return E_UNEXPECTED;
    if (!EnsureGstInitialised()) return E_FAIL;
    uri_ = uri;
    decodebin_ = gst_element_factory_make("uridecodebin", nullptr);
    if (!decodebin_ || !MakeSkeleton(wake, context, withAudio)) {
        if (decodebin_) gst_object_unref(gst_object_ref_sink(decodebin_));
        decodebin_ = nullptr;
        Shutdown();
        return VFW_E_NO_DECOMPRESSOR;
    }

    uri_ = uri;
    g_object_set(decodebin_, "uri", uri.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline_), decodebin_);
    g_signal_connect(decodebin_, "pad-added", AsGCallback(&PipelineSignals::PadAdded), this);
    g_signal_connect(decodebin_, "no-more-pads", AsGCallback(&PipelineSignals::NoMorePads), this);
    g_signal_connect(decodebin_, "autoplug-continue",
                     AsGCallback(&PipelineSignals::AutoplugContinue), this);
    g_signal_connect(decodebin_, "source-setup", AsGCallback(&PipelineSignals::SourceSetup),
                     this);
    return StartPaused();
}

namespace {

// The device's first offer in system memory (the appsink maps frames; a
// DMA-buffer offer is passed over), fixed. Ranges (rare: most devices list
// their sizes and rates) are fixed near 640x480 at 30 frames a second; lists
// take their first value, the device's own preference. Null when the device
// offers nothing usable.
GstCaps* ChooseCaptureCaps(GstDevice* device) {
    GstCaps* offered = gst_device_get_caps(device);
    if (!offered) return nullptr;
    GstCaps* first = nullptr;
    if (!gst_caps_is_any(offered)) {
        for (guint i = 0; i < gst_caps_get_size(offered) && !first; ++i) {
            GstCapsFeatures* features = gst_caps_get_features(offered, i);
            if (!features || gst_caps_features_is_equal(
                                 features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
                first = gst_caps_copy_nth(offered, i);
        }
    }
    gst_caps_unref(offered);
    if (!first) return nullptr;
    GstStructure* s = gst_caps_get_structure(first, 0);
    if (gst_structure_has_field_typed(s, "width", GST_TYPE_INT_RANGE))
        gst_structure_fixate_field_nearest_int(s, "width", 640);
    if (gst_structure_has_field_typed(s, "height", GST_TYPE_INT_RANGE))
        gst_structure_fixate_field_nearest_int(s, "height", 480);
    if (gst_structure_has_field_typed(s, "framerate", GST_TYPE_FRACTION_RANGE))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
    return gst_caps_fixate(first);
}

}  // namespace

HRESULT MediaPipeline::StartDevice(GstDevice* device, WakeFn wake, void* context) {
    if (pipeline_) return E_UNEXPECTED;
    if (!device) return E_POINTER;
    if (!EnsureGstInitialised()) return E_FAIL;
    GstCaps* caps = ChooseCaptureCaps(device);
    if (!caps) return VFW_E_NO_ACCEPTABLE_TYPES;
    GstElement* source = gst_device_create_element(device, nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    const bool raw = gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw");
    GstElement* decoder = raw ? nullptr : gst_element_factory_make("decodebin", nullptr);
    if (!source || !filter || (!raw && !decoder) || !MakeSkeleton(wake, context, false)) {
        for (GstElement* e : {source, filter, decoder})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_caps_unref(caps);
        Shutdown();
        return source ? VFW_E_NO_DECOMPRESSOR : VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    g_object_set(filter, "caps", caps, nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), source, filter, nullptr);
    bool ok = gst_element_link(source, filter);
    if (ok && raw) {
        // Raw video goes straight to the appsink (or through videoconvert
        // for a format FrameConverter lacks), linked before any data flows.
        GstPad* pad = gst_element_get_static_pad(filter, "src");
        ok = LinkVideo(pad, caps);
        gst_object_unref(pad);
        std::lock_guard<std::mutex> lock(streamMutex_);
        videoLinked_ = ok;
        noMorePads_ = true;
    } else if (ok) {
        // A coded format (a camera's MJPEG, say): decodebin exposes the
        // video, which PadAdded links as for a file.
        decodebin_ = decoder;
        gst_bin_add(GST_BIN(pipeline_), decoder);
        g_signal_connect(decoder, "pad-added", AsGCallback(&PipelineSignals::PadAdded), this);
        g_signal_connect(decoder, "no-more-pads", AsGCallback(&PipelineSignals::NoMorePads),
                         this);
        ok = gst_element_link(filter, decoder);
    }
    gst_caps_unref(caps);
    if (!ok) {
        Shutdown();
        return VFW_E_CANNOT_CONNECT;
    }
    return StartPaused();
}

HRESULT MediaPipeline::WaitForVideoCaps(Clock::time_point deadline, HRESULT noVideoResult,
                                        GstCaps** caps) {
    *caps = nullptr;
    if (!pipeline_) return E_UNEXPECTED;
    GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(appsink_), "sink");
    const uint64_t errorsBefore = errorCount_;
    HRESULT hr = VFW_E_TIMEOUT;
    for (;;) {
        BusReport report;
        while (PopAndHandle(Clock::now(), &report)) {
        }
        if (errorCount_ != errorsBefore) {
            hr = ErrorSince(errorsBefore);
            break;
        }
        if (GstCaps* current = gst_pad_get_current_caps(sinkPad)) {
            *caps = current;
            hr = S_OK;
            break;
        }
        bool noVideo;
        {
            std::lock_guard<std::mutex> lock(streamMutex_);
            noVideo = noMorePads_ && !videoLinked_;
        }
        if (noVideo) {
            hr = noVideoResult;
            break;
        }
        if (abortWaits_.load(std::memory_order_acquire)) {
            hr = E_ABORT;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        PopAndHandle(std::min(deadline, now + std::chrono::milliseconds(10)), &report);
    }
    gst_object_unref(sinkPad);
    return hr;
}

HRESULT MediaPipeline::WaitForPreroll(Clock::time_point deadline) {
    if (!pipeline_) return E_UNEXPECTED;
    if (live_) return S_OK;
    const uint64_t errorsBefore = errorCount_;
    for (;;) {
        BusReport report;
        while (!prerolled_ && PopAndHandle(Clock::now(), &report)) {
        }
        if (errorCount_ != errorsBefore) return ErrorSince(errorsBefore);
        if (prerolled_) {
            // Prerolled on the end of the stream without a frame, from a
            // server that will not send a part of the file again: the
            // demuxer read the file through to its index and cannot go back
            // for the data.
            if (rangesRefused_.load(std::memory_order_acquire) &&
                !sawFrame_.load(std::memory_order_acquire) && gst_app_sink_is_eos(appsink_)) {
                ReportNoRanges();
                return VFW_E_UNSUPPORTED_STREAM;
            }
            return S_OK;
        }
        if (abortWaits_.load(std::memory_order_acquire)) return E_ABORT;
        const auto now = Clock::now();
        if (now >= deadline) return VFW_E_TIMEOUT;
        PopAndHandle(std::min(deadline, now + std::chrono::milliseconds(20)), &report);
    }
}

HRESULT MediaPipeline::SetPlaying() {
    if (!pipeline_) return E_UNEXPECTED;
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
               ? E_FAIL
               : S_OK;
}

void MediaPipeline::DropQueuedSamples() {
    if (!appsink_) return;
    while (GstSample* sample = gst_app_sink_try_pull_sample(appsink_, 0)) gst_sample_unref(sample);
}

HRESULT MediaPipeline::SetPaused() {
    if (!pipeline_) return E_UNEXPECTED;
    const GstStateChangeReturn ret = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (ret == GST_STATE_CHANGE_FAILURE) return E_FAIL;
    // From PLAYING the sinks need a new preroll; ASYNC_DONE tells when.
    if (ret == GST_STATE_CHANGE_ASYNC) prerolled_ = false;
    return S_OK;
}

void MediaPipeline::SetLatency(uint64_t ns) {
    if (pipeline_) gst_pipeline_set_latency(GST_PIPELINE(pipeline_), ns);
}

bool MediaPipeline::RunningTimeNs(int64_t* ns) const {
    if (!pipeline_ || !clock_ || !appsink_) return false;
    const GstClockTime base = gst_element_get_base_time(pipeline_);
    const GstClockTime now = gst_clock_get_time(clock_);
    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(appsink_));
    if (!GST_CLOCK_TIME_IS_VALID(base) || !GST_CLOCK_TIME_IS_VALID(now) || now < base + latency)
        return false;
    *ns = static_cast<int64_t>(now - base - latency);
    return true;
}

uint64_t MediaPipeline::BaseTime() const {
    return pipeline_ ? gst_element_get_base_time(pipeline_) : 0;
}

HRESULT MediaPipeline::Seek(double rate, int64_t start, int64_t stop, Clock::time_point deadline,
                            bool segment) {
    if (!pipeline_) return E_UNEXPECTED;
    // An ASYNC_DONE of an earlier change may still wait on the bus; it must
    // not end the wait for this seek's preroll.
    PumpBus();
    const bool wasPrerolled = prerolled_;
    prerolled_ = false;
    int flags = GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE;
    if (segment) flags |= GST_SEEK_FLAG_SEGMENT;
    const gboolean ok = gst_element_seek(
        pipeline_, rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags), GST_SEEK_TYPE_SET,
        start, stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop < 0 ? 0 : stop);
    if (!ok) {
        prerolled_ = wasPrerolled;
        return E_FAIL;
    }
    return WaitForPreroll(deadline);
}

HRESULT MediaPipeline::QueueSegment(double rate, int64_t start, int64_t stop, bool segment) {
    if (!pipeline_) return E_UNEXPECTED;
    // Not flushing: the pipeline keeps its preroll and its running time
    // goes on across the seam.
    int flags = GST_SEEK_FLAG_ACCURATE;
    if (segment) flags |= GST_SEEK_FLAG_SEGMENT;
    const gboolean ok = gst_element_seek(
        pipeline_, rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags),
        GST_SEEK_TYPE_SET, start, stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
        stop < 0 ? 0 : stop);
    return ok ? S_OK : E_FAIL;
}

bool MediaPipeline::QueryPosition(int64_t* ns) const {
    gint64 v = 0;
    // The video sink's own position: the pipeline would answer the largest
    // of all its sinks, and the fake sinks that swallow unused streams run
    // ahead of the clock.
    if (!appsink_ ||
        !gst_element_query_position(GST_ELEMENT(appsink_), GST_FORMAT_TIME, &v) || v < 0)
        return false;
    *ns = v;
    return true;
}

bool MediaPipeline::QueryDuration(int64_t* ns) const {
    gint64 v = 0;
    if (pipeline_ && still_.load(std::memory_order_acquire)) {
        // imagefreeze does not tell the length of the clip it makes.
        *ns = static_cast<int64_t>(GST_SECOND);
        return true;
    }
    if (!pipeline_ || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &v) || v < 0)
        return false;
    *ns = v;
    return true;
}

bool MediaPipeline::QuerySeekable() const {
    if (!pipeline_ || rangesRefused_.load(std::memory_order_acquire)) return false;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(pipeline_, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    return seekable != FALSE;
}

bool MediaPipeline::QuerySourceSeekable() const {
    if (!decodebin_) return false;
    GstElement* source = nullptr;
    g_object_get(decodebin_, "source", &source, nullptr);
    if (!source) return false;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_element_query(source, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    gst_object_unref(source);
    return seekable != FALSE;
}

BusReport MediaPipeline::PumpBus(Clock::duration firstWait) {
    BusReport report;
    if (!bus_) return report;
    if (!PopAndHandle(Clock::now() + firstWait, &report)) return report;
    while (PopAndHandle(Clock::now(), &report)) {
    }
    return report;
}

void MediaPipeline::EndVideoStream() {
    if (!appsink_) return;
    GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(appsink_), "sink");
    gst_pad_send_event(sinkPad, gst_event_new_eos());
    gst_object_unref(sinkPad);
}

HRESULT MediaPipeline::ErrorSince(uint64_t count) const {
    // The first error is the cause; the ones after it are its consequences
    // ("internal data stream error" and the like).
    return count < errorHistory_.size() ? errorHistory_[count] : errorHistory_.back();
}

std::vector<HRESULT> MediaPipeline::TakeErrors() {
    std::vector<HRESULT> errors;
    errors.swap(pendingErrors_);
    return errors;
}

bool MediaPipeline::PopAndHandle(Clock::time_point deadline, BusReport* report) {
    if (!bus_) return false;
    const auto now = Clock::now();
    const GstClockTime timeout =
        deadline > now
            ? static_cast<GstClockTime>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count())
            : 0;
    GstMessage* message = gst_bus_timed_pop(bus_, timeout);
    if (!message) return false;
    Handle(message, report);
    gst_message_unref(message);
    return true;
}

void MediaPipeline::Handle(GstMessage* message, BusReport* report) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gchar* dbg = nullptr;
        gst_message_parse_error(message, &err, &dbg);
        HRESULT hr = err ? HresultFromGstError(err->domain, err->code) : E_FAIL;
        // A source whose own error was swallowed while it started (uridecodebin
        // does that) reports only that its data flow stopped: it could not
        // deliver, whatever the reason.
        GstObject* from = GST_MESSAGE_SRC(message);
        if (err && err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FAILED &&
            GST_IS_ELEMENT(from) && GST_OBJECT_FLAG_IS_SET(from, GST_ELEMENT_FLAG_SOURCE))
            hr = VFW_E_CANNOT_LOAD_SOURCE_FILTER;
        // A demuxer that must skip ahead (an MP4 whose index is after its
        // data) asked the HTTP source for a part of the file the server will
        // not send, before any frame came. (Once frames have come, the
        // refused range is the HTTP source's try to go on after a dropped
        // connection: the drop is what happened.)
        if (err && err->domain == GST_RESOURCE_ERROR &&
            rangesRefused_.load(std::memory_order_acquire) &&
            !sawFrame_.load(std::memory_order_acquire) &&
            (err->code == GST_RESOURCE_ERROR_SEEK || err->code == GST_RESOURCE_ERROR_READ)) {
            hr = VFW_E_UNSUPPORTED_STREAM;
            ReportNoRanges();
        }
        GST_WARNING("error from %s: %s (%s) -> 0x%08x", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                    err ? err->message : "", dbg ? dbg : "", static_cast<unsigned>(hr));
        g_clear_error(&err);
        g_free(dbg);
        if (errorHistory_.size() < kMaxPendingErrors) errorHistory_.push_back(hr);
        ++errorCount_;
        if (pendingErrors_.size() < kMaxPendingErrors) pendingErrors_.push_back(hr);
        report->error = true;
        report->errorCode = hr;
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_)) prerolled_ = true;
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        report->durationChanged = true;
        break;
    case GST_MESSAGE_SEGMENT_DONE:
        report->segmentDone = true;
        break;
    case GST_MESSAGE_LATENCY:
        gst_bin_recalculate_latency(GST_BIN(pipeline_));
        break;
    default:
        break;
    }
}

void MediaPipeline::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        shuttingDown_ = true;
    }
    if (pipeline_) {
        // Ends every streaming thread; none of them waits for this one.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    SetBusWake(nullptr, nullptr);
    if (bus_) {
        gst_bus_set_flushing(bus_, TRUE);
        gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
        gst_object_unref(bus_);
        bus_ = nullptr;
    }
    if (appsink_) {
        gst_object_unref(appsink_);
        appsink_ = nullptr;
    }
    if (pipeline_) {
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        decodebin_ = nullptr;
    }
    if (clock_) {
        gst_object_unref(clock_);
        clock_ = nullptr;
    }
}

int MediaPipeline::CountElements(const char* text) const {
    if (!pipeline_ || !text) return 0;
    int count = 0;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline_));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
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
            gst_iterator_resync(it);
            count = 0;
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return count;
}

namespace {

// What decodes the pad's stream: whether it is an image decoder (PNG, JPEG
// and their kin), and the name of what it decodes ("image/gif", ...).
// decodebin's pad stands for the decoder's, so the ghost pads are followed
// down to it.
struct Producer {
    bool imageDecoder = false;
    std::string input;
};

Producer DescribeProducer(GstPad* pad) {
    Producer producer;
    GstPad* current = GST_PAD(gst_object_ref(pad));
    for (int depth = 0; depth < 8 && GST_IS_GHOST_PAD(current); ++depth) {
        GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(current));
        gst_object_unref(current);
        current = target;
        if (!current) return producer;
    }
    if (GstElement* element = gst_pad_get_parent_element(current)) {
        if (GstElementFactory* factory = gst_element_get_factory(element)) {
            const char* klass =
                gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
            producer.imageDecoder =
                klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Image");
        }
        if (GstPad* sink = gst_element_get_static_pad(element, "sink")) {
            if (GstCaps* caps = gst_pad_get_current_caps(sink)) {
                if (gst_caps_get_size(caps) > 0)
                    producer.input = gst_structure_get_name(gst_caps_get_structure(caps, 0));
                gst_caps_unref(caps);
            }
            gst_object_unref(sink);
        }
        gst_object_unref(element);
    }
    gst_object_unref(current);
    return producer;
}

// Some decoders of animated pictures stamp every frame with time 0 (and its
// own duration): shown as they are, all frames would be due at once and the
// animation would end at its first frame. A frame stamped before the end of
// the one before it is moved to that end. Streaming thread only.
struct AnimationTimes {
    GstClockTime next = GST_CLOCK_TIME_NONE;
};

GstPadProbeReturn RestampAnimation(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* times = static_cast<AnimationTimes*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        // A seek starts the frames again.
        if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT)
            times->next = GST_CLOCK_TIME_NONE;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(times->next) && GST_CLOCK_TIME_IS_VALID(pts) &&
        pts < times->next) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = times->next;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    times->next = GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buffer)) &&
                          GST_CLOCK_TIME_IS_VALID(duration)
                      ? GST_BUFFER_PTS(buffer) + duration
                      : GST_CLOCK_TIME_NONE;
    return GST_PAD_PROBE_OK;
}

void DeleteAnimationTimes(gpointer data) { delete static_cast<AnimationTimes*>(data); }

// A still picture plays as a clip one second long (see QueryDuration), its
// frame repeated once a second: a known duration, a frame to show paused or
// playing, an end that the player stops at or loops from (once a second, not
// once a host frame). imagefreeze repeats the frame without end and replays
// it after a seek; the player's end test ends the clip.
constexpr const char* kStillCaps = "video/x-raw,framerate=1/1";

}  // namespace

bool MediaPipeline::LinkStill(GstPad* pad) {
    GstElement* freeze = gst_element_factory_make("imagefreeze", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
    if (!freeze || !convert || !rate) {
        for (GstElement* e : {freeze, convert, rate})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    GstCaps* stillCaps = gst_caps_from_string(kStillCaps);
    g_object_set(rate, "caps", stillCaps, nullptr);
    gst_caps_unref(stillCaps);
    gst_bin_add_many(GST_BIN(pipeline_), freeze, convert, rate, nullptr);
    bool ok = gst_element_link_many(freeze, convert, rate, GST_ELEMENT(appsink_), nullptr);
    ok = ok && gst_element_sync_state_with_parent(rate) &&
         gst_element_sync_state_with_parent(convert) &&
         gst_element_sync_state_with_parent(freeze);
    if (ok) {
        GstPad* freezeSink = gst_element_get_static_pad(freeze, "sink");
        ok = gst_pad_link(pad, freezeSink) == GST_PAD_LINK_OK;
        gst_object_unref(freezeSink);
    }
    if (ok) still_.store(true, std::memory_order_release);
    return ok;
}

bool MediaPipeline::LinkVideo(GstPad* pad, GstCaps* caps) {
    GstVideoInfo info;
    const bool known = gst_video_info_from_caps(&info, caps);
    const Producer producer = known ? DescribeProducer(pad) : Producer{};
    // A picture without a frame rate is a still one; a video of variable
    // rate has none either, but does not come out of an image decoder (an
    // MJPEG video does, with its rate).
    if (producer.imageDecoder && GST_VIDEO_INFO_FPS_N(&info) == 0) return LinkStill(pad);
    // An animated picture (GIF and the like), whatever decodes it.
    if (g_str_has_prefix(producer.input.c_str(), "image/")) {
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &RestampAnimation, new AnimationTimes, &DeleteAnimationTimes);
    }
    const bool direct = known && FrameConverter::IsSupported(GST_VIDEO_INFO_FORMAT(&info));
    GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(appsink_), "sink");
    bool ok = direct && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
    if (!ok) {
        // The fallback for formats that FrameConverter lacks. It stays out of
        // every stream that libyuv takes directly.
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        if (convert) {
            gst_bin_add(GST_BIN(pipeline_), convert);
            GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
            ok = gst_element_link(convert, GST_ELEMENT(appsink_)) &&
                 gst_element_sync_state_with_parent(convert) &&
                 gst_pad_link(pad, convertSink) == GST_PAD_LINK_OK;
            gst_object_unref(convertSink);
        }
    }
    gst_object_unref(sinkPad);
    return ok;
}

namespace {

// Whether the machine has anywhere to play sound: a sound server's socket or
// an ALSA playback device. Asked once per process.
bool MachineHasSoundOutput() {
    static const bool has = [] {
        if (g_getenv("PULSE_SERVER")) return true;
        if (const char* runtime = g_getenv("XDG_RUNTIME_DIR")) {
            for (const char* socket : {"pulse/native", "pipewire-0"}) {
                gchar* path = g_build_filename(runtime, socket, nullptr);
                const bool exists = g_file_test(path, G_FILE_TEST_EXISTS);
                g_free(path);
                if (exists) return true;
            }
        }
        bool playback = false;
        if (GDir* dir = g_dir_open("/dev/snd", 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(dir))
                if (g_str_has_prefix(name, "pcmC") && g_str_has_suffix(name, "p")) playback = true;
            g_dir_close(dir);
        }
        return playback;
    }();
    return has;
}

// The sink for the sound. Without any sound output, autoaudiosink would probe
// every audio sink (each printing its failure to stderr) and end with a fake
// sink anyway, so the fake sink is taken at once; clocked like a real audio
// sink, so the sound stream paces itself as it would.
GstElement* MakeAudioSink() {
    if (MachineHasSoundOutput()) return gst_element_factory_make("autoaudiosink", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

}  // namespace

bool MediaPipeline::LinkAudio(GstPad* pad) {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    // Playback keeps the pipeline's clock whichever sink this is.
    GstElement* sink = MakeAudioSink();
    if (!convert || !resample || !sink) {
        for (GstElement* e : {convert, resample, sink})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    gst_bin_add_many(GST_BIN(pipeline_), convert, resample, sink, nullptr);
    bool ok = gst_element_link_many(convert, resample, sink, nullptr);
    // Downstream first, so that no element pushes into one not yet started.
    ok = ok && gst_element_sync_state_with_parent(sink) &&
         gst_element_sync_state_with_parent(resample) &&
         gst_element_sync_state_with_parent(convert);
    if (ok) {
        GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
        WatchSeams(convertSink, /*video=*/false);
        ok = gst_pad_link(pad, convertSink) == GST_PAD_LINK_OK;
        gst_object_unref(convertSink);
    }
    return ok;
}

void MediaPipeline::LinkToFakeSink(GstPad* pad) {
    if (gst_pad_is_linked(pad)) return;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    // Neither clocked nor part of the preroll: it only keeps the stream from
    // stalling the others.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline_), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

HRESULT HresultFromGstError(unsigned domain, int code) {
    if (domain == GST_RESOURCE_ERROR) {
        return code == GST_RESOURCE_ERROR_NOT_FOUND ? VFW_E_NOT_FOUND
                                                    : VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    if (domain == GST_STREAM_ERROR) {
        switch (code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            return VFW_E_UNKNOWN_FILE_TYPE;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return VFW_E_NO_DECOMPRESSOR;
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
            return E_NOTIMPL;
        default:
            return VFW_E_INVALID_FILE_FORMAT;
        }
    }
    if (domain == GST_CORE_ERROR) {
        if (code == GST_CORE_ERROR_MISSING_PLUGIN) return VFW_E_NO_DECOMPRESSOR;
        if (code == GST_CORE_ERROR_NEGOTIATION) return VFW_E_CANNOT_CONNECT;
    }
    return E_FAIL;
}

}  // namespace quartz
