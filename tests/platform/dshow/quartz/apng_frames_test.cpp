// The animated PNG reader on its own: every frame it composites against
// ffmpeg's decode of the same file, on files ffmpeg makes and on one built
// here from ffmpeg-made pictures with every dispose and blend operation, and
// damaged headers, which must be refused or cut short, never read past.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ApngVideo.h"
#include "TestMedia.h"

using quartz::ApngAnimation;
using quartz::ApngCanvas;

namespace {

// Compares the animated PNG reader with ffmpeg, frame by frame, and then feeds it damaged input.
// Make runs ffmpeg to produce files in a scratch directory; ReadPng and BuildApng take such still
// pictures apart and reassemble them as one animation whose frames vary in placement, delay,
// dispose and blend. HandMade builds that file once, and the decode, timing, damage and detection
// tests share it. ExpectMatchesFfmpeg parses a file, composes its frames in order on one canvas
// and measures each against ffmpeg's raw output. The damage cases patch a copy at chunk offsets
// found by FindChunk and count how many frames still compose.
std::string Dir() {
    // The static initialiser creates the directory on the first call; later calls return the
    // stored path.
    static const std::string dir = [] {
        std::string d = test_media::MediaDirectory() + "/apng";
        std::system(("mkdir -p \"" + d + "\"").c_str());
        return d;
    }();
    return dir;
}

// Reads a file, or the output of a shell command when isCommand is set. Failure to open gives an
// empty vector, and a command's exit status is not looked at, so callers notice trouble by the
// size or content of the result.
std::vector<uint8_t> ReadAll(const std::string& command, bool isCommand) {
    std::vector<uint8_t> out;
    FILE* f = isCommand ? popen(command.c_str(), "r") : std::fopen(command.c_str(), "rb");
    if (!f) return out;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + got);
    if (isCommand)
        pclose(f);
    else
        std::fclose(f);
    return out;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // This leaves only WriteAll; the caller carries on, and a missing file shows up when it is
    // read.
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string Make(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = Dir() + "/" + name;
    // The arguments reach the shell as they are, so filter graphs need their own quotes; -y
    // replaces the file left by an earlier run.
    const std::string cmd = "ffmpeg -v error -y " + ffmpegArgs + " \"" + path + "\"";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    return path;
}

// ffmpeg's frames of the file, RGBA.
std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string& path, size_t frameBytes) {
    const std::vector<uint8_t> all = ReadAll(
        "ffmpeg -v error -i \"" + path + "\" -fps_mode passthrough -f rawvideo -pix_fmt rgba -",
        true);
    std::vector<std::vector<uint8_t>> frames;
    // A trailing partial frame is dropped, and a frame size of zero ends the loop at once instead
    // of repeating forever. The subtraction can't wrap, since at never passes the end.
    for (size_t at = 0; frameBytes && all.size() - at >= frameBytes; at += frameBytes)
        frames.emplace_back(all.begin() + at, all.begin() + at + frameBytes);
    return frames;
}

// The mean difference per channel of the colours (alpha left out: ffmpeg's
// rgb24 decode, the picture shown, has none).
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Unequal or empty pictures return a value far above the tolerance, so they fail the
    // comparison instead of counting as equal.
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int{a[i]} - int{b[i]});
    // Three of every four bytes were summed: a 64x48 picture has 12288 bytes and 9216 colour
    // values.
    return sum / (a.size() / 4 * 3);
}

void ExpectMatchesFfmpeg(const std::string& path, size_t expectedFrames) {
    const std::vector<uint8_t> file = ReadAll(path, false);
    ApngAnimation anim;
    ASSERT_TRUE(quartz::ParseApng(file, &anim)) << path;
    const auto oracle = FfmpegFrames(path, size_t{anim.width} * anim.height * 4);
    // ffmpeg's own count is checked first, so a failed or short decode on its side can't pass for
    // agreement.
    ASSERT_EQ(expectedFrames, oracle.size()) << path;
    ASSERT_EQ(oracle.size(), anim.frames.size()) << path;
    // One canvas serves the whole loop because a frame may cover only part of the picture and
    // build on what earlier frames left; composing out of order would give other pixels.
    ApngCanvas canvas;
    for (size_t i = 0; i < anim.frames.size(); ++i) {
        ASSERT_TRUE(quartz::ComposeApngFrame(file, anim, i, &canvas)) << path << " frame " << i;
        EXPECT_LE(MeanDifference(canvas.pixels, oracle[i]), 0.5) << path << " frame " << i;
    }
}

