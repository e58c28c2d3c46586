#include "platform/windows/win32/icon_image.hpp"

#include <algorithm>
#include <cstring>

#include "base/windows/error_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

using windows::UniqueBitmap;

constexpr std::size_t BYTES_PER_PIXEL = 4;

// The source pixels, first and one past the last, that target pixel `index` covers
// when `source` pixels shrink to `target` (never fewer than one).
std::pair<std::uint32_t, std::uint32_t> covered(std::uint32_t index, std::uint32_t source, std::uint32_t target) {
    const auto first = static_cast<std::uint32_t>(std::uint64_t{index} * source / target);
    const auto last = static_cast<std::uint32_t>(std::uint64_t{index + 1} * source / target);
    return {first, std::max(last, first + 1)};
}

std::uint8_t rounded_quotient(std::uint64_t sum, std::uint64_t count) {
    return static_cast<std::uint8_t>((sum + count / 2) / count);
}

// The average of the source pixels in one box, computed on colours
// multiplied by their alpha and divided again at the end.
void average_box(const RgbaImage& image, std::pair<std::uint32_t, std::uint32_t> columns,
                 std::pair<std::uint32_t, std::uint32_t> rows, std::uint8_t* out) {
    std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
    const auto& rgba = image.rgba();
    for (std::uint32_t y = rows.first; y < rows.second; ++y) {
        for (std::uint32_t x = columns.first; x < columns.second; ++x) {
            const std::uint8_t* pixel = &rgba[(std::size_t{y} * image.width() + x) * BYTES_PER_PIXEL];
            red += std::uint64_t{pixel[0]} * pixel[3];
            green += std::uint64_t{pixel[1]} * pixel[3];
            blue += std::uint64_t{pixel[2]} * pixel[3];
            alpha += pixel[3];
        }
    }
    const std::uint64_t count = std::uint64_t{columns.second - columns.first} * (rows.second - rows.first);
    out[3] = rounded_quotient(alpha, count);
    if (alpha == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = rounded_quotient(blue, alpha);
    out[1] = rounded_quotient(green, alpha);
    out[2] = rounded_quotient(red, alpha);
}

std::expected<UniqueBitmap, std::string> colour_bitmap(const BgraPixels& pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        return std::unexpected("cannot make the icon's pixels: " + windows::last_error_text());
    std::memcpy(bits, pixels.bgra.data(), pixels.bgra.size());
    return bitmap;
}

// One bit a pixel, set where the pixel is transparent; rows are padded to
// whole 16-bit words, as CreateBitmap takes them.
std::expected<UniqueBitmap, std::string> mask_bitmap(const BgraPixels& pixels) {
    const std::size_t stride = (static_cast<std::size_t>(pixels.width) + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(stride * static_cast<std::size_t>(pixels.height), 0);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * pixels.width + x;
            if (pixels.bgra[pixel * BYTES_PER_PIXEL + 3] == 0)
                mask[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    UniqueBitmap bitmap(::CreateBitmap(pixels.width, pixels.height, 1, 1, mask.data()));
    if (!bitmap) return std::unexpected("cannot make the icon's mask: " + windows::last_error_text());
    return bitmap;
}

}  // namespace

std::expected<BgraPixels, std::string> icon_pixels(const RgbaImage& image, int width, int height) {
    if (image.width() == 0 || image.height() == 0) return std::unexpected("the tray image is empty");
    if (width <= 0 || height <= 0) return std::unexpected("the icon size is empty");
    const auto target_width = std::min(image.width(), static_cast<std::uint32_t>(width));
    const auto target_height = std::min(image.height(), static_cast<std::uint32_t>(height));
    BgraPixels pixels{.bgra = {}, .width = static_cast<int>(target_width), .height = static_cast<int>(target_height)};
    try {
        pixels.bgra.resize(std::size_t{target_width} * target_height * BYTES_PER_PIXEL);
    } catch (...) {
        return std::unexpected("not enough memory for the icon");
    }
    std::uint8_t* out = pixels.bgra.data();
    for (std::uint32_t y = 0; y < target_height; ++y) {
        const auto rows = covered(y, image.height(), target_height);
        for (std::uint32_t x = 0; x < target_width; ++x, out += BYTES_PER_PIXEL)
            average_box(image, covered(x, image.width(), target_width), rows, out);
    }
    return pixels;
}

std::expected<windows::UniqueIcon, std::string> make_icon(const RgbaImage& image, int width, int height) {
    auto pixels = icon_pixels(image, width, height);
    if (!pixels) return std::unexpected(pixels.error());
    auto colour = colour_bitmap(*pixels);
    if (!colour) return std::unexpected(colour.error());
    std::expected<UniqueBitmap, std::string> mask;
    try {
        mask = mask_bitmap(*pixels);
    } catch (...) {
        return std::unexpected("not enough memory for the icon");
    }
    if (!mask) return std::unexpected(mask.error());
    // The icon gets copies of both bitmaps.
    ICONINFO info{.fIcon = TRUE, .xHotspot = 0, .yHotspot = 0, .hbmMask = mask->get(), .hbmColor = colour->get()};
    windows::UniqueIcon icon(::CreateIconIndirect(&info));
    if (!icon) return std::unexpected("cannot make the icon: " + windows::last_error_text());
    return icon;
}

}  // namespace sorvantel::platform::win32
