/*
 * Provides a GStreamer element that turns chunks of 16-bit uncompressed AVI video into RGB15
 * frames. When caps arrive, SinkEvent discards them and lets Configure ask upstream for the file's
 * URI, read the start of that file and find the first video stream's format. The layout is stored
 * in the element, and new caps go downstream. Chain relies on that layout, so it refuses buffers
 * until a caps event has succeeded, and then passes a frame on as it is or copies it with its rows
 * reversed.
 */
#include "DibVideo.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "GstRef.h"

namespace quartz {
namespace {

// The format of the first video stream of an AVI file: its
// BITMAPINFOHEADER and its rate.
struct DibFormat {
    int width = 0;
    int height = 0;  // positive: rows bottom-up, as a DIB is
    int bitCount = 0;
    uint32_t compression = 0;
    // rate divided by scale is the frames per second: 30000 and 1001 give 29.97. A zero in either
    // means the rate is unknown.
    uint32_t rate = 0;
    uint32_t scale = 0;
};

uint32_t Le32(const uint8_t* p) {
    // Built byte by byte, so it works at any alignment and on any byte order; widening before the
    // shift keeps the top byte out of a sign bit.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Walks the chunks of data[from, to); the header list's stream lists hold
// "strh" (whose type is "vids" for video) then "strf".
bool FindVideoFormat(const std::vector<uint8_t>& data, size_t from, size_t to, DibFormat* format,
                     bool* inVideo, int depth) {
    size_t at = from;
    while (to - at >= 8 && depth < 4) {
        const uint32_t size = Le32(&data[at + 4]);
        if (size > to - at - 8) return false;
        const uint8_t* id = &data[at];
        const uint8_t* body = &data[at + 8];
        // A list's four-byte type follows its size, so its children start 12 bytes in. A list
        // without a video format does not end the search: the walk goes on with its neighbours.
        if (std::memcmp(id, "LIST", 4) == 0 && size >= 4) {
            if (FindVideoFormat(data, at + 12, at + 8 + size, format, inVideo, depth + 1))
                return true;
        } else if (std::memcmp(id, "strh", 4) == 0 && size >= 28) {
            *inVideo = std::memcmp(body, "vids", 4) == 0;
            // The flag outlives this chunk, for the "strf" that follows. An audio stream's "strh"
            // clears it, so that stream's "strf" is passed over.
            if (*inVideo) {
                format->scale = Le32(body + 20);
                format->rate = Le32(body + 24);
            }
        } else if (std::memcmp(id, "strf", 4) == 0 && *inVideo && size >= 40) {
            format->width = static_cast<int32_t>(Le32(body + 4));
            // The sign has to survive the cast, as a negative height marks rows stored top-down.
            format->height = static_cast<int32_t>(Le32(body + 8));
            format->bitCount = Le16(body + 14);
            format->compression = Le32(body + 16);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

bool ReadDibFormat(const char* path, DibFormat* format) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // The header list comes first and is small; 64 KB holds it.
    std::vector<uint8_t> data(64 * 1024);
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    // The smallest header is 12 bytes: "RIFF", a size that is not checked, and "AVI "; the chunks
    // start right after it.
    if (got < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "AVI ", 4) != 0)
        return false;
    data.resize(got);
    bool inVideo = false;
    // A truncated list ends the walk where the bytes read end.
    return FindVideoFormat(data, 12, got, format, &inVideo, 0);
}

struct DibVideo {
    // Must stay first: GObject treats a pointer to the instance as a pointer to its parent type.
    GstElement parent;
    GstPad* sink;
    GstPad* src;
    // This and the fields below are set on a caps event and read in Chain. Caps events are
    // serialised with the buffers, so no lock is needed.
    bool configured;
    bool bottomUp;
    int rowBytes;
    int height;
};
struct DibVideoClass {
    GstElementClass parent_class;
};

GType DibVideoType();
#define MT_DIB_VIDEO(obj) (reinterpret_cast<DibVideo*>(obj))

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-avi-unknown, fourcc=(int)0"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw, format=(string)RGB15"));

// The stream's format from the file upstream names; the caps to give.
GstCaps* Configure(DibVideo* self) {
    GstRef<GstQuery> query(gst_query_new_uri());
    if (!gst_pad_peer_query(self->sink, query.get())) return nullptr;
    gchar* uri = nullptr;
    gst_query_parse_uri(query.get(), &uri);
    // Gives null for anything but a file: URI, so a network source ends in the "unsupported"
    // error.
    GstRef<gchar> path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
    g_free(uri);
    DibFormat f;
    if (!path || !ReadDibFormat(path.get(), &f)) return nullptr;
    const int height = f.height < 0 ? -f.height : f.height;
    // The limits keep a row within 32768 bytes and a frame within 512 MB.
    if (f.compression != 0 || f.bitCount != 16 || f.width <= 0 || f.width > 16384 || height <= 0 ||
        height > 16384)
        return nullptr;
    self->bottomUp = f.height > 0;
    // DIB rows are padded to four bytes: a width of 5 takes 10 bytes, rounded up to 12.
    // GStreamer's default stride for RGB15 is the same, so the padding can stay in the frames.
    self->rowBytes = (f.width * 2 + 3) & ~3;
    self->height = height;
    // 0/1 is GStreamer's way of saying that the frame rate is variable or unknown.
    const gint rateNum = f.rate && f.scale ? static_cast<gint>(f.rate) : 0;
    const gint rateDen = f.rate && f.scale ? static_cast<gint>(f.scale) : 1;
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB15", "width", G_TYPE_INT,
                               f.width, "height", G_TYPE_INT, height, "framerate",
                               GST_TYPE_FRACTION, rateNum, rateDen, nullptr);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    DibVideo* self = MT_DIB_VIDEO(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        // The incoming caps name the unknown type and must not reach the source pad; they are
        // replaced by those from Configure.
        gst_event_unref(event);
        GstRef<GstCaps> caps(Configure(self));
        // Also cleared when later caps fail, so that Chain does not go on with an outdated layout.
        self->configured = static_cast<bool>(caps);
        if (!caps) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("unsupported uncompressed AVI video"),
                              (nullptr));
            return FALSE;
        }
        return gst_pad_push_event(self->src, gst_event_new_caps(caps.get()));
    }
    return gst_pad_event_default(pad, parent, event);
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    DibVideo* self = MT_DIB_VIDEO(parent);
    // Chain owns the buffer: each path out either unrefs it or pushes it, which hands it over.
    if (!self->configured) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const size_t frame = static_cast<size_t>(self->rowBytes) * self->height;
    if (gst_buffer_get_size(buffer) < frame) {
        // A short chunk (a damaged file) is no picture.
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    // Rows already top-down go on without a copy.
    if (!self->bottomUp) return gst_pad_push(self->src, buffer);
    GstBuffer* out = gst_buffer_new_allocate(nullptr, frame, nullptr);
    GstMapInfo in, to;
    if (!out || !gst_buffer_map(buffer, &in, GST_MAP_READ)) {
        if (out) gst_buffer_unref(out);
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    gst_buffer_map(out, &to, GST_MAP_WRITE);
    // Output row 0 comes from the last input row: with 240 rows of 640 bytes, from byte 152960.
    // Bytes beyond the frame's size are left out.
    for (int row = 0; row < self->height; ++row)
        std::memcpy(to.data + static_cast<size_t>(row) * self->rowBytes,
                    in.data + static_cast<size_t>(self->height - 1 - row) * self->rowBytes,
                    self->rowBytes);
    gst_buffer_unmap(out, &to);
    gst_buffer_unmap(buffer, &in);
    // Carries over time stamps and flags but not the pixels, and has to run before the source
    // buffer is released.
    gst_buffer_copy_into(out, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
    gst_buffer_unref(buffer);
    return gst_pad_push(self->src, out);
}

void DibVideoClassInit(gpointer klass, gpointer) {
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "DIB video", "Codec/Decoder/Video",
                                          "Uncompressed 16-bit AVI video as raw video",
                                          "MediaTexture");
}

void DibVideoInit(GTypeInstance* instance, gpointer) {
    DibVideo* self = MT_DIB_VIDEO(instance);
    self->sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_event_function(self->sink, SinkEvent);
    gst_pad_set_chain_function(self->sink, Chain);
    self->src = gst_pad_new_from_static_template(&srcTemplate, "src");
    // Makes the pad answer caps queries with what was set on it, since the element cannot convert
    // to another format.
    gst_pad_use_fixed_caps(self->src);
    // The element takes ownership of the pads, so the plain pointers in the struct stay valid as
    // long as it lives.
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
    self->configured = false;
}

GType DibVideoType() {
    // The static runs this once, even with several threads; GObject refuses a second type of the
    // same name.
    static GType type = g_type_register_static_simple(
        GST_TYPE_ELEMENT, "MtDibVideo", sizeof(DibVideoClass), DibVideoClassInit, sizeof(DibVideo),
        DibVideoInit, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

void RegisterDibVideoElement() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Marginal is the lowest rank that decodebin still considers for automatic use.
        gst_element_register(nullptr, kDibVideoElement, GST_RANK_MARGINAL, DibVideoType());
    });
}

}  // namespace quartz
