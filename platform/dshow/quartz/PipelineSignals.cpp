// The branches of the pipeline: the signal handlers through which
// GStreamer's streaming threads report pads and sources (PipelineSignals),
// the links they make for the video, a still or animated picture, the sound
// and what is not played, and the probes that keep the running time even
// across the seams of a segment loop (SeamTiming).
//
// Everything here runs on a streaming thread, except that a capture
// device's raw branch is linked on the host's thread before data flows.
#include "MediaPipeline.h"

#include <dshow.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ApngVideo.h"
#include "ByteStreamRepair.h"
#include "ContinuityRepair.h"
#include "DecoderThreads.h"
#include "FrameConverter.h"
#include "GstRef.h"
#include "PipelineSignals.h"
#include "TlsTrust.h"

#define GST_CAT_DEFAULT mt_graph_debug

namespace quartz {
namespace {

// Seconds that a network source may stay silent before it gives up on its
// own; the graph's own deadline is shorter still.
constexpr unsigned kNetworkTimeoutSeconds = 5;
// How long RTSP's jitter buffer holds packets back, in ms.
constexpr guint kRtspLatencyMs = 200;

}  // namespace

// The signal handlers, with GStreamer's exact signatures (see PipelineSignals.h).

void PipelineSignals::PadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<MediaPipeline*>(data);
    GstRef<GstCaps> caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    const char* name = gst_caps_get_size(caps.get()) > 0
                           ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0))
                           : "";
    enum class Branch { Video, Audio, Other } branch = Branch::Other;
    {
        CMutexLock lock(self->streamMutex_);
        if (self->shuttingDown_) return;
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
        linked = self->LinkVideo(pad, caps.get());
        // The sound's seams take their amount from the video as the demuxer
        // hands it on (see SeamTiming).
        if (linked && self->withAudio_) self->WatchVideoSource(pad);
        if (!linked) {
            CMutexLock lock(self->streamMutex_);
            self->videoLinked_ = false;
        }
    } else if (branch == Branch::Audio) {
        linked = self->LinkAudio(pad);
    }
    if (!linked) self->LinkToFakeSink(pad);
}

void PipelineSignals::NoMorePads(GstElement*, gpointer data) {
    auto* self = static_cast<MediaPipeline*>(data);
    CMutexLock lock(self->streamMutex_);
    self->noMorePads_ = true;
}

// With sound off, every audio stream stops here, before a parser or a
// decoder is plugged: its pad is exposed encoded and ends in a fake sink.
gboolean PipelineSignals::AutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
    auto* self = static_cast<MediaPipeline*>(data);
    if (self->withAudio_ || gst_caps_get_size(caps) == 0) return TRUE;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_has_prefix(name, "audio/") ? FALSE : TRUE;
}

namespace {

// Still pictures that GStreamer's first choice cannot decode as the real
// platform's decoders do: BMP and TIFF go to libav decoders that need the
// whole picture in one buffer and have no parser to make it (they fail on
// the file's first block), and the PNG decoder of the highest rank gives
// 16-bit pictures in a layout other than the one it says. The image decoder
// that reads the whole file first takes them instead, where it is installed.
bool PrefersWholeFileDecoder(const char* name) {
    return std::strcmp(name, "image/bmp") == 0 || std::strcmp(name, "image/tiff") == 0 ||
           std::strcmp(name, "image/png") == 0;
}
constexpr const char* kWholeFileDecoder = "gdkpixbufdec";

// A PNG file that GStreamer's PNG type finder claimed first (it goes by the
// name's extension before the content) but that is an animation: its frames
// go to the animated PNG element, not to a still decoder.
bool PadCarriesAnimatedPngFile(GstPad* pad) {
    GstRef<GstQuery> query(gst_query_new_uri());
    if (!gst_pad_query(pad, query.get())) return false;
    gchar* uri = nullptr;
    gst_query_parse_uri(query.get(), &uri);
    GstRef<gchar> path(uri && g_str_has_prefix(uri, "file:")
                           ? g_filename_from_uri(uri, nullptr, nullptr)
                           : nullptr);
    g_free(uri);
    return path && FileIsApng(path.get());
}

}  // namespace

