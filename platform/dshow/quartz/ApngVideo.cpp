/*
 * Turns a whole animated PNG into raw RGBA video inside a GStreamer pipeline. The sink pad gathers
 * the bytes; at end of stream ParseApng indexes the frames as offsets into them, and a task on the
 * source pad starts. Each pass of that task rebuilds one frame as a still PNG, decodes it with
 * libpng, blends it onto a canvas kept from frame to frame and pushes a copy. Because a frame
 * builds on those before it, a seek starts again at frame 0. ApngState and its lock tie the pads'
 * threads, seeks and state changes together.
 */
#include "ApngVideo.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <mutex>

#include "GstRef.h"

namespace quartz {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The largest canvas taken: each side, and the whole (RGBA, 256 MB).
constexpr uint32_t kMaxSide = 16384;
// The side limit alone would let through 16384 x 16384, which is 1 GB of RGBA. This one stops at
// 2^26 pixels, for example 16384 x 4096.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
// The most frames taken from one file, and the most bytes read of it.
constexpr size_t kMaxFrames = 100000;
constexpr size_t kMaxFileBytes = size_t{512} << 20;
// A delay of 0 is shown for this long, as common players do.
constexpr int64_t kMinDelayNs = 10'000'000;

// Each byte is widened before the shift, since a first byte of 0x80 or more would overflow a
// signed int. The bytes 00 00 01 2C give 300.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// Chunk types in the file have no terminator, so exactly four bytes are compared.
bool Is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Chunks before the image data that every frame's picture needs, or that
// libpng reads for its colour handling.
bool IsSharedChunk(const uint8_t* type) {
    for (const char* name : {"PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT"})
        if (Is(type, name)) return true;
    return false;
}

// A denominator of 0 counts as 100, as the APNG format has it: 3/0 lasts 30 ms. The division
// truncates, so 1/30 is 33,333,333 ns. The smallest delay other than 0, 1/65535, still gives more
// than 0, so the minimum applies to a numerator of 0 alone.
int64_t DelayNs(uint16_t num, uint16_t den) {
    const int64_t d = den == 0 ? 100 : den;
    const int64_t ns = int64_t{num} * 1'000'000'000 / d;
    return ns > 0 ? ns : kMinDelayNs;
}

}  // namespace

// Walks the chunk headers and stops at the first acTL, IDAT or IEND. The data may be just the
// start of a file: a chunk that runs past the end gives false, whereas for acTL its header is
// enough.
bool LooksLikeApng(const uint8_t* data, size_t size) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
    size_t at = 8;
    // The two length checks below keep at from passing size, so this unsigned subtraction cannot
    // wrap. After the signature and a 13-byte IHDR, at is 8 + 12 + 13 = 33.
    while (size - at >= 8) {
        const uint32_t length = Be32(data + at);
        const uint8_t* type = data + at + 4;
        if (Is(type, "acTL")) return true;
        if (Is(type, "IDAT") || Is(type, "IEND") || length > size - at - 8) return false;
        if (size - at - 8 - length < 4) return false;
        at += 12 + size_t{length};
    }
    return false;
}

