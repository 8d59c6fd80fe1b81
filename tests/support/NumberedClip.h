// Clips whose every frame carries its own number, for tests that must know
// which frames were shown (not only how many): the number is written in
// binary across the picture, kNumberBits columns of kBitWidth pixels, white
// for a 1 and black for a 0 (least significant bit on the left), on every
// row, so that it survives lossy coding and any scaling that keeps columns.
#pragma once

#include <functional>
#include <string>

#include "TestMedia.h"

namespace test_media {

constexpr int kNumberBits = 16;
constexpr int kBitWidth = 10;
constexpr int kNumberedWidth = kNumberBits * kBitWidth;  // 160
constexpr int kNumberedHeight = 120;

enum class NumberedFormat {
    Mp4,       // H.264 in MP4, index at the front: plays from a server with ranges
    MpegTs,    // H.264 in MPEG-TS: read as it comes, as a live server sends it
    Matroska,  // H.264 in Matroska (its index at the end)
};

// The clip of `seconds` at `fps`, key frame every `gop` frames, made once
// per name in the test media directory; empty when ffmpeg could not make it.
// kbps other than 0: a noisy picture coded at that constant bit rate (a clip
// as heavy as real video, its numbers still readable).
std::string NumberedClip(const std::string& name, NumberedFormat format, int seconds, int fps = 30,
                         int gop = 15, int kbps = 0);

// The number a picture carries, read through pixel(x, y) (top row 0) in a
// picture of width x height; -1 when a column is neither white nor black
// (a picture that did not come whole: grey garbage, a partly decoded frame).
int FrameNumberOf(const std::function<Rgb(int x, int y)>& pixel, int width, int height);

}  // namespace test_media