// The list uridecodebin makes by itself (every decoder, demuxer and parser of
// at least marginal rank that takes the caps, best first), with the whole-file
// image decoder in front for the pictures above.
GValueArray* PipelineSignals::AutoplugFactories(GstElement*, GstPad* pad, GstCaps* caps, gpointer) {
    static GList* const all = [] {
        GList* list = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE,
                                                            GST_RANK_MARGINAL);
        return g_list_sort(list, gst_plugin_feature_rank_compare_func);
    }();
    GList* matching =
        gst_element_factory_list_filter(all, caps, GST_PAD_SINK, gst_caps_is_fixed(caps));
    const char* name =
        gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    bool animated = false;
    if (std::strcmp(name, "image/png") == 0) {
        // The animated PNG element takes a PNG only when it is an animation,
        // and then alone.
        GstElementFactory* apng = gst_element_factory_find(kApngVideoElement);
        for (GList* at = matching; at && apng;) {
            GList* next = at->next;
            if (at->data == apng) {
                gst_object_unref(at->data);
                matching = g_list_delete_link(matching, at);
            }
            at = next;
        }
        if (apng && PadCarriesAnimatedPngFile(pad)) {
            animated = true;
            gst_plugin_feature_list_free(matching);
            matching = g_list_prepend(nullptr, apng);
        } else if (apng) {
            gst_object_unref(apng);
        }
    }
    if (PrefersWholeFileDecoder(name) && !animated) {
        if (GstElementFactory* whole = gst_element_factory_find(kWholeFileDecoder)) {
            if (gst_element_factory_can_sink_all_caps(whole, caps))
                matching = g_list_prepend(matching, whole);
            else
                gst_object_unref(whole);
        }
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* result = g_value_array_new(g_list_length(matching));
    for (GList* at = matching; at; at = at->next) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_OBJECT);
        g_value_set_object(&value, at->data);
        g_value_array_append(result, &value);
        g_value_unset(&value);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    gst_plugin_feature_list_free(matching);
    return result;
}

// Network sources give up within a few seconds, and RTSP receives over
// its TCP connection: an URL never makes the process listen on a port.
void PipelineSignals::SourceSetup(GstElement*, GstElement* source, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(source);
    const char* name = factory ? GST_OBJECT_NAME(factory) : "";
    if (std::strcmp(name, "souphttpsrc") == 0) {
        g_object_set(source, "timeout", kNetworkTimeoutSeconds, "retries", 0, nullptr);
        ApplyTlsTrust(source);
        static_cast<MediaPipeline*>(data)->WatchHttpSource(source);
        // When the body began and ended, against when it played out (see
        // SourceCameWhole).
        if (GstRef<GstPad> src{gst_element_get_static_pad(source, "src")}) {
            gst_pad_add_probe(
                src.get(),
                static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                             GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                    auto* self = static_cast<MediaPipeline*>(data);
                    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            Clock::now().time_since_epoch())
                                            .count();
                    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
                        int64_t unset = -1;
                        self->sourceStartNs_.compare_exchange_strong(unset, now,
                                                                     std::memory_order_acq_rel);
                    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
                        self->sourceEndNs_.store(now, std::memory_order_release);
                    }
                    return GST_PAD_PROBE_OK;
                },
                data, nullptr);
        }
    } else if (std::strcmp(name, "rtspsrc") == 0) {
        gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
        // The jitter buffer's wait (2 s by default): on a texture a
        // picture soon matters more than riding out a slow network.
        g_object_set(source, "latency", kRtspLatencyMs, nullptr);
        g_object_set(source, "tcp-timeout",
                     static_cast<guint64>(kNetworkTimeoutSeconds) * G_USEC_PER_SEC, nullptr);
    }
}