// The CRC-32 that PNG chunks carry, computed bit by bit without a table.
uint32_t Crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The unsigned negation turns the low bit into a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}
// PNG stores integers with the high byte first: 0x01020304 is appended as 1, 2, 3, 4.
void Be32(std::vector<uint8_t>* v, uint32_t x) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                              static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
    v->insert(v->end(), bytes, bytes + 4);
}
void Chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& body) {
    Be32(png, static_cast<uint32_t>(body.size()));
    // Taken after the length is written, because the CRC covers the type and body but not the
    // length.
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), body.begin(), body.end());
    Be32(png, Crc(png->data() + start, png->size() - start));
}

// The IHDR body and the concatenated IDAT data of an ffmpeg-made PNG.
struct Picture {
    std::vector<uint8_t> ihdr, data;
};
Picture ReadPng(const std::string& path) {
    const std::vector<uint8_t> d = ReadAll(path, false);
    Picture p;
    // Starts after the 8-byte signature. The 12 bytes required are the length, type and CRC that
    // surround even an empty body.
    for (size_t at = 8; at + 12 <= d.size();) {
        const uint32_t n =
            (uint32_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
        // Comparing with what remains, rather than adding n to at, keeps a huge length from
        // wrapping; the loop condition has already made the subtraction valid.
        if (n > d.size() - at - 12) break;
        const uint8_t* body = &d[at + 8];
        if (std::memcmp(&d[at + 4], "IHDR", 4) == 0) p.ihdr.assign(body, body + n);
        // The image data may be split over several IDAT chunks that form one compressed stream, so
        // they are joined in order.
        if (std::memcmp(&d[at + 4], "IDAT", 4) == 0) p.data.insert(p.data.end(), body, body + n);
        at += 12 + n;
    }
    return p;
}

// The frame's size comes from the picture itself. The delay is num/den seconds; dispose is 0 for
// NONE, 1 for BACKGROUND and 2 for PREVIOUS, and blend is 0 for SOURCE and 1 for OVER.
struct HandFrame {
    std::string picture;
    uint32_t x, y;
    uint16_t num, den;
    uint8_t dispose, blend;
};

// An animation of ffmpeg-made RGBA pictures, the first the canvas.
std::vector<uint8_t> BuildApng(const std::vector<HandFrame>& frames) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const Picture first = ReadPng(frames[0].picture);
    // An IHDR body is 13 bytes, so any other size means the picture couldn't be read; the empty
    // result then makes the tests that use it fail.
    if (first.ihdr.size() != 13) return {};
    // This one header describes the pixel format of all the frames, so the pictures must share it;
    // HandMade asks for rgba each time.
    Chunk(&png, "IHDR", first.ihdr);
    std::vector<uint8_t> actl;
    Be32(&actl, static_cast<uint32_t>(frames.size()));
    // Zero plays means the animation repeats without end.
    Be32(&actl, 0);
    Chunk(&png, "acTL", actl);
    // fcTL and fdAT chunks share one sequence, while IDAT has no number. Frame 0 uses 0, frame 1
    // uses 1 and 2, and the fifth frame ends with 7 and 8.
    uint32_t seq = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Picture p = ReadPng(frames[i].picture);
        if (p.ihdr.size() != 13) return {};
        std::vector<uint8_t> fctl;
        Be32(&fctl, seq++);
        fctl.insert(fctl.end(), p.ihdr.begin(), p.ihdr.begin() + 8);  // width, height
        Be32(&fctl, frames[i].x);
        Be32(&fctl, frames[i].y);
        // These six bytes complete the 26-byte body and put dispose at offset 24, which the damage
        // test relies on.
        const uint8_t tail[6] = {static_cast<uint8_t>(frames[i].num >> 8),
                                 static_cast<uint8_t>(frames[i].num),
                                 static_cast<uint8_t>(frames[i].den >> 8),
                                 static_cast<uint8_t>(frames[i].den),
                                 frames[i].dispose,
                                 frames[i].blend};
        fctl.insert(fctl.end(), tail, tail + 6);
        Chunk(&png, "fcTL", fctl);
        // The first frame's data goes in a plain IDAT; later frames use fdAT, which is the same
        // data behind a sequence number.
        if (i == 0) {
            Chunk(&png, "IDAT", p.data);
        } else {
            std::vector<uint8_t> fdat;
            Be32(&fdat, seq++);
            fdat.insert(fdat.end(), p.data.begin(), p.data.end());
            Chunk(&png, "fdAT", fdat);
        }
    }
    Chunk(&png, "IEND", {});
    return png;
}

