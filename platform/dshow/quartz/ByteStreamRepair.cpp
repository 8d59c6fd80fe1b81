/*
 * Watches the buffers that reach a parser's sink pad and relabels misplaced H.264 end units before
 * the parser reads them. WatchByteStream installs Probe, which checks the pad's caps, scans the
 * buffer read-only and calls RepairEndUnits only when an end unit is present. Nothing is carried
 * from one buffer to the next, so a unit is judged by its own buffer alone.
 */
#include "ByteStreamRepair.h"

#include <gst/gst.h>

#include "GstRef.h"

namespace quartz {

size_t RepairEndUnits(uint8_t* data, size_t size) {
    size_t changed = 0;
    for (size_t at = 0; at + 3 < size; ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
        const size_t header = at + 3;
        const uint8_t type = data[header] & 0x1F;
        if (type != 10 && type != 11) continue;
        const size_t next = header + 1;
        const bool startFollows =
            next == size || (next + 3 <= size && data[next] == 0 && data[next + 1] == 0 &&
                             (data[next + 2] == 1 ||
                              (next + 4 <= size && data[next + 2] == 0 && data[next + 3] == 1)));
        if (startFollows) continue;
        // Only the low five bits hold the type: 0x6A (type 10) becomes 0x60, with the upper three
        // bits and the data's length unchanged.
        data[header] = static_cast<uint8_t>(data[header] & 0xE0);  // type 0, unspecified
        ++changed;
    }
    return changed;
}

namespace {

bool IsByteStream(GstPad* pad) {
    GstRef<GstCaps> caps(gst_pad_get_current_caps(pad));
    if (!caps || gst_caps_get_size(caps.get()) == 0) return false;
    const gchar* format =
        gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "stream-format");
    return format && g_strcmp0(format, "byte-stream") == 0;
}

GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Length-prefixed units (avc, from MP4 and Matroska) are never touched:
    // a length can hold the bytes of a start code.
    if (!buffer || !IsByteStream(pad)) return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    // Most buffers need nothing: a copy only for one that does.
    uint8_t* probe = map.data;
    size_t found = 0;
    // The bound leaves out a header that is the buffer's last byte, which RepairEndUnits would
    // accept as it stands.
    for (size_t at = 0; at + 4 < map.size && !found; ++at)
        if (probe[at] == 0 && probe[at + 1] == 0 && probe[at + 2] == 1 &&
            ((probe[at + 3] & 0x1F) == 10 || (probe[at + 3] & 0x1F) == 11))
            found = 1;
    gst_buffer_unmap(buffer, &map);
    if (!found) return GST_PAD_PROBE_OK;
    // This takes over the old reference and may return a different buffer, so the probe info must
    // get the new pointer before anything below can return.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    RepairEndUnits(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void WatchByteStream(GstElement* parser) {
    GstRef<GstPad> sink(gst_element_get_static_pad(parser, "sink"));
    if (sink) gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, &Probe, nullptr, nullptr);
}

}  // namespace quartz
