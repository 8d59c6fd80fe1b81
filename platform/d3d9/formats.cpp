// Texel formats of the software device: sizes and conversions.
#include "d3d9_objects.h"

#include <cstring>

namespace swd3d {

// Computes texel, mip chain and rectangle sizes, and converts colours to and from stored texels,
// without keeping state. The switches in BytesPerTexel, TexelToRGBA and ColorToTexel must list the
// same formats; a size of 0 marks an unsupported one.
UINT BytesPerTexel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return 2;
        default:
            return 0;
    }
}

// Halves the longer side down to 1: 640 x 480 runs 640, 320, 160 and so on to 5, 2, 1, giving 10
// levels.
UINT FullChainLevels(UINT width, UINT height) {
    UINT side = width > height ? width : height;
    UINT levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Right and bottom are exclusive, so they may equal the width and height; empty or inverted
// rectangles fail.
bool RectInside(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<ULONGLONG>(r.right) <= width && static_cast<ULONGLONG>(r.bottom) <= height;
}

namespace {
// Repeating the top bits in the low ones reaches full range: 31 gives 248 | 7 = 255, where a shift
// alone stops at 248.
BYTE Widen5(unsigned v) { return static_cast<BYTE>((v << 3) | (v >> 2)); }
BYTE Widen6(unsigned v) { return static_cast<BYTE>((v << 2) | (v >> 4)); }
}  // namespace

void TexelToRGBA(D3DFORMAT format, const BYTE* texel, BYTE* rgba) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // Little-endian 0xAARRGGBB: bytes blue, green, red, alpha.
            rgba[0] = texel[2];
            rgba[1] = texel[1];
            rgba[2] = texel[0];
            // The X byte carries no meaning, so it is read as opaque.
            rgba[3] = format == D3DFMT_A8R8G8B8 ? texel[3] : 255;
            return;
        case D3DFMT_R5G6B5: {
            WORD v;
            // Copied because texel may not be aligned for a WORD.
            std::memcpy(&v, texel, 2);
            rgba[0] = Widen5((v >> 11) & 31);
            rgba[1] = Widen6((v >> 5) & 63);
            rgba[2] = Widen5(v & 31);
            rgba[3] = 255;
            return;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            WORD v;
            std::memcpy(&v, texel, 2);
            rgba[0] = Widen5((v >> 10) & 31);
            rgba[1] = Widen5((v >> 5) & 31);
            rgba[2] = Widen5(v & 31);
            rgba[3] = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
            return;
        }
        default:
            std::memset(rgba, 0, 4);
            return;
    }
}

void ColorToTexel(D3DFORMAT format, D3DCOLOR color, BYTE* texel) {
    const unsigned a = (color >> 24) & 0xff, r = (color >> 16) & 0xff, g = (color >> 8) & 0xff,
                   b = color & 0xff;
    WORD v = 0;
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            std::memcpy(texel, &color, 4);
            return;
        case D3DFMT_R5G6B5:
            // Drops the low bits: 0xFFFF8000 gives 31 << 11 | 32 << 5 = 0xFC00.
            v = static_cast<WORD>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            break;
        case D3DFMT_X1R5G5B5:
            v = static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            break;
        case D3DFMT_A1R5G5B5:
            // One alpha bit remains: 128 and above is opaque, 127 is transparent.
            v = static_cast<WORD>((a >= 128 ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) |
                                  (b >> 3));
            break;
        default:
            return;
    }
    std::memcpy(texel, &v, 2);
}

}  // namespace swd3d
