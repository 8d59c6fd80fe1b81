// Row conversions of the texture renderer: packed 24-bit pixels (bytes blue,
// green, red) into 32-bit texels (blue, green, red, 255) or 16-bit 1-5-5-5
// texels with opaque alpha.
//
// The 32-bit conversion picks, once per process, the widest variant the
// processor runs (AVX-512, AVX2, SSSE3, or portable code); every variant gives
// the same bytes. None reads or writes outside [src, src + 3 x pixels) and
// [dst, dst + 4 x pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texture_renderer {

// dst: 4 x pixels bytes, any alignment.
void ConvertBgr24ToBgra32(const uint8_t* src, uint8_t* dst, size_t pixels);

// dst: pixels 16-bit texels (little-endian, bit 15 alpha = 1, then 5 bits
// each of red, green, blue, each the top 5 bits of the byte).
void ConvertBgr24ToArgb1555(const uint8_t* src, uint8_t* dst, size_t pixels);

// A whole picture: rows rows of pixels pixels, src rows srcStride bytes
// apart, dst rows dstPitch bytes apart. A destination of kStreamingStoreBytes
// or more (above 1080p) is written past the cache with the AVX2 and AVX-512
// variants: it would not stay in the shared cache anyway, and ordinary stores
// would first read every line in and push the frame buffer out. A 1080p
// texture (8 MB) takes ordinary stores: it stays in the shared cache, where
// the upload that follows reads it, and streaming it measured at less than
// two thirds of the speed.
constexpr size_t kStreamingStoreBytes = size_t{16} << 20;
void ConvertBgr24ToBgra32Rows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstPitch,
                              size_t pixels, size_t rows);

// Copies rows rows of rowBytes bytes into dst, one after the other, taking
// row r from src + r x srcStep (srcStep negative for a bottom-up source).
// A frame of kStreamingCopyBytes or more (above 1080p) is written past the
// cache (as memcpy does with large blocks): it would not stay in a per-core
// cache, and its reader is another thread, later. A 1080p frame (6 MB) still
// takes ordinary stores: when it is warm in the shared cache they are faster,
// and when it is cold they cost only a little more.
constexpr size_t kStreamingCopyBytes = size_t{8} << 20;
void CopyRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, size_t rowBytes, size_t rows);

// Shrinks a 24-bit picture of srcWidth x srcHeight (rows srcStep bytes apart,
// negative for bottom-up) into dstWidth x dstHeight tightly packed rows, each
// destination pixel the mean of the source pixels it covers. The destination
// is no larger than the source on either side.
void ShrinkBgr24(const uint8_t* src, ptrdiff_t srcStep, size_t srcWidth, size_t srcHeight,
                 uint8_t* dst, size_t dstWidth, size_t dstHeight);

// The variant in use ("avx512", "avx2", "ssse3" or "portable") and the
// portable one on its own, for tests and benchmarks.
const char* Bgr24ToBgra32Variant();
void ConvertBgr24ToBgra32Portable(const uint8_t* src, uint8_t* dst, size_t pixels);

// Each variant on its own, for tests and benchmarks: rows as in
// ConvertBgr24ToBgra32Rows, and streaming says whether whole 64-byte lines
// go past the cache (taken only by the variants that have such stores; dst
// and dstPitch must then be multiples of 4).
struct Bgr24ToBgra32Path {
    const char* name;
    void (*rows)(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstPitch, size_t pixels,
                 size_t rows, bool streaming);
};
// The variants this processor runs: the portable one first, the one in use
// last.
std::vector<Bgr24ToBgra32Path> Bgr24ToBgra32Paths();

}  // namespace texture_renderer
