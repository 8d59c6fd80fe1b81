/*
 * Turns a clip identifier into a file on disk, generating it with ffmpeg or by writing bytes
 * directly when it is not there yet. PathOf drives the work: it takes the file name from a table,
 * returns an existing file at once, and otherwise has Make write a temporary file that it then
 * renames. Make joins input and filter strings into one command line for RunFfmpeg, or hands
 * literal bytes to WriteBytes. Making the truncated clip calls PathOf again for its source, so the
 * lock there has to be recursive. The two tables are indexed by the numeric value of Clip and must
 * follow its order.
 */
#include "TestMedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#ifndef MT_TEST_MEDIA_DIR
#error "MT_TEST_MEDIA_DIR must name the directory for generated media"
#endif

namespace test_media {
namespace {

// Row i describes the Clip whose value is i, so a new clip goes in the same position here, in
// kNames and in the enumeration. The size is the one a reader meets first: vp8_size_change.webm is
// listed as 320x240 although its second piece is 160x120.
const ClipInfo kInfos[] = {
    {"h264_aac.mp4", 320, 240, true},
    {"h264_aac_index_at_end.mp4", 320, 240, true},
    {"vp8_vorbis.webm", 320, 240, true},
    {"vp9_opus.webm", 320, 240, true},
    {"h264_vorbis.mkv", 320, 240, true},
    {"mjpeg.avi", 320, 240, false},
    {"vp9_321x241.webm", 321, 241, false},
    {"h264_bt709.mp4", 320, 240, false},
    {"h264_full_range_709.mkv", 320, 240, false},
    {"h264_10bit.mp4", 320, 240, false},
    {"vp8_size_change.webm", 320, 240, false},
    {"audio_only.m4a", 0, 0, true},
    {"text.mp4", 0, 0, false},
    {"truncated.mp4", 0, 0, false},
    {"zero_bytes.mp4", 0, 0, false},
    {"bgr24.avi", 320, 240, false},
    {"h264_aac_1080p.mp4", 1920, 1080, true},
};

// Same order as Clip: NameOf indexes it by value, and ClipFromName casts the index found back to a
// Clip.
const char* const kNames[] = {
    "Mp4H264Aac",      "Mp4IndexAtEnd",   "WebmVp8Vorbis", "WebmVp9Opus",     "MkvH264Vorbis",
    "AviMjpegNoAudio", "WebmOdd321x241",  "Mp4Bt709",      "MkvFullRange709", "Mp4TenBit",
    "WebmSizeChange",  "AudioOnlyM4a",    "TextNamedMp4",  "TruncatedMp4",    "ZeroBytesMp4",
    "AviBgr24",        "Mp4H264Aac1080p",
};
// Compares only the lengths of the two tables; two swapped entries still compile.
static_assert(sizeof kNames / sizeof kNames[0] == sizeof kInfos / sizeof kInfos[0],
              "one name per clip");

// Gives ffmpeg's 0xRRGGBB colour form: {200, 40, 40} becomes 0xC82828. Channels are expected in
// 0..255, two digits each.
std::string Hex(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// ffmpeg inputs and filters for the test picture of width x height: the top
// half's colour changes each second, the bottom half stays.
std::string PictureArgs(int width, int height) {
    // ffmpeg's colour source rounds odd sizes to even ones: keep both halves
    // even (an odd picture is cut from an even one afterwards).
    const int top = (height / 2 + 1) & ~1;
    // Even as long as height is: 240 splits into 120 and 120, 242 into 122 and 120.
    const int bottom = height - top;
    std::string args;
    // The order of inputs is a contract with PictureFilter: the top colours are inputs 0 to 2 and
    // the bottom is input 3. Whatever a caller appends next is input 4, which is why the sound is
    // mapped with "-map 4".
    for (const Rgb& c : kTopColours)
        args += " -f lavfi -i color=c=" + Hex(c) + ":s=" + std::to_string(width) + "x" +
                std::to_string(top) + ":r=25:d=1";
    // Lasts 3 s to match the three one-second tops once they are joined.
    args += " -f lavfi -i color=c=" + Hex(kBottomColour) + ":s=" + std::to_string(width) + "x" +
            std::to_string(bottom) + ":r=25:d=3";
    return args;
}

// The tail is glued straight onto vstack, so it must be empty or start with a comma:
// ",format=yuv420p" gives "vstack,format=yuv420p[v]". An explicit -map turns off ffmpeg's
// automatic stream choice, so a clip with sound must map that too.
std::string PictureFilter(const std::string& tail) {
    return " -filter_complex \"[0][1][2]concat=n=3:v=1:a=0[top];[top][3]vstack" + tail +
           "[v]\" -map \"[v]\"";
}

constexpr const char* kSineInput = " -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000";

// The output path comes last, so the codec and format options at the end of args apply to it. With
// -y a leftover file is overwritten, and with -nostdin ffmpeg never waits for input.
bool RunFfmpeg(const std::string& args, const std::string& out) {
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y" + args + " \"" + out +
                            "\" > \"" + out + ".log\" 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "test media: failed: %s\n", cmd.c_str());
        std::ifstream log(out + ".log");
        std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        return false;
    }
    // Only a success deletes the log; after a failure it stays beside the output.
    std::remove((out + ".log").c_str());
    return true;
}

// Empty bytes still create the file, because opening it with trunc is enough; ZeroBytesMp4 depends
// on this.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool Make(Clip clip, const std::string& out) {
    const std::string picture = PictureArgs(320, 240);
    // At 25 frames/s, -g 25 puts key frames at most one second apart.
    const std::string h264 = " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p";
    switch (clip) {
        case Clip::Mp4H264Aac:
            return RunFfmpeg(picture + kSineInput + PictureFilter(",format=yuv420p") + " -map 4" +
                                 h264 + " -c:a aac -movflags +faststart -f mp4",
                             out);
        // Without +faststart the MP4 index is written after the data; TruncatedMp4 relies on that
        // layout.
        case Clip::Mp4IndexAtEnd:
            return RunFfmpeg(picture + kSineInput + PictureFilter(",format=yuv420p") + " -map 4" +
                                 h264 + " -c:a aac -f mp4",
                             out);
        case Clip::WebmVp8Vorbis:
            return RunFfmpeg(picture + kSineInput + PictureFilter(",format=yuv420p") + " -map 4" +
                                 " -c:v libvpx -b:v 1M -g 25 -c:a libvorbis -f webm",
                             out);
        case Clip::WebmVp9Opus:
            return RunFfmpeg(picture + kSineInput + PictureFilter(",format=yuv420p") + " -map 4" +
                                 " -c:v libvpx-vp9 -b:v 1M -g 25 -deadline realtime -cpu-used 8"
                                 " -c:a libopus -f webm",
                             out);
        case Clip::MkvH264Vorbis:
            return RunFfmpeg(picture + kSineInput + PictureFilter(",format=yuv420p") + " -map 4" +
                                 h264 + " -c:a libvorbis -f matroska",
                             out);
        case Clip::AviMjpegNoAudio:
            return RunFfmpeg(picture + PictureFilter(",format=rgb24,format=yuvj420p") +
                                 " -c:v mjpeg -q:v 2 -f avi",
                             out);
        case Clip::WebmOdd321x241:
            // Made even and cut to the odd size in RGB: ffmpeg rounds sizes of
            // subsampled pictures to even numbers.
            return RunFfmpeg(
                PictureArgs(322, 242) +
                    PictureFilter(",format=rgb24,crop=321:241:0:0,format=yuv420p") +
                    " -c:v libvpx-vp9 -b:v 1M -g 25 -deadline realtime -cpu-used 8 -f webm",
                out);
        // The scale filter converts the pixels with the BT.709 matrix, while the -color options
        // describe them in the stream. Both must name the same matrix and range, or a decoder
        // would convert back to wrong colours.
        case Clip::Mp4Bt709:
            return RunFfmpeg(
                picture +
                    PictureFilter(",format=rgb24,scale=out_color_matrix=bt709:out_range=tv,"
                                  "format=yuv420p") +
                    h264 +
                    " -colorspace bt709 -color_primaries bt709 -color_trc bt709"
                    " -color_range tv -movflags +faststart -f mp4",
                out);
        case Clip::MkvFullRange709:
            return RunFfmpeg(
                picture +
                    PictureFilter(",format=rgb24,scale=out_color_matrix=bt709:out_range=pc,"
                                  "format=yuv420p") +
                    h264 +
                    " -colorspace bt709 -color_primaries bt709 -color_trc bt709"
                    " -color_range pc -f matroska",
                out);
        case Clip::Mp4TenBit:
            return RunFfmpeg(picture + PictureFilter(",format=yuv420p10le") +
                                 " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p10le"
                                 " -movflags +faststart -f mp4",
                             out);
        case Clip::WebmSizeChange: {
            // Two pieces of different sizes joined without re-encoding: the
            // decoder changes its output size in the middle of the stream.
            const std::string first = out + ".1.webm";
            const std::string second = out + ".2.webm";
            const std::string list = out + ".txt";
            // The chain stops at the first failure. The concat reader needs -safe 0 because it
            // otherwise refuses names that start with a period, as the temporary ones do.
            const bool made =
                RunFfmpeg(" -f lavfi -i color=c=" + Hex(kTopColours[0]) +
                              ":s=320x240:r=25:d=1 -c:v libvpx -b:v 1M -g 25 -f webm",
                          first) &&
                RunFfmpeg(" -f lavfi -i color=c=" + Hex(kTopColours[1]) +
                              ":s=160x120:r=25:d=2 -c:v libvpx -b:v 1M -g 25 -f webm",
                          second) &&
                WriteBytes(list, "file '" + first + "'\nfile '" + second + "'\n") &&
                RunFfmpeg(" -f concat -safe 0 -i \"" + list + "\" -c copy -f webm", out);
            // Runs after a failure too; removing a piece that was never made does no harm.
            std::remove(first.c_str());
            std::remove(second.c_str());
            std::remove(list.c_str());
            return made;
        }
        case Clip::AudioOnlyM4a:
            return RunFfmpeg(std::string(kSineInput) + " -c:a aac -f mp4", out);
        case Clip::TextNamedMp4:
            return WriteBytes(out, "This is a text file, not a movie.\n");
        // Enters PathOf again on the thread that already holds its lock.
        case Clip::TruncatedMp4: {
            const std::string whole = PathOf(Clip::Mp4IndexAtEnd);
            std::ifstream in(whole, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Also covers a source that could not be made: its path is empty, nothing opens and
            // nothing is read.
            if (bytes.empty()) return false;
            // Keeps the first two fifths, 40000 bytes of 100000, which drops the index at the end.
            return WriteBytes(out, bytes.substr(0, bytes.size() * 2 / 5));
        }
        case Clip::ZeroBytesMp4:
            return WriteBytes(out, "");
        case Clip::AviBgr24:
            // AVI keeps uncompressed RGB bottom-up, as DIBs are.
            return RunFfmpeg(
                picture + PictureFilter(",format=bgr24") + " -c:v rawvideo -pix_fmt bgr24 -f avi",
                out);
        case Clip::Mp4H264Aac1080p:
            // HD pictures are BT.709 by convention; said so in the stream too,
            // so that no decoder has to guess.
            return RunFfmpeg(PictureArgs(1920, 1080) + kSineInput +
                                 PictureFilter(",format=rgb24,scale=out_color_matrix=bt709:"
                                               "out_range=tv,format=yuv420p") +
                                 " -map 4" + h264 +
                                 " -colorspace bt709 -color_primaries bt709 -color_trc bt709"
                                 " -color_range tv -c:a aac -movflags +faststart -f mp4",
                             out);
    }
    return false;
}

}  // namespace

// The value is not range-checked, so it must be a real enumerator. The reference points into a
// static table and stays valid.
const ClipInfo& InfoOf(Clip clip) { return kInfos[static_cast<int>(clip)]; }

const char* NameOf(Clip clip) { return kNames[static_cast<int>(clip)]; }

// Matches the exact spelling, case included, and leaves *clip untouched when it returns false.
bool ClipFromName(const std::string& name, Clip* clip) {
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (name == kNames[i]) {
            *clip = static_cast<Clip>(i);
            return true;
        }
    }
    return false;
}

