/*
 * Converts between UTF-8 and the UTF-16 of the Windows API with the system's conversion calls.
 * Each conversion first asks for the output length, then fills a buffer of exactly that size. The
 * strict forms return nothing on invalid input; the replacing forms try the strict form first and
 * repair only when it fails.
 */
#include "base/windows/wide_text.hpp"

#include <algorithm>
#include <climits>

#include <windows.h>

namespace sorvantel::windows {

std::optional<std::wstring> to_wide(std::string_view text) {
    // Answered here because the length query below would return 0 for it, and 0 is read as
    // failure.
    if (text.empty()) return std::wstring();
    if (text.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (count <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count) != count) {
        return std::nullopt;
    }
    return wide;
}

std::wstring to_wide_replacing(std::string_view text) {
    if (auto exact = to_wide(text)) return std::move(*exact);
    // Without MB_ERR_INVALID_CHARS the system replaces what is not UTF-8.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    wide.resize(static_cast<std::size_t>(
        std::max(0, ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count))));
    return wide;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(count), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, narrow.data(), count, nullptr,
                              nullptr) != count) {
        return std::nullopt;
    }
    return narrow;
}

std::string to_utf8_replacing(std::wstring_view text) {
    if (auto exact = to_utf8(text)) return std::move(*exact);
    std::wstring repaired(text);
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const bool high = repaired[i] >= 0xD800 && repaired[i] <= 0xDBFF;
        const bool low = repaired[i] >= 0xDC00 && repaired[i] <= 0xDFFF;
        // A high surrogate followed by a low one is kept and skipped as a pair; L"\xD800A" becomes
        // U+FFFD then 'A'.
        const bool paired = high && i + 1 < repaired.size() && repaired[i + 1] >= 0xDC00 && repaired[i + 1] <= 0xDFFF;
        if (paired) ++i;
        else if (high || low) repaired[i] = 0xFFFD;
    }
    // Only a failure other than lone surrogates, such as a length above INT_MAX, still gives the
    // empty string.
    return to_utf8(repaired).value_or(std::string());
}

}  // namespace sorvantel::windows
