// The x86 variants are compiled with per-function target attributes and
// chosen at run time by a processor check, so the library runs on any x86-64
// processor; other architectures get the portable loop.
#include "PixelConversion.h"

#include <algorithm>
#include <vector>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TR_HAVE_X86 1
#else
#define TR_HAVE_X86 0
#endif

namespace texture_renderer {

namespace {

inline void StoreTexel(uint8_t* dst, const uint8_t* src) {
    uint32_t v = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                 (static_cast<uint32_t>(src[2]) << 16) | 0xFF000000u;
    std::memcpy(dst, &v, 4);  // little-endian: blue, green, red, alpha
}

#if TR_HAVE_X86

// 16 pixels (48 bytes) a step, no byte read past the last pixel. Inlined
// into the AVX2 variant too, so that it is VEX-encoded there (no switch
// between SSE and AVX encodings within a row).
__attribute__((target("ssse3"), always_inline)) inline void Ssse3Loop(const uint8_t* src,
                                                                      uint8_t* dst, size_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16, src += 48, dst += 64) {
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i p1 = _mm_alignr_epi8(a1, a0, 12);
        __m128i p2 = _mm_alignr_epi8(a2, a1, 8);
        __m128i p3 = _mm_srli_si128(a2, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_or_si128(_mm_shuffle_epi8(a0, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_shuffle_epi8(p1, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_shuffle_epi8(p2, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48),
                         _mm_or_si128(_mm_shuffle_epi8(p3, shuffle), alpha));
    }
    for (; i < pixels; ++i, src += 3, dst += 4) StoreTexel(dst, src);
}

__attribute__((target("ssse3"))) void ConvertSsse3(const uint8_t* src, uint8_t* dst,
                                                   size_t pixels) {
    Ssse3Loop(src, dst, pixels);
}

// 16 pixels a step, 8 per 256-bit register: each 128-bit lane takes 4 pixels
// (12 of the 16 bytes loaded), so a step reads 4 bytes past its 48; the loop
// stops while that many bytes are still left and hands the rest to the SSSE3
// loop.
// Streaming: the stores bypass the cache and fill whole 64-byte lines; the
// texels before the first line boundary and after the last whole line are
// stored normally, so no line gets both kinds of store (dst must be 4-byte
// aligned).
template <bool Streaming>
__attribute__((target("avx2"), always_inline)) inline void Avx2Loop(const uint8_t* src,
                                                                    uint8_t* dst, size_t pixels) {
    if constexpr (Streaming) {
        const size_t misaligned = reinterpret_cast<uintptr_t>(dst) & 63;
        size_t head = misaligned ? (64 - misaligned) / 4 : 0;
        if (head > pixels) head = pixels;
        for (size_t j = 0; j < head; ++j, src += 3, dst += 4) StoreTexel(dst, src);
        pixels -= head;
    }
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                             0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 18 <= pixels; i += 16, src += 48, dst += 64) {
        for (int k = 0; k < 2; ++k) {
            const uint8_t* s = src + 24 * k;
            __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
            __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), alpha);
            if constexpr (Streaming)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32 * k), out);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * k), out);
        }
    }
    Ssse3Loop(src, dst, pixels - i);
}

__attribute__((target("avx2"))) void ConvertRowsAvx2(const uint8_t* src, size_t srcStride,
                                                     uint8_t* dst, size_t dstPitch, size_t pixels,
                                                     size_t rows, bool streaming) {
    if (streaming) {
        for (size_t r = 0; r < rows; ++r)
            Avx2Loop<true>(src + r * srcStride, dst + r * dstPitch, pixels);
        _mm_sfence();  // the streaming stores are complete before the caller's unlock
    } else {
        for (size_t r = 0; r < rows; ++r)
            Avx2Loop<false>(src + r * srcStride, dst + r * dstPitch, pixels);
    }
}

// 16 pixels a step in one 512-bit register: a masked load takes exactly the
// 48 bytes (masked-off bytes are never read, so the row's end needs no
// scalar loop), a dword permutation gives each 128-bit lane its 12 bytes, and
// an in-lane byte shuffle spreads them into texels, merged over the opaque
// alpha. The last step is a masked load and store of what is left.
// Streaming as in the AVX2 loop: the texels before the first 64-byte line
// boundary are stored one by one, every whole line after it streamed, the
// part line at the end stored normally.
// GCC's own AVX-512 headers trip its maybe-uninitialized warning (their
// "undefined" source operands).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Avx512Texels(__m512i v) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
    const __m512i spread = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    constexpr __mmask64 kColourBytes = 0x7777777777777777ull;
    return _mm512_mask_shuffle_epi8(alpha, kColourBytes, _mm512_permutexvar_epi32(lanes, v),
                                    spread);
}

