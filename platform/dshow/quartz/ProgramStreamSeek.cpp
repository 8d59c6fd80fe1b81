/*
 * Makes playback begin at the time a seek asked for, although the demuxer was sent to an earlier
 * one. A signal handler puts an event probe on each source pad as it appears, and the probe reads
 * the wanted time from the shared state whenever a segment passes.
 */
#include "ProgramStreamSeek.h"

#include <gst/gst.h>

namespace quartz {

namespace {

// Program streams loop by draining (MediaPipeline::CanQueueSegments), so
// every segment after a seek of ours follows a flush and starts its running
// time afresh: moving its start moves nothing else.
GstPadProbeReturn SegmentProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<ProgramStreamSeek*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
    const GstSegment* incoming = nullptr;
    gst_event_parse_segment(event, &incoming);
    const int64_t wanted = state->wantedStartNs.load(std::memory_order_acquire);
    if (wanted < 0 || !incoming || incoming->format != GST_FORMAT_TIME || incoming->rate <= 0 ||
        !GST_CLOCK_TIME_IS_VALID(incoming->start) || incoming->time >= static_cast<guint64>(wanted))
        return GST_PAD_PROBE_OK;
    GstSegment moved = *incoming;
    // With 5 s wanted the demuxer is asked for 3.5 s; a segment whose time is 3.5 s gives 1.5 s
    // here. Start and time move together, so stamps still map to the same stream time.
    const guint64 ahead = static_cast<guint64>(wanted) - incoming->time;
    moved.start += ahead;
    moved.time += ahead;
    moved.position = moved.start;
    if (GST_CLOCK_TIME_IS_VALID(moved.stop) && moved.stop < moved.start) moved.stop = moved.start;
    GstEvent* replacement = gst_event_new_segment(&moved);
    gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
    // The replacement takes the old event's place in the probe info, so the old reference is
    // dropped here.
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replacement;
    return GST_PAD_PROBE_OK;
}

void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SegmentProbe, data, nullptr);
}

}  // namespace

void WatchProgramStreamSeeks(GstElement* demuxer, ProgramStreamSeek* state) {
    state->present.store(true, std::memory_order_release);
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(&PadAdded), state);
}

}  // namespace quartz