// Fills out with offsets and lengths into file, not copies, so the same unchanged bytes must go to
// ComposeApngFrame later. Damage after the first complete frames only shortens the animation; the
// result is false when no frame with a picture remains.
bool ParseApng(const std::vector<uint8_t>& file, ApngAnimation* out) {
    *out = ApngAnimation{};
    const uint8_t* d = file.data();
    const size_t size = file.size();
    // 33 bytes are the signature (8) and the whole IHDR chunk (12 + 13), which has to come first.
    if (size < 33 || std::memcmp(d, kSignature, 8) != 0 || Be32(d + 8) != 13 || !Is(d + 12, "IHDR"))
        return false;
    out->width = Be32(d + 16);
    out->height = Be32(d + 20);
    // Bit depth, colour type, compression, filter and interlace hold for every frame, so
    // RebuildFrame puts them into each new IHDR.
    std::memcpy(out->ihdrTail, d + 24, 5);
    if (out->width == 0 || out->height == 0 || out->width > kMaxSide || out->height > kMaxSide ||
        uint64_t{out->width} * out->height > kMaxPixels)
        return false;
    uint32_t declared = 0;
    // fcTL and fdAT chunks share one running number. A file may go fcTL 0, IDAT, fcTL 1, fdAT 2,
    // fdAT 3; a gap or a swap ends the parse there.
    uint32_t sequence = 0;
    bool seenData = false;       // an IDAT came
    bool firstFromIdat = false;  // the first frame's picture is the IDAT image
    size_t at = 33;
    while (size - at >= 12) {
        const uint32_t length = Be32(d + at);
        const uint8_t* type = d + at + 4;
        const size_t body = at + 8;
        // The chunk, its data and its CRC must all be there.
        if (length > 0x7fffffffu || length > size - at - 12) {
            break;  // damage: the frames before it stay
        }
        if (Is(type, "IEND")) break;
        if (Is(type, "acTL")) {
            // declared doubles as the sign that an acTL came, which is why a count of 0 is refused
            // below. A second acTL, or one after image data, rejects the whole file.
            if (length < 8 || seenData || declared) return false;
            declared = Be32(d + body);
            if (declared == 0) return false;
        } else if (Is(type, "fcTL")) {
            if (!declared || length < 26 || Be32(d + body) != sequence) {
                break;  // damage: the frames before it stay
            }
            ++sequence;
            // A frame with no picture before the next frame's control is damage.
            if (!out->frames.empty() && out->frames.back().data.empty()) {
                break;  // damage: the frames before it stay
            }
            // Frames beyond the declared count are ignored, while fewer than declared are
            // accepted.
            if (out->frames.size() >= declared || out->frames.size() >= kMaxFrames) break;
            ApngFrame f;
            // Skips the sequence number. The fields after it take 22 bytes, which with those 4
            // make the 26 checked above.
            const uint8_t* p = d + body + 4;
            f.width = Be32(p);
            f.height = Be32(p + 4);
            f.x = Be32(p + 8);
            f.y = Be32(p + 12);
            f.durationNs = DelayNs(Be16(p + 16), Be16(p + 18));
            f.dispose = p[20];
            f.blend = p[21];
            // The offsets are tested first and then subtracted, because x + width could wrap at 32
            // bits. On a canvas 100 wide, x 60 leaves 40, so a width of 50 is refused.
            if (f.width == 0 || f.height == 0 || f.x > out->width || f.y > out->height ||
                f.width > out->width - f.x || f.height > out->height - f.y || f.dispose > 2 ||
                f.blend > 1) {
                break;  // damage: the frames before it stay
            }
            // This can only be the first frame: a second control before the IDAT finds the first
            // one without a picture and breaks off above.
            if (!seenData) firstFromIdat = true;
            // Frames follow each other without gaps. Delays of 100, 0 and 50 ms give starts of 0,
            // 100 and 110 ms and a total of 160 ms.
            f.startNs = out->durationNs;
            out->durationNs += f.durationNs;
            out->frames.push_back(std::move(f));
        } else if (Is(type, "IDAT")) {
            // Image data with no acTL before it means an ordinary still PNG, which is not taken
            // here.
            if (!declared) return false;
            seenData = true;
            // The IDAT image is the first frame when a frame control came
            // before it; otherwise it is no part of the animation.
            if (firstFromIdat && out->frames.size() == 1)
                out->frames[0].data.emplace_back(body, length);
        } else if (Is(type, "fdAT")) {
            // A first frame that uses the IDAT image takes no fdAT, so one that comes before the
            // second fcTL counts as damage.
            if (length < 4 || Be32(d + body) != sequence || out->frames.empty() ||
                (firstFromIdat && out->frames.size() == 1)) {
                break;  // damage: the frames before it stay
            }
            ++sequence;
            // The first 4 bytes are the sequence number. What remains is plain IDAT content, and a
            // frame may be spread over several such pieces.
            out->frames.back().data.emplace_back(body + 4, length - 4);
        } else if (!seenData && IsSharedChunk(type)) {
            // The range covers the whole chunk with its length, type and CRC, so RebuildFrame can
            // copy it as it is.
            out->shared.emplace_back(at, size_t{12} + length);
        }
        at += 12 + size_t{length};
    }
    // A frame whose picture never came ends the animation before it.
    if (!out->frames.empty() && out->frames.back().data.empty()) {
        // The delay was added when the frame control was read, so it has to come off again with
        // the frame.
        out->durationNs -= out->frames.back().durationNs;
        out->frames.pop_back();
    }
    return !out->frames.empty();
}