std::string HandMade() {
    static const std::string path = [] {
        const std::string bg =
            Make("bg.png", "-f lavfi -i testsrc2=s=64x48 -frames:v 1 -pix_fmt rgba");
        const std::string a = Make("a.png",
                                   "-f lavfi -i testsrc2=s=16x16 -frames:v 1 -vf "
                                   "format=rgba,colorchannelmixer=aa=0.5 -pix_fmt rgba");
        const std::string b = Make(
            "b.png", "-f lavfi -i color=c=red@0.3:s=20x10,format=rgba -frames:v 1 -pix_fmt rgba");
        // The canvas is 64x48, a is 16x16 and b is 20x10. The last b covers x 44 to 63 and y 38 to
        // 47, overlapping the a before it, so its OVER blend has fresh pixels beneath it.
        const std::vector<HandFrame> frames = {
            {bg, 0, 0, 1, 10, 0, 0},   // NONE, SOURCE
            {a, 8, 8, 1, 10, 2, 1},    // PREVIOUS, OVER
            {b, 30, 20, 0, 0, 1, 1},   // BACKGROUND, OVER; a 0/0 delay
            {a, 40, 30, 3, 0, 0, 0},   // NONE, SOURCE; a 0 denominator
            {b, 44, 38, 1, 10, 0, 1},  // the last, touching the canvas's corner
        };
        const std::string out = Dir() + "/hand.apng";
        WriteAll(out, BuildApng(frames));
        return out;
    }();
    return path;
}