template <bool Streaming>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Avx512Loop(
    const uint8_t* src, uint8_t* dst, size_t pixels) {
    if constexpr (Streaming) {
        const size_t misaligned = reinterpret_cast<uintptr_t>(dst) & 63;
        size_t head = misaligned ? (64 - misaligned) / 4 : 0;
        if (head > pixels) head = pixels;
        for (size_t j = 0; j < head; ++j, src += 3, dst += 4) StoreTexel(dst, src);
        pixels -= head;
    }
    constexpr __mmask64 kStepBytes = (__mmask64{1} << 48) - 1;
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16, src += 48, dst += 64) {
        // A whole 64-byte load while the row has that many bytes left.
        const __m512i in =
            i + 22 <= pixels ? _mm512_loadu_si512(src) : _mm512_maskz_loadu_epi8(kStepBytes, src);
        const __m512i out = Avx512Texels(in);
        // Two 256-bit stores: AMD's first processors with AVX-512 write
        // 512-bit stores that miss the cache at about half the speed.
        const __m256i low = _mm512_castsi512_si256(out);
        const __m256i high = _mm512_extracti64x4_epi64(out, 1);
        if constexpr (Streaming) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), low);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), high);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), high);
        }
    }
    const size_t left = pixels - i;
    if (left) {
        const __mmask64 in = (__mmask64{1} << (3 * left)) - 1;
        const __mmask64 out = (__mmask64{1} << (4 * left)) - 1;
        _mm512_mask_storeu_epi8(dst, out, Avx512Texels(_mm512_maskz_loadu_epi8(in, src)));
    }
}

__attribute__((target("avx512f,avx512bw"))) void ConvertRowsAvx512(const uint8_t* src,
                                                                   size_t srcStride, uint8_t* dst,
                                                                   size_t dstPitch, size_t pixels,
                                                                   size_t rows, bool streaming) {
    if (streaming) {
        for (size_t r = 0; r < rows; ++r)
            Avx512Loop<true>(src + r * srcStride, dst + r * dstPitch, pixels);
        _mm_sfence();  // the streaming stores are complete before the caller's unlock
    } else {
        for (size_t r = 0; r < rows; ++r)
            Avx512Loop<false>(src + r * srcStride, dst + r * dstPitch, pixels);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void ConvertRowsSsse3(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstPitch,
                      size_t pixels, size_t rows, bool) {
    for (size_t r = 0; r < rows; ++r) ConvertSsse3(src + r * srcStride, dst + r * dstPitch, pixels);
}

#endif  // TR_HAVE_X86

void ConvertRowsPortable(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstPitch,
                         size_t pixels, size_t rows, bool) {
    for (size_t r = 0; r < rows; ++r)
        ConvertBgr24ToBgra32Portable(src + r * srcStride, dst + r * dstPitch, pixels);
}

// Every variant this processor runs, the portable one first, the widest last.
std::vector<Bgr24ToBgra32Path> RunnablePaths() {
    std::vector<Bgr24ToBgra32Path> paths{{"portable", ConvertRowsPortable}};
#if TR_HAVE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) paths.push_back({"ssse3", ConvertRowsSsse3});
    if (__builtin_cpu_supports("avx2")) paths.push_back({"avx2", ConvertRowsAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        paths.push_back({"avx512", ConvertRowsAvx512});
#endif
    return paths;
}

const Bgr24ToBgra32Path& CurrentPath() {
    static const Bgr24ToBgra32Path path = RunnablePaths().back();  // thread-safe initialisation
    return path;
}

}  // namespace

void ConvertBgr24ToBgra32Portable(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) StoreTexel(dst, src);
}

void ConvertBgr24ToBgra32(const uint8_t* src, uint8_t* dst, size_t pixels) {
    CurrentPath().rows(src, 0, dst, 0, pixels, 1, false);
}

void ConvertBgr24ToBgra32Rows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstPitch,
                              size_t pixels, size_t rows) {
    const bool streaming = dstPitch * rows >= kStreamingStoreBytes && dstPitch % 4 == 0 &&
                           reinterpret_cast<uintptr_t>(dst) % 4 == 0;
    CurrentPath().rows(src, srcStride, dst, dstPitch, pixels, rows, streaming);
}

const char* Bgr24ToBgra32Variant() { return CurrentPath().name; }

std::vector<Bgr24ToBgra32Path> Bgr24ToBgra32Paths() { return RunnablePaths(); }

namespace {

// The processor's prefetcher follows a row but not the jump to the next
// one when rows are read backwards: the start of the next row is fetched
// while this one is copied.
inline void PrefetchRowStart(const uint8_t* row, size_t rowBytes) {
    for (size_t line = 0; line < rowBytes && line < 512; line += 64) __builtin_prefetch(row + line);
}

#if TR_HAVE_X86
// Whole 64-byte destination lines with streaming stores (SSE2, part of
// every x86-64 processor); the bytes before the first line boundary and
// after the last whole line with ordinary stores, so that no line gets both.
void CopyRowStreaming(const uint8_t* src, uint8_t* dst, size_t bytes) {
    size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    if (head > bytes) head = bytes;
    std::memcpy(dst, src, head);
    src += head;
    dst += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, src += 64, dst += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    std::memcpy(dst, src, bytes);
}

// Rows of a few kilobytes: a plain vector loop, since memcpy's start-up for
// blocks of this size costs about as much as copying a quarter of the row.
__attribute__((target("avx2"))) void CopyRowsAvx2(const uint8_t* src, ptrdiff_t srcStep,
                                                  uint8_t* dst, size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r, src += srcStep, dst += rowBytes) {
        if (r + 1 < rows) PrefetchRowStart(src + srcStep, rowBytes);
        const uint8_t* s = src;
        uint8_t* d = dst;
        size_t left = rowBytes;
        for (; left >= 128; left -= 128, s += 128, d += 128) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64));
            __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), b);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), c);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), e);
        }
        for (; left >= 32; left -= 32, s += 32, d += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        std::memcpy(d, s, left);
    }
}

bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

}  // namespace

void CopyRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, size_t rowBytes, size_t rows) {
#if TR_HAVE_X86
    if (rowBytes * rows >= kStreamingCopyBytes) {
        for (size_t r = 0; r < rows; ++r, src += srcStep, dst += rowBytes) {
            if (r + 1 < rows) PrefetchRowStart(src + srcStep, rowBytes);
            CopyRowStreaming(src, dst, rowBytes);
        }
        _mm_sfence();  // the streaming stores are complete before the caller publishes them
        return;
    }
    if (HaveAvx2()) {
        CopyRowsAvx2(src, srcStep, dst, rowBytes, rows);
        return;
    }
#endif
    for (size_t r = 0; r < rows; ++r, src += srcStep, dst += rowBytes) {
        if (r + 1 < rows) PrefetchRowStart(src + srcStep, rowBytes);
        std::memcpy(dst, src, rowBytes);
    }
}

void ShrinkBgr24(const uint8_t* src, ptrdiff_t srcStep, size_t srcWidth, size_t srcHeight,
                 uint8_t* dst, size_t dstWidth, size_t dstHeight) {
    if (dstWidth == 0 || dstHeight == 0) return;
    std::vector<uint64_t> sums(dstWidth * 3);
    std::vector<uint32_t> columns(dstWidth);  // source columns per destination pixel
    for (size_t x = 0; x < dstWidth; ++x) {
        const size_t x0 = x * srcWidth / dstWidth;
        const size_t x1 = std::max(x0 + 1, (x + 1) * srcWidth / dstWidth);
        columns[x] = static_cast<uint32_t>(x1 - x0);
    }
    for (size_t y = 0; y < dstHeight; ++y) {
        const size_t y0 = y * srcHeight / dstHeight;
        const size_t y1 = std::max(y0 + 1, (y + 1) * srcHeight / dstHeight);
        std::fill(sums.begin(), sums.end(), uint64_t{0});
        for (size_t sy = y0; sy < y1; ++sy) {
            const uint8_t* row = src + static_cast<ptrdiff_t>(sy) * srcStep;
            size_t sx = 0;
            for (size_t x = 0; x < dstWidth; ++x) {
                uint64_t* sum = &sums[x * 3];
                for (uint32_t n = 0; n < columns[x]; ++n, ++sx) {
                    sum[0] += row[sx * 3];
                    sum[1] += row[sx * 3 + 1];
                    sum[2] += row[sx * 3 + 2];
                }
            }
        }
        const uint32_t rows = static_cast<uint32_t>(y1 - y0);
        uint8_t* out = dst + y * dstWidth * 3;
        for (size_t x = 0; x < dstWidth; ++x) {
            const uint64_t count = uint64_t{columns[x]} * rows;
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = static_cast<uint8_t>((sums[x * 3 + c] + count / 2) / count);
        }
    }
}

void ConvertBgr24ToArgb1555(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 2) {
        uint16_t v = static_cast<uint16_t>(0x8000u | ((src[2] >> 3) << 10) | ((src[1] >> 3) << 5) |
                                           (src[0] >> 3));
        std::memcpy(dst, &v, 2);
    }
}

}  // namespace texture_renderer