namespace {

// libpng reads the rebuilt picture from memory.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// libpng's read callback. png_error does not return: it goes through PngFail and jumps back into
// ReadRows, so the copy is not reached when bytes are short. at stays within size, which keeps the
// subtraction from wrapping.
void ReadFromMemory(png_structp png, png_bytep to, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) png_error(png, "truncated frame");
    std::memcpy(to, reader->data + reader->at, length);
    reader->at += length;
}

// data may be null when length is 0, which RebuildFrame uses for IEND and for the bare IDAT
// header.
void AppendChunk(std::vector<uint8_t>* png, const char* type, const uint8_t* data, size_t length) {
    const size_t at = png->size();
    // The 12 bytes are length, type and CRC. resize fills them with zeros, and the last four stay
    // that way.
    png->resize(at + 12 + length);
    PutBe32(png->data() + at, static_cast<uint32_t>(length));
    std::memcpy(png->data() + at + 4, type, 4);
    if (length) std::memcpy(png->data() + at + 8, data, length);
    // The CRC is left 0: the reader is told not to check it.
}

// The frame's picture as a PNG of its own: IHDR with the frame's size, the
// shared chunks, and the frame's image data as one IDAT.
std::vector<uint8_t> RebuildFrame(const std::vector<uint8_t>& file, const ApngAnimation& anim,
                                  const ApngFrame& f) {
    std::vector<uint8_t> png(kSignature, kSignature + 8);
    uint8_t ihdr[13];
    PutBe32(ihdr, f.width);
    PutBe32(ihdr + 4, f.height);
    std::memcpy(ihdr + 8, anim.ihdrTail, 5);
    AppendChunk(&png, "IHDR", ihdr, sizeof ihdr);
    for (const auto& [at, length] : anim.shared)
        png.insert(png.end(), &file[at], &file[at] + length);
    size_t total = 0;
    for (const auto& piece : f.data) total += piece.second;
    const size_t idat = png.size();
    // Appends an empty IDAT and cuts its CRC off again, which leaves the 8-byte header. The pieces
    // go behind it, then 4 bytes for the CRC, and the length is set last. Pieces of 1000 and 500
    // bytes make one IDAT of length 1500 that takes 1512 bytes.
    AppendChunk(&png, "IDAT", nullptr, 0);
    png.resize(idat + 8);
    for (const auto& [at, length] : f.data) png.insert(png.end(), &file[at], &file[at] + length);
    png.resize(png.size() + 4);
    PutBe32(png.data() + idat, static_cast<uint32_t>(total));
    AppendChunk(&png, "IEND", nullptr, 0);
    return png;
}

// An error handler must not return to libpng. The jump lands at the setjmp in ReadRows.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}

// libpng's part of DecodeRgba: libpng leaves by a jump on an error, so this
// function holds nothing but plain values that the jump may pass over (no
// C++ object lives across setjmp).
bool ReadRows(png_structp png, png_infop info, MemoryReader* reader, png_bytep* rows,
              uint32_t width, uint32_t height) {
    // volatile, because the value of an ordinary local changed after setjmp is undefined once
    // longjmp has come back.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, reader, ReadFromMemory);
        // RebuildFrame leaves the CRCs of its own chunks at 0; with the default setting libpng
        // would refuse the picture.
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_benign_errors(png, 0);
        png_read_info(png, info);
        // The row buffers were sized from the caller's width and height, so a picture of another
        // size must not be read into them.
        if (png_get_image_width(png, info) == width && png_get_image_height(png, info) == height) {
            // These steps bring each PNG colour type to 8-bit RGBA: palette, low-depth grey and
            // tRNS are expanded, 16-bit samples cut to 8, grey made RGB, and an opaque alpha added
            // where the picture has none.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // A last check that the transformed row fits the width * 4 bytes reserved for it,
            // before libpng writes through the row pointers.
            if (png_get_rowbytes(png, info) == size_t{width} * 4) {
                png_read_image(png, rows);
                ok = true;
            }
        }
    }
    return ok;
}