// Each decoder gets its share of the CPUs the process may run on
// (DecoderThreads.h), not one thread per core of the machine: threads beyond
// that only cost memory (every frame thread keeps frames of its own).
void PipelineSignals::DeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    const int threads = DecoderThreadsNow();
    GObjectClass* klass = G_OBJECT_GET_CLASS(element);
    // Frame threading holds every frame back until as many more as there
    // are threads have come: over a slow network that is seconds before the
    // first picture (and the opening's bound may pass). A network stream's
    // decoder splits each frame among its threads instead (and shows only
    // whole frames, below).
    auto* self = static_cast<MediaPipeline*>(data);
    // A file's transport stream: the counters of its packets are kept in
    // step (ContinuityRepair.h), so that damage loses no more than it hit.
    GstElementFactory* factory = gst_element_get_factory(element);
    if (self && factory && std::strcmp(GST_OBJECT_NAME(factory), "tsdemux") == 0) {
        self->segmentSeeksRefused_.store(true, std::memory_order_release);
        if (g_str_has_prefix(self->uri_.c_str(), "file:"))
            WatchContinuity(element, &self->streamDamaged_);
    }
    if (self && factory && std::strcmp(GST_OBJECT_NAME(factory), "mpegpsdemux") == 0) {
        // Its queued segments go wrong with sound: within the next pass it
        // sends its segment again with another base, and reads from
        // further back (the picture jumps back by most of a second).
        self->segmentSeeksRefused_.store(true, std::memory_order_release);
        WatchProgramStreamSeeks(element, &self->programStream_);
    }
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "h264parse") == 0)
        WatchByteStream(element);
    if (self && self->network_.load(std::memory_order_acquire)) {
        if (GParamSpec* threadType = g_object_class_find_property(klass, "thread-type")) {
            if (G_IS_PARAM_SPEC_FLAGS(threadType))
                gst_util_set_object_arg(G_OBJECT(element), "thread-type", "slice");
        }
        // A stream joined between two key frames (a live RTSP or HTTP stream
        // that was running already) decodes into grey garbage until the next
        // key frame: a frame that does not decode whole is not shown, and the
        // last picture (or none) stays.
        if (GParamSpec* corrupt = g_object_class_find_property(klass, "output-corrupt")) {
            if (G_PARAM_SPEC_VALUE_TYPE(corrupt) == G_TYPE_BOOLEAN)
                g_object_set(element, "output-corrupt", FALSE, nullptr);
        }
    }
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

void PipelineSignals::AppSinkEos(GstAppSink*, gpointer data) {
    static_cast<MediaPipeline*>(data)->Wake();
}
GstFlowReturn PipelineSignals::AppSinkData(GstAppSink*, gpointer data) {
    static_cast<MediaPipeline*>(data)->sawFrame_.store(true, std::memory_order_release);
    static_cast<MediaPipeline*>(data)->Wake();
    return GST_FLOW_OK;
}

// The seam of a segment loop in running time. After a non-flushing seek the
// demuxer starts the next pass where its own position stood, which is the
// start of the last frame it pushed, not its end: the next pass's first frame
// would share its running time with the last frame of the pass before, and
// the last frame would hardly show. A probe on each branch moves every pass
// after the first later by what the video needs to go on without a gap (the
// end of its last frame), the same amount for every stream so that they stay
// together. A flush starts the running time afresh.
//
// The sound usually meets its seam first: its sink holds more ahead than the
// picture's. The amount is therefore taken from the video as the demuxer
// hands it on, ahead of the queues that part the streams (a probe of the
// VideoSource role): the demuxer pushes every stream on one thread, so the
// whole of a pass's video has gone by there before any branch sees the next
// pass's segment. Whichever branch meets a seam first decides its amount;
// the others take the same.
struct SeamTiming {
    using Role = MediaPipeline::SeamRole;
    MediaPipeline* pipeline;
    Role role;
    bool haveSegment = false;
    GstSegment segment{};                        // the last segment as the demuxer sent it
    int64_t applied = 0;                         // ns added to that segment's base
    int passes = 0;                              // seams seen since the last flush
    GstClockTime lastEnd = GST_CLOCK_TIME_NONE;  // running time (as sent) of the last frame's end

