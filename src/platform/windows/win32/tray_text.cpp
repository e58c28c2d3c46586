/*
 * Converts UTF-8 text to UTF-16 for Win32 fields: menu item text gets each "&" doubled, and
 * tooltip text is cut to a limit in UTF-16 units.
 */
#include "platform/windows/win32/tray_text.hpp"

#include "base/windows/wide_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::wstring menu_item_text(std::string_view text) {
    const std::wstring wide = windows::to_wide_replacing(text);
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (const wchar_t unit : wide) {
        if (unit == L'&') escaped += L'&';
        escaped += unit;
    }
    return escaped;
}

std::wstring tooltip_text(std::string_view text, std::size_t max_units) {
    std::wstring wide = windows::to_wide_replacing(text);
    if (wide.size() <= max_units) return wide;
    std::size_t kept = max_units;
    // A high surrogate as the last kept unit would lose its low half, so both halves go: with a
    // limit of 3 and a pair at indexes 2 and 3, two units are kept.
    if (kept > 0 && is_high_surrogate(wide[kept - 1])) --kept;
    wide.resize(kept);
    return wide;
}

}  // namespace sorvantel::platform::win32
