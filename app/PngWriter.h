// Writes a picture as an 8-bit RGB PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor {

// `pixels` holds `height` rows of `width` pixels, top row first, each pixel
// four bytes red, green, blue, alpha; rows start
// `pitch` bytes apart. Alpha is dropped: the textures are opaque.
// Writes to a temporary file beside `path` and renames it, so a reader never
// sees half a picture. Returns false with *error on failure.
bool WritePngRgba(const std::string& path, const uint8_t* pixels, int width, int height,
                  size_t pitch, std::string* error);

}  // namespace vantor