std::string MediaDirectory() { return MT_TEST_MEDIA_DIR; }

std::string PathOf(Clip clip) {
    // Recursive: a truncated clip is cut from another clip made here.
    static std::recursive_mutex mutex;
    // Held while ffmpeg runs, so threads asking for any clip wait. It also keeps two threads from
    // sharing a temporary name, which differs only by process and clip.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::string dir = MediaDirectory();
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + InfoOf(clip).fileName;
    struct stat st;
    // Existence is the only test, so after a change to a recipe in Make the old file must be
    // deleted before the new one is made.
    if (::stat(path.c_str(), &st) == 0) return path;
    // Another process may be making the same file: each writes its own and
    // the rename makes one of them the file, whole.
    const std::string temp =
        dir + "/.tmp." + std::to_string(::getpid()) + "." + InfoOf(clip).fileName;
    // A failure leaves nothing under the final name, so the next call tries again.
    if (!Make(clip, temp)) {
        std::remove(temp.c_str());
        return {};
    }
    // The temporary file is in the same directory, so the rename stays on one file system and
    // replaces a copy another process finished first.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return {};
    }
    return path;
}

// The bound is inclusive: with a tolerance of 8, an expected 200 accepts 192 to 208. One channel
// outside it fails the colour.
bool Near(Rgb a, Rgb e, int tolerance) {
    return std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance &&
           std::abs(a.b - e.b) <= tolerance;
}

std::string ToString(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

}  // namespace test_media
