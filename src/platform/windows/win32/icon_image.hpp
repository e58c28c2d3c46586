#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <windows.h>

#include "base/windows/handle.hpp"
#include "platform/tray.hpp"

namespace sorvantel::platform::win32 {

struct BgraPixels {
    std::vector<std::uint8_t> bgra;  // rows top to bottom, straight alpha
    int width;
    int height;
};

// The image as the 32-bit pixels of an icon of at most `width` x `height`: a
// larger image is shrunk by averaging the pixels that each icon pixel covers,
// weighted by their alpha, so that transparent pixels lend no colour to the
// edges; a smaller one keeps its size.
std::expected<BgraPixels, std::string> icon_pixels(const RgbaImage& image, int width, int height);

// An icon of the image at most `width` x `height`, with its alpha channel
// and a mask that is transparent where the alpha is 0.
std::expected<windows::UniqueIcon, std::string> make_icon(const RgbaImage& image, int width, int height);

}  // namespace sorvantel::platform::win32
