#include "ContinuityRepair.h"

#include <gst/gst.h>

#include "GstRef.h"

namespace quartz {
namespace {

constexpr size_t kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr unsigned kNullPid = 0x1FFF;

}  // namespace

size_t RepairContinuity(ContinuityState* state, uint8_t* data, size_t size, uint64_t offset) {
    if (state->mode == 0 || size == 0) return 0;
    if (state->mode < 0) {
        // Three packets in step from the file's start: 188-byte packets.
        if (offset != 0 || size < 3 * kPacket) return 0;
        state->mode = data[0] == kSync && data[kPacket] == kSync && data[2 * kPacket] == kSync;
        if (!state->mode) return 0;
    }
    if (offset != state->nextOffset)
        for (int16_t& last : state->last) last = 0;
    state->nextOffset = offset + size;
    size_t changed = 0;
    // The first whole packet header in this read.
    size_t at = (kPacket - offset % kPacket) % kPacket;
    for (; at + 4 <= size; at += kPacket) {
        if (data[at] != kSync) continue;  // a damaged header: the demuxer skips the packet
        const unsigned pid = ((data[at + 1] & 0x1Fu) << 8) | data[at + 2];
        const uint8_t flags = data[at + 3];
        if (pid == kNullPid || !(flags & 0x10)) continue;  // no payload: the counter stays
        int16_t& last = state->last[pid];
        const uint8_t counter = flags & 0x0F;
        if (last != 0) {
            const uint8_t expected = static_cast<uint8_t>(last) & 0x0F;
            if (counter != expected) {
                data[at + 3] = static_cast<uint8_t>((flags & 0xF0) | expected);
                ++changed;
            }
            last = static_cast<int16_t>(((expected + 1) & 0x0F) | 0x100);
        } else {
            last = static_cast<int16_t>(((counter + 1) & 0x0F) | 0x100);
        }
    }
    // A header cut by the end of the read: its stream's count is not known.
    if (at < size) {
        for (int16_t& last : state->last) last = 0;
    }
    return changed;
}

namespace {

struct Watch {
    ContinuityState state;
    std::atomic<bool>* damaged = nullptr;
};

GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    if (!GST_BUFFER_OFFSET_IS_VALID(buffer)) {
        watch->state.mode = 0;  // read as it comes: nothing to follow by
        return GST_PAD_PROBE_REMOVE;
    }
    // A file's reads are the demuxer's own (writable as they come).
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    const size_t changed =
        RepairContinuity(&watch->state, map.data, map.size, GST_BUFFER_OFFSET(buffer));
    gst_buffer_unmap(buffer, &map);
    if (changed) watch->damaged->store(true, std::memory_order_release);
    return watch->state.mode == 0 ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
}

}  // namespace

void WatchContinuity(GstElement* demuxer, std::atomic<bool>* damaged) {
    GstRef<GstPad> sink(gst_element_get_static_pad(demuxer, "sink"));
    if (!sink) return;
    auto* watch = new Watch;
    watch->damaged = damaged;
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, &Probe, watch,
                      [](gpointer p) { delete static_cast<Watch*>(p); });
}

}  // namespace quartz