    static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<SeamTiming*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            self->NoteBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            self->Flush();
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            if (GstEvent* replacement = self->Segment(event)) {
                // The probe owns the event it replaces.
                GstRef<GstEvent>{event};
                GST_PAD_PROBE_INFO_DATA(info) = replacement;
            }
        }
        return GST_PAD_PROBE_OK;
    }
    static void Free(gpointer data) { delete static_cast<SeamTiming*>(data); }

    // The video's frames: where the last one ends, in running time. At the
    // demuxer they come in decoding order, so the latest end is the one kept.
    void NoteBuffer(GstBuffer* buffer) {
        if (role == Role::Sound || !haveSegment || !GST_BUFFER_PTS_IS_VALID(buffer)) return;
        GstClockTime end = GST_BUFFER_PTS(buffer);
        if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
        const GstClockTime rt = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, end);
        if (!GST_CLOCK_TIME_IS_VALID(rt)) return;
        if (role == Role::Video) {
            lastEnd = rt;
            return;
        }
        MediaPipeline::LoopClock& clock = pipeline->loopClock_;
        CMutexLock lock(clock.mutex);
        clock.sourceEnd = std::max(clock.sourceEnd, static_cast<int64_t>(rt));
    }

    // Every branch's flush comes on the seeking thread before the streams
    // go on, so the shared record is cleared before any seam can use it.
    void Flush() {
        haveSegment = false;
        passes = 0;
        applied = 0;
        lastEnd = GST_CLOCK_TIME_NONE;
        MediaPipeline::LoopClock& clock = pipeline->loopClock_;
        CMutexLock lock(clock.mutex);
        clock.passMoves.clear();
        clock.sourcePassEnds.clear();
        clock.sourceEnd = -1;
    }

    // A segment: at a seam, or sent again within a pass that is moved, a
    // new segment event moved by this pass's amount (the caller's to put in
    // place of event); otherwise null. The VideoSource role only records.
    GstEvent* Segment(GstEvent* event) {
        const GstSegment* incoming = nullptr;
        gst_event_parse_segment(event, &incoming);
        if (!incoming || incoming->format != GST_FORMAT_TIME) return nullptr;
        // A file's segment is the seam of a loop only when a pass has been
        // queued for it; a demuxer that sends its segment again within a
        // pass (Matroska's, once it meets a stream that starts earlier) has
        // the segment moved as the pass is. A network stream queues no
        // passes: a new segment there is the stream going on after a drop
        // (the source resumed from where it was cut), timed as a seam.
        const bool repeat = haveSegment && !pipeline->network_.load(std::memory_order_acquire) &&
                            passes >= pipeline->queuedPasses_.load(std::memory_order_acquire);
        const bool seam = haveSegment && !repeat && incoming->rate > 0;
        segment = *incoming;
        haveSegment = true;
        if (!seam && !repeat) {
            applied = 0;
            return nullptr;
        }
        if (seam) {
            ++passes;
            if (role == Role::VideoSource) {
                MediaPipeline::LoopClock& clock = pipeline->loopClock_;
                CMutexLock lock(clock.mutex);
                clock.sourcePassEnds.push_back(clock.sourceEnd);
                clock.sourceEnd = -1;
                return nullptr;
            }
            applied = AmountAtSeam(static_cast<int64_t>(incoming->base));
            lastEnd = GST_CLOCK_TIME_NONE;
        }
        if (role == Role::VideoSource || applied <= 0) return nullptr;
        GstSegment moved = *incoming;
        moved.base += static_cast<guint64>(applied);
        GstEvent* replacement = gst_event_new_segment(&moved);
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        return replacement;
    }

    // What the pass after this branch's latest seam is moved later by: the
    // amount before it and what the video's last frame of the pass reaches
    // past the new pass's start. The first branch to meet the seam decides.
    int64_t AmountAtSeam(int64_t incomingBase) {
        MediaPipeline::LoopClock& clock = pipeline->loopClock_;
        CMutexLock lock(clock.mutex);
        const size_t seam = static_cast<size_t>(passes);
        if (clock.passMoves.size() >= seam) return clock.passMoves[seam - 1];
        const int64_t before = clock.passMoves.empty() ? 0 : clock.passMoves.back();
        // The video's end of the pass: where the demuxer handed it on (once
        // the demuxer is past the seam, or still at it: its thread has pushed
        // the whole pass before this segment), else this branch's own frames.
        int64_t end = -1;
        if (clock.sourcePassEnds.size() >= seam)
            end = clock.sourcePassEnds[seam - 1];
        else if (clock.sourcePassEnds.size() + 1 == seam)
            end = clock.sourceEnd;
        if (end < 0 && role == Role::Video && GST_CLOCK_TIME_IS_VALID(lastEnd))
            end = static_cast<int64_t>(lastEnd);
        int64_t amount = before;
        if (end >= 0) {
            amount += std::max<int64_t>(0, end - incomingBase);
        } else if (clock.passMoves.size() >= 2) {
            // Nothing tells this pass's end: as much as the pass before.
            amount += before - clock.passMoves[clock.passMoves.size() - 2];
        } else {
            amount += before;
        }
        clock.passMoves.push_back(amount);
        GST_DEBUG("seam %zu: pass moved by %" G_GINT64_FORMAT " ns, decided by the %s", seam,
                  amount, role == Role::Video ? "video" : "sound");
        return amount;
    }
};

