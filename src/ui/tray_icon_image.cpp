/*
 * Decodes the PNG tray icon built into the program into RGBA pixels for the platform tray, using
 * libpng's simplified read API. A scoped wrapper owns the png_image so every early return frees
 * libpng's state, and each failing step returns its own error text.
 */
#include "ui/tray_icon_image.hpp"

#include <cstdint>
#include <vector>

#include <png.h>

namespace sorvantel {
namespace {

// Frees whatever libpng holds for the image, whichever step failed.
struct PngImage {
    png_image image{};
    // The simplified API expects the version field set before any read begins.
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    ~PngImage() { png_image_free(&image); }
};

}  // namespace

std::expected<platform::RgbaImage, std::string> decode_tray_icon(std::string_view png) {
    PngImage decoder;
    if (png_image_begin_read_from_memory(&decoder.image, png.data(), png.size()) == 0)
        return std::unexpected("embedded tray icon is valid png");
    // The file itself must be 8-bit RGBA; libpng would otherwise convert it.
    if (decoder.image.format != PNG_FORMAT_RGBA) return std::unexpected("tray icon must be RGBA");
    // PNG_IMAGE_SIZE sizes the buffer for the default row stride, which the zero stride passed
    // below selects.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoder.image), 0);
    if (png_image_finish_read(&decoder.image, nullptr, pixels.data(), 0, nullptr) == 0)
        return std::unexpected("embedded tray icon decodes");
    auto image = platform::RgbaImage::create(std::move(pixels), decoder.image.width, decoder.image.height);
    if (!image) return std::unexpected("tray icon rgba");
    return image;
}

std::expected<platform::RgbaImage, std::string> tray_icon_image() { return decode_tray_icon(tray_icon_png()); }

}  // namespace sorvantel