// Decodes a rebuilt frame into RGBA rows of width*4 bytes.
bool DecodeRgba(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                std::vector<uint8_t>* rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryReader reader{data.data(), data.size(), 0};
    rgba->assign(size_t{width} * height * 4, 0);
    std::vector<png_bytep> rows(height);
    // The row pointers lead into rgba, which must not be resized until libpng is done.
    for (uint32_t y = 0; y < height; ++y) rows[y] = rgba->data() + size_t{y} * width * 4;
    const bool ok = ReadRows(png, info, &reader, rows.data(), width, height);
    // Reached after success and after a jump alike, since ReadRows catches the jump and returns
    // false. That is why the structures are freed here and not there.
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// Makes the frame's rectangle fully transparent black. ParseApng has made sure that it lies within
// the canvas, and nothing is checked here.
void ClearRegion(std::vector<uint8_t>* canvas, uint32_t stride, const ApngFrame& f) {
    for (uint32_t y = 0; y < f.height; ++y)
        std::memset(canvas->data() + (size_t{f.y + y} * stride + f.x) * 4, 0, size_t{f.width} * 4);
}

}  // namespace

// Frames must be composed in order from index 0, which resets the canvas. The disposal a frame
// asks for is carried out when the next one is composed, because until then the canvas has to show
// that frame. False means an index past the end or a picture that does not decode.
bool ComposeApngFrame(const std::vector<uint8_t>& file, const ApngAnimation& anim, size_t index,
                      ApngCanvas* canvas) {
    if (index >= anim.frames.size()) return false;
    const size_t stride = anim.width;
    const size_t bytes = stride * anim.height * 4;
    if (index == 0 || canvas->pixels.size() != bytes) {
        canvas->pixels.assign(bytes, 0);
        canvas->pendingDispose = -1;
    } else if (canvas->pendingDispose >= 0) {
        // The previous frame's rectangle is needed because its disposal clears that area alone,
        // not the whole canvas.
        const ApngFrame& last = anim.frames[canvas->last];
        // PREVIOUS after the first frame, or with nothing saved, clears.
        if (canvas->pendingDispose == 1 || (canvas->pendingDispose == 2 && canvas->saved.empty()))
            ClearRegion(&canvas->pixels, anim.width, last);
        else if (canvas->pendingDispose == 2)
            canvas->pixels = canvas->saved;
    }
    const ApngFrame& f = anim.frames[index];
    std::vector<uint8_t> picture;
    if (!DecodeRgba(RebuildFrame(file, anim, f), f.width, f.height, &picture)) return false;
    // A frame with disposal 2 has to be undone later, so the canvas is kept as it was before
    // drawing. This comes after the disposal above, so the copy does not contain the frame before.
    if (f.dispose == 2 && index > 0)
        canvas->saved = canvas->pixels;
    else
        canvas->saved.clear();
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* to = canvas->pixels.data() + ((f.y + y) * stride + f.x) * 4;
        const uint8_t* from = picture.data() + size_t{y} * f.width * 4;
        // Blend 0 replaces the pixels along with their alpha, so transparent parts of the frame
        // make holes in the canvas.
        if (f.blend == 0) {
            std::memcpy(to, from, size_t{f.width} * 4);
            continue;
        }
        for (uint32_t x = 0; x < f.width; ++x, to += 4, from += 4) {
            const unsigned sa = from[3];
            if (sa == 255) {
                std::memcpy(to, from, 4);
            } else if (sa != 0) {
                // Source over destination with alpha not multiplied in. For sa 128 over an opaque
                // pixel, da is 127 and a is 255; colour 200 over 100 gives (200 * 128 + 100 * 127
                // + 127) / 255 = 150. Since sa is at least 1 here, a cannot be 0.
                const unsigned da = to[3] * (255 - sa) / 255;
                const unsigned a = sa + da;
                for (int c = 0; c < 3; ++c)
                    to[c] = static_cast<uint8_t>((from[c] * sa + to[c] * da + a / 2) / a);
                to[3] = static_cast<uint8_t>(a);
            }
        }
    }
    // The first frame's PREVIOUS is BACKGROUND.
    canvas->pendingDispose = (f.dispose == 2 && index == 0) ? 1 : f.dispose;
    canvas->last = index;
    return true;
}