// The expected counts are rate times duration: 10 a second for 2 s, 1 s and 0.5 s.
TEST(ApngFrames, FfmpegMadeAnimationsMatchFfmpegsDecode) {
    ExpectMatchesFfmpeg(
        Make("testsrc.apng", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -plays 0"), 20);
    // Frames that change in part: ffmpeg writes only the rectangle that changed.
    ExpectMatchesFfmpeg(
        Make("part.apng",
             "-filter_complex 'color=c=blue:s=64x48:r=10:d=1[b];testsrc2=s=16x16:r=10:"
             "d=1[f];[b][f]overlay=x=4+t*30:y=10:format=rgb,format=rgba' -plays 0"),
        10);
    // A palette and its transparency, shared by every frame.
    ExpectMatchesFfmpeg(
        Make("pal.apng",
             "-f lavfi -i testsrc2=size=32x24:rate=10:duration=0.5 -vf "
             "'split[a][b];[a]palettegen[p];[b][p]paletteuse' -pix_fmt pal8 -f apng"),
        5);
}

TEST(ApngFrames, DisposeAndBlendMatchFfmpegsDecode) { ExpectMatchesFfmpeg(HandMade(), 5); }

TEST(ApngFrames, TimesAreTheDelays) {
    const std::vector<uint8_t> file = ReadAll(HandMade(), false);
    ApngAnimation anim;
    ASSERT_TRUE(quartz::ParseApng(file, &anim));
    ASSERT_EQ(5u, anim.frames.size());
    const int64_t ms = 1'000'000;
    const int64_t starts[] = {0, 100 * ms, 200 * ms, 210 * ms, 240 * ms};
    // A zero denominator counts as 100, so 3/0 lasts 30 ms. The 0/0 delay is expected to last 10
    // ms rather than nothing, which moves the fourth frame's start to 210 ms.
    const int64_t durations[] = {100 * ms, 100 * ms, 10 * ms, 30 * ms, 100 * ms};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(starts[i], anim.frames[i].startNs) << i;
        EXPECT_EQ(durations[i], anim.frames[i].durationNs) << i;
    }
    EXPECT_EQ(340 * ms, anim.durationNs);
}

// Offsets of the hand-made file's chunks, for the damage below.
size_t FindChunk(const std::vector<uint8_t>& d, const char* type, int nth = 0) {
    // The offset returned is that of the length field, so the type is at +4 and the body at +8.
    for (size_t at = 8; at + 8 <= d.size();) {
        const uint32_t n =
            (uint32_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
        // nth goes down only on a matching type, because the second operand isn't evaluated
        // otherwise.
        if (std::memcmp(&d[at + 4], type, 4) == 0 && nth-- == 0) return at;
        // Widened before adding, so that a length near the 32-bit limit can't wrap and send the
        // search backwards.
        at += 12 + size_t{n};
    }
    return std::string::npos;
}
void Put32(std::vector<uint8_t>* d, size_t at, uint32_t v) {
    // Overwrites four bytes in place, high byte first. The chunk's CRC is not recomputed.
    for (int i = 0; i < 4; ++i) (*d)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(ApngFrames, DamagedFilesAreRefusedOrCutShort) {
    const std::vector<uint8_t> good = ReadAll(HandMade(), false);
    ASSERT_FALSE(good.empty());
    const size_t ihdr = 8, actl = FindChunk(good, "acTL"), fctl1 = FindChunk(good, "fcTL", 1),
                 fctl2 = FindChunk(good, "fcTL", 2), fdat1 = FindChunk(good, "fdAT", 0),
                 idat = FindChunk(good, "IDAT");
    // This is the furthest of the offsets in the file, so finding it means that the chunks
    // BuildApng writes before it are there too.
    ASSERT_NE(std::string::npos, fctl2);
    struct Case {
        const char* name;
        // The offsets arrive in the order IHDR, acTL, second fcTL, third fcTL, first fdAT, IDAT.
        void (*damage)(std::vector<uint8_t>*, size_t, size_t, size_t, size_t, size_t, size_t);
        size_t frames;  // 0: refused
    };
    const Case cases[] = {
        {"huge canvas",
         [](auto* d, size_t h, size_t, size_t, size_t, size_t, size_t) {
             Put32(d, h + 8, 0x7fffffff);
         },
         0},
        {"zero frames declared",
         [](auto* d, size_t, size_t a, size_t, size_t, size_t, size_t) { Put32(d, a + 8, 0); }, 0},
        {"first IDAT's length past the end",
         [](auto* d, size_t, size_t, size_t, size_t, size_t, size_t i) {
             Put32(d, i, 0xfffffff0u);
         },
         0},
        {"cut inside the header",
         [](auto* d, size_t, size_t, size_t, size_t, size_t, size_t) { d->resize(30); }, 0},
        {"second frame outside the canvas",
         [](auto* d, size_t, size_t, size_t f1, size_t, size_t, size_t) {
             // Offset 12 of the fcTL body is x. The frame is 16 wide, so at 60 it would end at 76
             // on a canvas of 64.
             Put32(d, f1 + 8 + 12, 60);
         },
         1},
        {"second frame's width wraps past the canvas",
         [](auto* d, size_t, size_t, size_t f1, size_t, size_t, size_t) {
             // The frame's x is 8, and 8 + 0xfffffff8 is 0 in 32 bits, so a plain sum would seem
             // to fit the canvas.
             Put32(d, f1 + 8 + 4, 0xfffffff8u);
         },
         1},
        {"an fdAT out of sequence",
         [](auto* d, size_t, size_t, size_t, size_t, size_t fd, size_t) { Put32(d, fd + 8, 77); },
         1},
        {"an fdAT's length past the end",
         [](auto* d, size_t, size_t, size_t, size_t, size_t fd, size_t) {
             Put32(d, fd, 0x7ffffff0u);
         },
         1},
        {"cut inside the third frame's control",
         [](auto* d, size_t, size_t, size_t, size_t f2, size_t, size_t) { d->resize(f2 + 20); }, 2},
        {"a bad dispose",
         [](auto* d, size_t, size_t, size_t, size_t f2, size_t, size_t) { (*d)[f2 + 8 + 24] = 9; },
         2},
        {"second frame's data garbled",
         [](auto* d, size_t, size_t, size_t, size_t, size_t fd, size_t) {
             // Skips the length, type and sequence number, so only the compressed data is spoiled.
             for (size_t i = fd + 12; i < fd + 30; ++i) (*d)[i] = 0x55;
         },
         1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(&file, ihdr, actl, fctl1, fctl2, fdat1, idat);
        ApngAnimation anim;
        const bool parsed = quartz::ParseApng(file, &anim);
        // What decodes: the frames up to the damage.
        size_t decoded = 0;
        ApngCanvas canvas;
        // Stops at the first frame that fails, since later ones build on its canvas. A refused
        // file counts as 0, the same as one whose first frame fails.
        while (parsed && decoded < anim.frames.size() &&
               quartz::ComposeApngFrame(file, anim, decoded, &canvas))
            ++decoded;
        EXPECT_EQ(c.frames, decoded) << c.name;
    }
}

TEST(ApngFrames, OnlyAnAnimationIsTakenForOne) {
    const std::vector<uint8_t> still =
        ReadAll(Make("still.png", "-f lavfi -i testsrc2=s=32x24 -frames:v 1"), false);
    EXPECT_FALSE(quartz::LooksLikeApng(still.data(), still.size()));
    ApngAnimation anim;
    EXPECT_FALSE(quartz::ParseApng(still, &anim));
    const std::vector<uint8_t> anim8 = ReadAll(HandMade(), false);
    EXPECT_TRUE(quartz::LooksLikeApng(anim8.data(), anim8.size()));
    // Its first bytes only: the header and acTL are enough.
    EXPECT_TRUE(quartz::LooksLikeApng(anim8.data(), 60));
    // The signature and IHDR take 33 bytes and acTL ends at 53, so 60 bytes hold it whole while 20
    // stop inside IHDR.
    EXPECT_FALSE(quartz::LooksLikeApng(anim8.data(), 20));
}

}  // namespace
