#include "base/path_text.hpp"

#include <cstdint>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "base/utf8.hpp"

namespace sorvantel {

// libstdc++'s own conversions throw on an unpaired surrogate and read narrow
// strings in the C locale's code page, so both ways are done here.
std::string path_text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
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