namespace {

// The element: the sink gathers the file; at its end the source pad's task
// composites and pushes the frames, and answers seeks from what it holds.
struct ApngState {
    std::mutex lock;
    std::vector<uint8_t> file;  // the sink's thread until complete, then read-only
    bool complete = false;
    ApngAnimation anim;
    // The task's, and the seek handler's with the task paused (under lock).
    GstSegment segment;
    // Starts true because a segment event has to go downstream before the first buffer.
    bool segmentPending = true;
    size_t next = 0;
    ApngCanvas canvas;
    bool pendingSeek = false;  // a non-flushing seek waits for the segment's end
    GstSegment queued;
    uint32_t seqnum = 0;
    // Lets FinishSegment tell an animation that has ended from one in which no frame could be
    // decoded.
    bool pushedAny = false;
    bool taskActive = false;  // the task runs (or is about to) and will see pendingSeek
};

struct ApngVideo {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type.
    GstElement parent;
    GstPad* sink;
    GstPad* src;
    // GObject allocates the instance as raw memory and runs no C++ constructors, so the members
    // that need them live in an object that ApngVideoInit creates and Finalize deletes.
    ApngState* state;
};
struct ApngVideoClass {
    GstElementClass parent_class;
};
#define MT_APNG_VIDEO(obj) (reinterpret_cast<ApngVideo*>(obj))

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/apng; image/png"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw, format=(string)RGBA"));

GstElementClass* parentClass = nullptr;

// The end of the segment: a segment seek's end is told, and a queued
// non-flushing seek then follows on; any other end is the stream's. When
// nothing follows, the task pauses (decided under the lock, so that a seek
// that comes meanwhile starts it again). Task thread only.
void FinishSegment(ApngVideo* self, int64_t endNs) {
    ApngState& s = *self->state;
    GstSegment done;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // A copy is taken so that messages and events go out without the lock. A receiver may
        // answer with a seek or a query on this thread, and those handlers take the same lock,
        // which is not recursive.
        done = s.segment;
    }
    if (done.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const gint64 stop = GST_CLOCK_TIME_IS_VALID(done.stop) ? done.stop : endNs;
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_segment_done(
                                                        GST_OBJECT(self), GST_FORMAT_TIME, stop));
        gst_pad_push_event(self->src, gst_event_new_segment_done(GST_FORMAT_TIME, stop));
    }
    bool pushedAny;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // HandleSeek makes its choice by taskActive under the same lock. A seek is therefore
        // either found here or sees the task as ended and starts it itself.
        if (s.pendingSeek) {
            s.pendingSeek = false;
            s.segment = s.queued;
            s.segmentPending = true;
            s.next = 0;
            return;
        }
        s.taskActive = false;
        // From the task itself this does not wait.
        gst_pad_pause_task(self->src);
        pushedAny = s.pushedAny;
    }
    // A segment seek ends with the segment-done message and event instead of EOS, so the
    // application can seek again and play on without a break.
    if (done.flags & GST_SEGMENT_FLAG_SEGMENT) return;
    if (!pushedAny)
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("no frame of the animated PNG decodes"),
                          (nullptr));
    gst_pad_push_event(self->src, gst_event_new_eos());
}

// Handles one frame per call; GStreamer calls it again until the task is paused. Passes that only
// composite return early and push nothing.
void Loop(gpointer data) {
    auto* self = MT_APNG_VIDEO(data);
    ApngState& s = *self->state;
    GstSegment segment;
    size_t index;
    bool newSegment;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        segment = s.segment;
        index = s.next;
        newSegment = s.segmentPending;
        s.segmentPending = false;
    }
    if (newSegment) gst_pad_push_event(self->src, gst_event_new_segment(&segment));
    const ApngAnimation& anim = s.anim;
    // A frame that starts exactly at the segment's stop is already outside it. With stop at 200 ms
    // and frames of 100 ms, frames 0 and 1 are shown and frame 2 ends the segment.
    const bool past = index >= anim.frames.size() ||
                      (GST_CLOCK_TIME_IS_VALID(segment.stop) &&
                       anim.frames[index].startNs >= static_cast<int64_t>(segment.stop));
    // A frame that does not decode ends the segment just as the stop does, at that frame's start
    // time.
    if (past || !ComposeApngFrame(s.file, anim, index, &s.canvas)) {
        const int64_t end =
            index < anim.frames.size() ? anim.frames[index].startNs : anim.durationNs;
        FinishSegment(self, end);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.next = index + 1;
    }
    // With start at 250 ms and frames of 100 ms, frames 0 and 1 are drawn on the canvas and
    // dropped, and frame 2 is the first one pushed. The last frame is pushed even if it ends
    // before the start, so a seek past the end still shows a picture.
    const ApngFrame& f = anim.frames[index];
    // Frames that end before the segment's start are composited, not shown.
    if (f.startNs + f.durationNs <= static_cast<int64_t>(segment.start) &&
        index + 1 < anim.frames.size())
        return;
    // The pixels are copied because the next pass draws on the canvas while elements downstream
    // may still hold this buffer.
    GstBuffer* out = gst_buffer_new_memdup(s.canvas.pixels.data(), s.canvas.pixels.size());
    GST_BUFFER_PTS(out) = static_cast<GstClockTime>(f.startNs);
    GST_BUFFER_DURATION(out) = static_cast<GstClockTime>(f.durationNs);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.pushedAny = true;
    }
    const GstFlowReturn flow = gst_pad_push(self->src, out);
    if (flow != GST_FLOW_OK) {
        if (flow == GST_FLOW_EOS)
            gst_pad_push_event(self->src, gst_event_new_eos());
        else if (flow != GST_FLOW_FLUSHING)
            GST_ELEMENT_FLOW_ERROR(self, flow);
        // The flag and the pause change under one lock, so a seek does not see the task as active
        // when it is about to stop.
        std::lock_guard<std::mutex> lock(s.lock);
        s.taskActive = false;
        gst_pad_pause_task(self->src);
    }
}

