/*
 * Checks how the tray icon is decoded. The built-in image must come out as a 1024-square RGBA
 * buffer. decode_tray_icon must refuse plain text, an RGB PNG and a cut-short PNG, each with its
 * own error text, and must accept a small RGBA PNG. RgbaImage::create must take only a byte count
 * equal to width × height × 4.
 */
#include <gtest/gtest.h>

#include <png.h>

#include "ui/tray_icon_image.hpp"

namespace sorvantel {
namespace {

// Builds a square PNG in memory with libpng's simplified API. A first pass only measures the
// output, then the image is written into a string of that size and trimmed to the bytes actually
// written. A row stride of 0 means rows are packed with no padding.
std::string encode_png(png_uint_32 format, const std::vector<std::uint8_t>& pixels, png_uint_32 size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = format;
    png_alloc_size_t bytes = 0;
    EXPECT_NE(png_image_write_get_memory_size(image, bytes, 0, pixels.data(), 0, nullptr), 0);
    std::string out(bytes, '\0');
    EXPECT_NE(png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), 0, nullptr), 0);
    out.resize(bytes);
    return out;
}

TEST(TrayIconImage, BuiltInImageIs1024SquareRgba) {
    const auto image = tray_icon_image();
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width(), 1024u);
    EXPECT_EQ(image->height(), 1024u);
    EXPECT_EQ(image->rgba().size(), 4u * 1024 * 1024);
    // Transparent corners, opaque centre.
    EXPECT_EQ(image->rgba()[3], 0);
    // In a 1024-wide image the centre pixel (512, 512) starts at byte (512×1024+512)×4, and +3
    // selects its alpha byte; byte 3 is the alpha of the top-left corner.
    EXPECT_EQ(image->rgba()[(512 * 1024 + 512) * 4 + 3], 255);
}

TEST(TrayIconImage, RefusesWhatIsNotAnRgbaPng) {
    EXPECT_EQ(decode_tray_icon("not a png").error(), "embedded tray icon is valid png");
    const std::string rgb = encode_png(PNG_FORMAT_RGB, std::vector<std::uint8_t>(4 * 4 * 3, 7), 4);
    EXPECT_EQ(decode_tray_icon(rgb).error(), "tray icon must be RGBA");
    const std::string rgba = encode_png(PNG_FORMAT_RGBA, std::vector<std::uint8_t>(4 * 4 * 4, 7), 4);
    EXPECT_TRUE(decode_tray_icon(rgba).has_value());
    // The first 200 bytes of the built-in PNG are taken as PNG but cannot be decoded in full, so
    // they hit the second error text, not the not-a-PNG one.
    EXPECT_EQ(decode_tray_icon(tray_icon_png().substr(0, 200)).error(), "embedded tray icon decodes");
}

TEST(RgbaImage, RefusesAByteCountThatDoesNotFit) {
    // A 2×2 image needs exactly 16 bytes; both 15 and 12 are refused, so a short count fails
    // whether or not it is a multiple of 4.
    EXPECT_FALSE(platform::RgbaImage::create(std::vector<std::uint8_t>(15), 2, 2).has_value());
    EXPECT_FALSE(platform::RgbaImage::create(std::vector<std::uint8_t>(12), 2, 2).has_value());
    EXPECT_TRUE(platform::RgbaImage::create(std::vector<std::uint8_t>(16), 2, 2).has_value());
}

}  // namespace
}  // namespace sorvantel
