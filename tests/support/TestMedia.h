// Media files for the tests, made with ffmpeg the first time a test asks for
// them, into the build tree (MT_TEST_MEDIA_DIR). Several test processes may
// ask at once: each file is written under a temporary name and renamed into
// place.
//
// Every video clip is 3 s at 25 frames/s. Its top half changes colour each
// second (kTopColours[0], [1], [2]); its bottom half is kBottomColour
// throughout, so a frame shows both when it was taken and which way up it
// arrived.
#pragma once

#include <string>

namespace test_media {

struct Rgb {
    int r, g, b;
};

// The top colours are saturated: a wrong matrix (BT.601 / BT.709) moves them
// by well over kColourTolerance. The bottom is a light grey: a wrong range
// (limited / full) moves it by well over kColourTolerance.
constexpr Rgb kTopColours[3] = {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}};
constexpr Rgb kBottomColour = {225, 225, 225};
constexpr int kColourTolerance = 8;
constexpr double kClipSeconds = 3.0;

enum class Clip {
    Mp4H264Aac,     // index at the front (faststart), 320x240
    Mp4IndexAtEnd,  // ffmpeg's default layout: the index after the data
    WebmVp8Vorbis,
    WebmVp9Opus,
    MkvH264Vorbis,    // Matroska
    AviMjpegNoAudio,  // full-range JPEG pictures, no sound
    WebmOdd321x241,   // an odd size: rows need padding, chroma rounds up
    Mp4Bt709,         // tagged and encoded BT.709, limited range
    MkvFullRange709,  // BT.709, full range (Matroska keeps the range; MP4's colr box loses it)
    Mp4TenBit,        // 10-bit H.264: a format libyuv lacks, converted by videoconvert
    WebmSizeChange,   // VP8: 1 s at 320x240, then 2 s at 160x120, in one stream
    AudioOnlyM4a,     // sound, no video
    TextNamedMp4,     // a text file with a media name
    TruncatedMp4,     // the first part of Mp4IndexAtEnd: no index at all
    ZeroBytesMp4,
    AviBgr24,         // uncompressed bottom-up BGR24 in AVI, no sound
    Mp4H264Aac1080p,  // as Mp4H264Aac at 1920x1080
};

// The clip named as in the enumeration ("Mp4H264Aac"); false for no such name.
bool ClipFromName(const std::string& name, Clip* clip);
const char* NameOf(Clip clip);

struct ClipInfo {
    const char* fileName;
    int width;  // 0 for files without video
    int height;
    bool hasAudio;
};

const ClipInfo& InfoOf(Clip clip);

// The clip's path, made on first use. Empty when it cannot be made (the
// reason goes to stderr).
std::string PathOf(Clip clip);

// The directory the clips are made in.
std::string MediaDirectory();

// Whether a colour is within kColourTolerance of the expected one, per
// channel.
bool Near(Rgb actual, Rgb expected, int tolerance = kColourTolerance);
std::string ToString(Rgb c);

}  // namespace test_media