void StartFrames(ApngVideo* self) {
    ApngState& s = *self->state;
    // A framerate of 0/1 stands for a variable rate in GStreamer, which suits frames that each
    // have their own delay.
    GstRef<GstCaps> caps(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT,
                            static_cast<gint>(s.anim.width), "height", G_TYPE_INT,
                            static_cast<gint>(s.anim.height), "framerate", GST_TYPE_FRACTION, 0, 1,
                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    gst_pad_push_event(self->src, gst_event_new_caps(caps.get()));
    std::lock_guard<std::mutex> lock(s.lock);
    // Set before the task starts, so that a seek arriving at once is queued for it.
    s.taskActive = true;
    gst_pad_start_task(self->src, Loop, self, nullptr);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    ApngVideo* self = MT_APNG_VIDEO(parent);
    ApngState& s = *self->state;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS:
        case GST_EVENT_SEGMENT:
            // The element gives its own caps and segments.
            gst_event_unref(event);
            return TRUE;
        // The upstream EOS is not passed on: it means that the file is whole, not that the video
        // is over. FinishSegment sends the element's own EOS after the frames.
        case GST_EVENT_EOS: {
            gst_event_unref(event);
            bool ok;
            {
                std::lock_guard<std::mutex> lock(s.lock);
                if (s.complete) return TRUE;
                // Parsed under the lock because seeks and queries on other threads look at
                // complete and then at anim. Once complete is set, Chain adds nothing more, so the
                // offsets in anim stay valid.
                ok = ParseApng(s.file, &s.anim);
                s.complete = ok;
            }
            if (!ok) {
                GST_ELEMENT_ERROR(self, STREAM, DECODE, ("not a readable animated PNG"), (nullptr));
                return FALSE;
            }
            StartFrames(self);
            return TRUE;
        }
        case GST_EVENT_FLUSH_START:
        case GST_EVENT_FLUSH_STOP:
            // Upstream has nothing to flush here once the file is whole.
            gst_event_unref(event);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

// Only gathers bytes; nothing is decoded before EOS. The chain function owns the buffer and
// releases it on success and on error.
GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    ApngVideo* self = MT_APNG_VIDEO(parent);
    ApngState& s = *self->state;
    GstMapInfo map;
    GstFlowReturn flow = GST_FLOW_OK;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.complete) {
            // Written as a subtraction so that the sum cannot overflow. file never grows past the
            // limit, so the difference does not wrap either.
            if (map.size > kMaxFileBytes - s.file.size()) {
                flow = GST_FLOW_ERROR;
            } else {
                s.file.insert(s.file.end(), map.data, map.data + map.size);
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    // Posted after the lock is released, since the message may run a handler on this thread.
    if (flow != GST_FLOW_OK)
        GST_ELEMENT_ERROR(self, STREAM, TOO_LAZY, ("animated PNG too large"), (nullptr));
    return flow;
}

gboolean HandleSeek(ApngVideo* self, GstEvent* event) {
    ApngState& s = *self->state;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    // Frames can only be composited forwards, so reverse playback is refused, as are formats other
    // than time.
    if (format != GST_FORMAT_TIME || rate <= 0) return FALSE;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.complete) {
            // Before the frames: they start where the seek says.
            gst_segment_do_seek(&s.segment, rate, format, flags, startType, start, stopType, stop,
                                nullptr);
            s.segment.base = 0;
            s.segmentPending = true;
            return TRUE;
        }
    }
    const uint32_t seqnum = gst_event_get_seqnum(event);
    // The order matters. Flush-start makes a blocked push return, pausing keeps Loop from being
    // called again, and the stream lock then waits for a pass still under way. Only after that may
    // the segment and the frame index change under the task.
    if (flags & GST_SEEK_FLAG_FLUSH) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        gst_pad_push_event(self->src, flushStart);
        gst_pad_pause_task(self->src);
        GST_PAD_STREAM_LOCK(self->src);
        {
            std::lock_guard<std::mutex> lock(s.lock);
            gst_segment_do_seek(&s.segment, rate, format, flags, startType, start, stopType, stop,
                                nullptr);
            s.segment.base = 0;
            s.segment.position = s.segment.start;
            s.segmentPending = true;
            // A flushing seek overrides a queued one, which would otherwise still follow at the
            // end of the new segment.
            s.pendingSeek = false;
            s.next = 0;
            s.taskActive = true;
        }
        // TRUE resets the running time downstream, which matches the base of 0 set above.
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        gst_pad_push_event(self->src, flushStop);
        gst_pad_start_task(self->src, Loop, self, nullptr);
        GST_PAD_STREAM_UNLOCK(self->src);
        return TRUE;
    }
    // Not flushing: the next segment follows the current one's end, in
    // running time; if the task has ended already it starts again.
    std::lock_guard<std::mutex> lock(s.lock);
    GstSegment next = s.segment;
    const int64_t end = GST_CLOCK_TIME_IS_VALID(s.segment.stop)
                            ? static_cast<int64_t>(s.segment.stop)
                            : s.anim.durationNs;
    // The new segment has to begin in running time where the current one ends. A 2 s animation
    // from 0 at rate 1 gives a base of 2 s, at rate 2 a base of 1 s. A stop beyond the last frame
    // counts only up to the duration.
    next.base = gst_segment_to_running_time(&s.segment, GST_FORMAT_TIME,
                                            static_cast<guint64>(std::min(end, s.anim.durationNs)));
    // gst_segment_do_seek works out a base of its own, so the one for the segment's end is kept
    // aside and put back.
    const guint64 base = next.base;
    gst_segment_do_seek(&next, rate, format, flags, startType, start, stopType, stop, nullptr);
    next.base = base;
    // A running task plays its segment out and FinishSegment then takes up the queued one. A
    // further seek in the meantime replaces it, as there is room for one.
    if (s.taskActive) {
        s.queued = next;
        s.pendingSeek = true;
    } else {
        s.segment = next;
        s.segmentPending = true;
        s.next = 0;
        s.taskActive = true;
        gst_pad_start_task(self->src, Loop, self, nullptr);
    }
    return TRUE;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    ApngVideo* self = MT_APNG_VIDEO(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean ok = HandleSeek(self, event);
        gst_event_unref(event);
        return ok;
    }
    // Answered here and not sent on: upstream delivers file bytes and has no frames whose timing
    // it could adjust.
    if (GST_EVENT_TYPE(event) == GST_EVENT_QOS || GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ||
        GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        gst_event_unref(event);
        return TRUE;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    ApngState& s = *MT_APNG_VIDEO(parent)->state;
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            std::lock_guard<std::mutex> lock(s.lock);
            // The total is the sum of the delays and so is known only once the file has been
            // parsed.
            if (format != GST_FORMAT_TIME || !s.complete) return FALSE;
            gst_query_set_duration(query, GST_FORMAT_TIME, s.anim.durationNs);
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(s.lock);
            if (format != GST_FORMAT_TIME) return FALSE;
            // Seeking is reported as possible even while the file is loading, because HandleSeek
            // then stores the segment for the first frame. The end is -1, unknown, until then.
            gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0,
                                  s.complete ? s.anim.durationNs : -1);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    ApngVideo* self = MT_APNG_VIDEO(element);
    // The parent class goes first, as on the way down to READY it deactivates the pads and so
    // stops the data flow.
    const GstStateChangeReturn result = parentClass->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        // Waits for the task to end. This has to come before the lock, which Loop needs to finish,
        // and before the clearing, since Loop reads file, anim and canvas without the lock.
        gst_pad_stop_task(self->src);
        ApngState& s = *self->state;
        std::lock_guard<std::mutex> lock(s.lock);
        s.file.clear();
        s.complete = false;
        s.anim = ApngAnimation{};
        gst_segment_init(&s.segment, GST_FORMAT_TIME);
        s.segmentPending = true;
        s.next = 0;
        s.canvas = ApngCanvas{};
        s.pendingSeek = false;
        s.pushedAny = false;
        s.taskActive = false;
    }
    return result;
}

