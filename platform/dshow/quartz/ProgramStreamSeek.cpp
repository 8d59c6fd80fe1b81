#include "ProgramStreamSeek.h"

#include <gst/gst.h>

namespace quartz {

namespace {

// One source pad's segments. The demuxer counts each segment's running time
// from its own start, so the base it gives the segment of a queued pass
// (a loop's next one) holds what the moved start took off the one before:
// that is taken off again, until a flush starts the running time afresh.
struct PadWatch {
    ProgramStreamSeek* state;
    guint64 taken = 0;  // ns the moved starts took off the segments since the flush

    static void Free(gpointer data) { delete static_cast<PadWatch*>(data); }

    static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<PadWatch*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event) return GST_PAD_PROBE_OK;
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            self->taken = 0;
            return GST_PAD_PROBE_OK;
        }
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        const GstSegment* incoming = nullptr;
        gst_event_parse_segment(event, &incoming);
        if (!incoming || incoming->format != GST_FORMAT_TIME || incoming->rate <= 0 ||
            !GST_CLOCK_TIME_IS_VALID(incoming->start))
            return GST_PAD_PROBE_OK;
        const int64_t wanted = self->state->wantedStartNs.load(std::memory_order_acquire);
        const guint64 ahead = wanted >= 0 && incoming->time < static_cast<guint64>(wanted)
                                  ? static_cast<guint64>(wanted) - incoming->time
                                  : 0;
        if (ahead == 0 && self->taken == 0) return GST_PAD_PROBE_OK;
        GstSegment moved = *incoming;
        moved.base = moved.base > self->taken ? moved.base - self->taken : 0;
        moved.start += ahead;
        moved.time += ahead;
        moved.position = moved.start;
        if (GST_CLOCK_TIME_IS_VALID(moved.stop) && moved.stop < moved.start)
            moved.stop = moved.start;
        self->taken += ahead;
        GstEvent* replacement = gst_event_new_segment(&moved);
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = replacement;
        return GST_PAD_PROBE_OK;
    }
};

void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* watch = new PadWatch{static_cast<ProgramStreamSeek*>(data)};
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &PadWatch::Probe, watch, &PadWatch::Free);
}

}  // namespace

void WatchProgramStreamSeeks(GstElement* demuxer, ProgramStreamSeek* state) {
    state->present.store(true, std::memory_order_release);
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(&PadAdded), state);
}

}  // namespace quartz
