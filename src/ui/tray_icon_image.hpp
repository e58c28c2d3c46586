#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/tray.hpp"

namespace sorvantel {

// The tray image built into the program, as the bytes of one PNG file.
std::string_view tray_icon_png();

// Decodes a PNG that must be 8-bit RGBA. Errors are the fatal texts: "embedded
// tray icon is valid png", "embedded tray icon decodes", "tray icon must be
// RGBA", "tray icon rgba".
std::expected<platform::RgbaImage, std::string> decode_tray_icon(std::string_view png);

// The built-in tray image, decoded.
std::expected<platform::RgbaImage, std::string> tray_icon_image();

}  // namespace sorvantel