// Stops the task when the source pad is deactivated, so that Loop does not run on an inactive pad.
// Activation starts nothing: StartFrames does that once the file is parsed.
gboolean SrcActivateMode(GstPad* pad, GstObject*, GstPadMode mode, gboolean active) {
    if (mode == GST_PAD_MODE_PUSH && !active) return gst_pad_stop_task(pad);
    return TRUE;
}

void Finalize(GObject* object) {
    delete MT_APNG_VIDEO(object)->state;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void ApngVideoClassInit(gpointer klass, gpointer) {
    // Kept for ChangeState and Finalize, which have to pass their calls on to the parent class.
    parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    auto* element = GST_ELEMENT_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    element->change_state = ChangeState;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Animated PNG", "Codec/Decoder/Video",
                                          "Animated PNG frames as raw video", "MediaTexture");
}

void ApngVideoInit(GTypeInstance* instance, gpointer) {
    ApngVideo* self = MT_APNG_VIDEO(instance);
    // Created before the pads get their functions, all of which apart from SrcActivateMode use it.
    self->state = new ApngState;
    gst_segment_init(&self->state->segment, GST_FORMAT_TIME);
    self->sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_event_function(self->sink, SinkEvent);
    gst_pad_set_chain_function(self->sink, Chain);
    self->src = gst_pad_new_from_static_template(&srcTemplate, "src");
    // The source pad then reports just the caps that StartFrames sets, as size and format come
    // from the file and are not open to negotiation.
    gst_pad_use_fixed_caps(self->src);
    gst_pad_set_event_function(self->src, SrcEvent);
    gst_pad_set_query_function(self->src, SrcQuery);
    gst_pad_set_activatemode_function(self->src, SrcActivateMode);
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
}

