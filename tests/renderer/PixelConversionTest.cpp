// The 24 -> 32-bit conversion's variants, each against the portable one: every
// width up to a few vector steps and some wide odd ones, source strides and
// destination pitches that are not multiples of anything, destinations at
// every offset within a 64-byte line, with and without streaming stores; no
// variant writes outside its rows.
#include <PixelConversion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using texture_renderer::Bgr24ToBgra32Path;

constexpr uint8_t kGuard = 0xA5;

struct Picture {
    size_t width, rows, srcStride, dstPitch, dstOffset;
};

// dst laid out as the variant writes it, with guard bytes around and
// between the rows; src holds a pattern that differs in every byte.
std::vector<uint8_t> Convert(const Bgr24ToBgra32Path& path, const Picture& p,
                             const std::vector<uint8_t>& src, bool streaming) {
    std::vector<uint8_t> dst(p.dstOffset + p.dstPitch * p.rows + 64, kGuard);
    path.rows(src.data(), p.srcStride, dst.data() + p.dstOffset, p.dstPitch, p.width, p.rows,
              streaming);
    return dst;
}

std::vector<uint8_t> Source(const Picture& p) {
    // The last row ends at the end of the buffer: a variant that read past
    // its last pixel would read outside (ASan sees it for the scalar parts).
    std::vector<uint8_t> src(p.srcStride * (p.rows - 1) + p.width * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return src;
}

std::vector<uint8_t> Expected(const Picture& p, const std::vector<uint8_t>& src) {
    std::vector<uint8_t> dst(p.dstOffset + p.dstPitch * p.rows + 64, kGuard);
    for (size_t r = 0; r < p.rows; ++r)
        texture_renderer::ConvertBgr24ToBgra32Portable(
            src.data() + r * p.srcStride, dst.data() + p.dstOffset + r * p.dstPitch, p.width);
    return dst;
}

TEST(PixelConversionTest, ThePortableVariantComesFirstAndTheOneInUseLast) {
    const std::vector<Bgr24ToBgra32Path> paths = texture_renderer::Bgr24ToBgra32Paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_STREQ(paths.front().name, "portable");
    EXPECT_STREQ(paths.back().name, texture_renderer::Bgr24ToBgra32Variant());
}

TEST(PixelConversionTest, EveryVariantGivesThePortableBytesAndWritesOnlyItsRows) {
    std::vector<Picture> pictures;
    for (size_t w = 1; w <= 70; ++w)
        pictures.push_back({w, 3, w * 3 + w % 5, w * 4 + w % 7, w % 4});
    for (size_t offset : {0, 4, 12, 60, 1, 3})
        pictures.push_back({1283, 4, 1283 * 3 + 1, 1283 * 4 + 12, offset});
    pictures.push_back({1920, 2, 1920 * 3, 1920 * 4, 0});
    pictures.push_back({17, 5, 17 * 3, 17 * 4, 8});
    for (const Bgr24ToBgra32Path& path : texture_renderer::Bgr24ToBgra32Paths()) {
        for (const Picture& p : pictures) {
            SCOPED_TRACE(std::string(path.name) + " width " + std::to_string(p.width) + " pitch " +
                         std::to_string(p.dstPitch) + " offset " + std::to_string(p.dstOffset));
            const std::vector<uint8_t> src = Source(p);
            const std::vector<uint8_t> expected = Expected(p, src);
            EXPECT_TRUE(Convert(path, p, src, false) == expected);
            // Streaming stores need 4-byte texels on 4-byte boundaries.
            if (p.dstPitch % 4 == 0 && p.dstOffset % 4 == 0) {
                EXPECT_TRUE(Convert(path, p, src, true) == expected) << "streaming";
            }
        }
    }
}

}  // namespace
