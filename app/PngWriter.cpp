#include "PngWriter.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vantor {

bool WritePngRgba(const std::string& path, const uint8_t* pixels, int width, int height,
                  size_t pitch, std::string* error) {
  if (pixels == nullptr || width < 1 || height < 1 || pitch < static_cast<size_t>(width) * 4) {
    *error = "no picture to write";
    return false;
  }
  // The simplified libpng interface needs no setjmp; it takes packed RGB.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> rgb(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * pitch;
    uint8_t* dst = rgb.data() + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;

  const std::string temporary = path + ".part";
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgb.data(),
                               static_cast<png_int_32>(rowBytes), nullptr)) {
    *error = std::string("cannot write ") + path + ": " + image.message;
    png_image_free(&image);
    std::remove(temporary.c_str());
    return false;
  }
  png_image_free(&image);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace vantor