GType ApngVideoType() {
    // A type name can be registered once in a process; the static local makes later calls return
    // the same type.
    static GType type = g_type_register_static_simple(
        GST_TYPE_ELEMENT, "MtApngVideo", sizeof(ApngVideoClass), ApngVideoClassInit,
        sizeof(ApngVideo), ApngVideoInit, static_cast<GTypeFlags>(0));
    return type;
}

// Ahead of GStreamer's PNG type finder: an acTL before the image data
// makes the file an animation. The chunks before IDAT are small; a few
// kilobytes hold them unless a large profile or text comes first.
void FindApng(GstTypeFind* find, gpointer) {
    constexpr guint kMost = 1u << 20;
    // Every stream comes here first: anything but a PNG goes on at once.
    const guint8* head = gst_type_find_peek(find, 0, 8);
    if (!head || std::memcmp(head, kSignature, 8) != 0) return;
    const guint64 length = gst_type_find_get_length(find);
    // A length of 0 means that it is unknown. A shorter file is asked for at its own size, because
    // a peek past the end yields nothing.
    guint size = length > 0 && length < kMost ? static_cast<guint>(length) : kMost;
    const guint8* data = nullptr;
    while (size >= 8 && !(data = gst_type_find_peek(find, 0, size))) size /= 4;
    // data is null if the loop ran out. It tries 1048576, 262144, 65536 and so on down to 16
    // bytes, and a shorter piece may end before the acTL, in which case nothing is suggested.
    if (data && LooksLikeApng(data, size))
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, kApngCaps);
}

}  // namespace

// Makes the same test as FindApng without a pipeline. It reads at most the first 1 MB, so an acTL
// behind more than that is not found, and a file that cannot be opened counts as no animation.
bool FileIsApng(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> head(1u << 20);
    const size_t got = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    return LooksLikeApng(head.data(), got);
}

void RegisterApngVideoElement() {
    static std::once_flag once;
    // Makes repeated calls from several threads harmless: one registers and the others wait until
    // it is done.
    std::call_once(once, [] {
        GstRef<GstCaps> caps(gst_caps_from_string(kApngCaps));
        gst_type_find_register(nullptr, "mtapng", GST_RANK_PRIMARY + 20, FindApng, "apng,png",
                               caps.get(), nullptr, nullptr);
        gst_element_register(nullptr, kApngVideoElement, GST_RANK_MARGINAL, ApngVideoType());
    });
}

}  // namespace quartz
