#include "base/path_text.hpp"

#include <cstdint>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace sorvantel {

// libstdc++'s own conversions throw on an unpaired surrogate and read narrow
// strings in the C locale's code page, so both ways are done here.
std::string path_text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const auto* units = reinterpret_cast<const char16_t*>(wide.data());
    const auto length = static_cast<std::int64_t>(wide.size());
    std::string text;
    text.reserve(wide.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U16_NEXT_OR_FFFD(units, i, length, c);
        uint8_t bytes[U8_MAX_LENGTH];
        std::int32_t count = 0;
        U8_APPEND_UNSAFE(bytes, count, c);
        text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    return text;
}

std::filesystem::path path_from_text(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::wstring wide;
    wide.reserve(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (U_IS_BMP(c)) {
            wide += static_cast<wchar_t>(c);
        } else {
            wide += static_cast<wchar_t>(U16_LEAD(c));
            wide += static_cast<wchar_t>(U16_TRAIL(c));
        }
    }
    return std::filesystem::path(std::move(wide));
}

}  // namespace sorvantel