void MediaPipeline::WatchSeams(GstPad* pad, SeamRole role) {
    auto* timing = new SeamTiming{this, role};
    if (role == SeamRole::VideoSource) {
        // Watched once data flows: the segment it already carries.
        GstRef<GstEvent> event(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
        const GstSegment* segment = nullptr;
        if (event) gst_event_parse_segment(event.get(), &segment);
        if (segment && segment->format == GST_FORMAT_TIME) {
            timing->segment = *segment;
            timing->haveSegment = true;
        }
    }
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &SeamTiming::Probe, timing, &SeamTiming::Free);
}

void MediaPipeline::WatchVideoSource(GstPad* decoded) {
    // Up from the decoded pad (decodebin's, standing for its decoder's)
    // through the decoder and parser to the queue the demuxer feeds.
    GstRef<GstPad> current = NewRef(decoded);
    for (int depth = 0; depth < 16 && current; ++depth) {
        if (GST_IS_GHOST_PAD(current.get())) {
            current.reset(gst_ghost_pad_get_target(GST_GHOST_PAD(current.get())));
            continue;
        }
        GstRef<GstElement> element(gst_pad_get_parent_element(current.get()));
        if (!element) return;
        GstElementFactory* factory = gst_element_get_factory(element.get());
        if (factory && std::strcmp(GST_OBJECT_NAME(factory), "multiqueue") == 0) {
            GstRef<GstIterator> links(gst_pad_iterate_internal_links(current.get()));
            GValue item = G_VALUE_INIT;
            if (links && gst_iterator_next(links.get(), &item) == GST_ITERATOR_OK) {
                WatchSeams(GST_PAD(g_value_get_object(&item)), SeamRole::VideoSource);
                g_value_unset(&item);
            }
            return;
        }
        GstRef<GstPad> sink(gst_element_get_static_pad(element.get(), "sink"));
        if (!sink) return;
        current.reset(gst_pad_get_peer(sink.get()));
    }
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
    GstRef<GstPad> current = NewRef(pad);
    for (int depth = 0; depth < 8 && GST_IS_GHOST_PAD(current.get()); ++depth) {
        current.reset(gst_ghost_pad_get_target(GST_GHOST_PAD(current.get())));
        if (!current) return producer;
    }
    GstRef<GstElement> element(gst_pad_get_parent_element(current.get()));
    if (!element) return producer;
    if (GstElementFactory* factory = gst_element_get_factory(element.get())) {
        const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        producer.imageDecoder =
            klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Image");
    }
    GstRef<GstPad> sink(gst_element_get_static_pad(element.get(), "sink"));
    GstRef<GstCaps> caps(sink ? gst_pad_get_current_caps(sink.get()) : nullptr);
    if (caps && gst_caps_get_size(caps.get()) > 0)
        producer.input = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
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
    if (GST_CLOCK_TIME_IS_VALID(times->next) && GST_CLOCK_TIME_IS_VALID(pts) && pts < times->next) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = times->next;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    times->next =
        GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buffer)) && GST_CLOCK_TIME_IS_VALID(duration)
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
    GstRef<GstElement> freeze = MakeElement("imagefreeze");
    GstRef<GstElement> convert = MakeElement("videoconvert");
    GstRef<GstElement> rate = MakeElement("capsfilter");
    if (!freeze || !convert || !rate) return false;
    g_object_set(rate.get(), "caps", GstRef<GstCaps>(gst_caps_from_string(kStillCaps)).get(),
                 nullptr);
    gst_bin_add_many(GST_BIN(pipeline_.get()), freeze.get(), convert.get(), rate.get(), nullptr);
    bool ok = gst_element_link_many(freeze.get(), convert.get(), rate.get(),
                                    GST_ELEMENT(appsink_.get()), nullptr);
    ok = ok && gst_element_sync_state_with_parent(rate.get()) &&
         gst_element_sync_state_with_parent(convert.get()) &&
         gst_element_sync_state_with_parent(freeze.get());
    ok = ok && LinkPadTo(pad, freeze.get());
    if (ok) still_.store(true, std::memory_order_release);
    return ok;
}

bool MediaPipeline::LinkVideo(GstPad* pad, GstCaps* caps) {
    GstVideoInfo info;
    // A pad exposed before any data (a stream that ended at once) has only
    // its template's caps.
    const bool known = gst_caps_is_fixed(caps) && gst_video_info_from_caps(&info, caps);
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
    if (direct && LinkPadTo(pad, GST_ELEMENT(appsink_.get()))) return true;
    // The fallback for formats that FrameConverter lacks. It stays out of
    // every stream that libyuv takes directly.
    GstRef<GstElement> convert = MakeElement("videoconvert");
    if (!convert) return false;
    gst_bin_add(GST_BIN(pipeline_.get()), convert.get());
    return gst_element_link(convert.get(), GST_ELEMENT(appsink_.get())) &&
           gst_element_sync_state_with_parent(convert.get()) && LinkPadTo(pad, convert.get());
}

// Whether the machine has anywhere to play sound: a sound server's socket or
// an ALSA playback device. Asked once per process.
bool MachineHasSoundOutput() {
    static const bool has = [] {
        if (g_getenv("PULSE_SERVER")) return true;
        if (const char* runtime = g_getenv("XDG_RUNTIME_DIR")) {
            for (const char* socket : {"pulse/native", "pipewire-0"}) {
                GstRef<gchar> path(g_build_filename(runtime, socket, nullptr));
                if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) return true;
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

namespace {

// The sink for the sound. Without any sound output, autoaudiosink would probe
// every audio sink (each printing its failure to stderr) and end with a fake
// sink anyway, so the fake sink is taken at once; clocked like a real audio
// sink, so the sound stream paces itself as it would.
GstRef<GstElement> MakeAudioSink() {
    if (MachineHasSoundOutput()) return MakeElement("autoaudiosink");
    GstRef<GstElement> sink = MakeElement("fakesink");
    if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

}  // namespace

bool MediaPipeline::LinkAudio(GstPad* pad) {
    GstRef<GstElement> convert = MakeElement("audioconvert");
    GstRef<GstElement> resample = MakeElement("audioresample");
    // A real sound sink gives the pipeline its clock (see MakeSkeleton).
    GstRef<GstElement> sink = MakeAudioSink();
    if (!convert || !resample || !sink) return false;
    gst_bin_add_many(GST_BIN(pipeline_.get()), convert.get(), resample.get(), sink.get(), nullptr);
    bool ok = gst_element_link_many(convert.get(), resample.get(), sink.get(), nullptr);
    // Downstream first, so that no element pushes into one not yet started.
    ok = ok && gst_element_sync_state_with_parent(sink.get()) &&
         gst_element_sync_state_with_parent(resample.get()) &&
         gst_element_sync_state_with_parent(convert.get());
    if (!ok) return false;
    GstRef<GstPad> convertSink(gst_element_get_static_pad(convert.get(), "sink"));
    WatchSeams(convertSink.get(), SeamRole::Sound);
    return gst_pad_link(pad, convertSink.get()) == GST_PAD_LINK_OK;
}

void MediaPipeline::LinkToFakeSink(GstPad* pad) {
    if (gst_pad_is_linked(pad)) return;
    GstRef<GstElement> sink = MakeElement("fakesink");
    if (!sink) return;
    // Neither clocked nor part of the preroll: it only keeps the stream from
    // stalling the others.
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), sink.get());
    gst_element_sync_state_with_parent(sink.get());
    LinkPadTo(pad, sink.get());
}

bool MediaPipeline::LinkPadTo(GstPad* pad, GstElement* element) {
    GstRef<GstPad> sink(gst_element_get_static_pad(element, "sink"));
    return sink && gst_pad_link(pad, sink.get()) == GST_PAD_LINK_OK;
}

}  // namespace quartz
