/*
 * Turns Win32 error codes and HRESULTs into text. system_message asks FormatMessageW for the
 * system's wording, strips its trailing line break and converts it to UTF-8; the public functions
 * add the code in decimal or as eight hexadecimal digits, and fall back to a generic text or the
 * bare code when no message exists.
 */
#include "base/windows/error_text.hpp"

#include <optional>

#include <fmt/format.h>

#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"

namespace sorvantel::windows {
namespace {

constexpr std::uint32_t WIN32_FACILITY_BITS = 0x80070000;
constexpr std::uint32_t WIN32_CODE_MASK = 0xFFFF;

std::optional<std::string> system_message(std::uint32_t code) {
    wchar_t* raw = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    // Taken into ownership before any check, so the buffer FormatMessageW allocated is freed on
    // every return.
    const UniqueLocalMemory<wchar_t> owned(raw);
    if (length == 0 || raw == nullptr) return std::nullopt;
    std::wstring_view text(raw, length);
    // The system's messages end in a line break.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return to_utf8_replacing(text);
}

}  // namespace

std::string error_message(int code) {
    auto message = system_message(static_cast<std::uint32_t>(code));
    if (!message) return "Unknown error " + std::to_string(code);
    return std::move(*message);
}

std::string error_text(int code) { return fmt::format("{} (os error {})", error_message(code), code); }

std::string last_error_text() { return error_text(static_cast<int>(::GetLastError())); }

std::string hresult_text(HRESULT result, std::string_view description) {
    const std::string message =
        description.empty() ? error_message(static_cast<int>(result)) : std::string(description);
    // The cast to unsigned long prints a negative HRESULT as its bit pattern, E_ACCESSDENIED as
    // 0x80070005.
    return fmt::format("{} (0x{:08X})", message, static_cast<unsigned long>(result));
}

std::int32_t hresult_from_win32(std::uint32_t error) {
    // Zero, and any value with the top bit set (already an HRESULT), come back unchanged; 5
    // becomes 0x80070005.
    if (static_cast<std::int32_t>(error) <= 0) return static_cast<std::int32_t>(error);
    return static_cast<std::int32_t>((error & WIN32_CODE_MASK) | WIN32_FACILITY_BITS);
}

std::int32_t last_error_hresult() { return hresult_from_win32(GetLastError()); }

std::string windows_error_text(std::int32_t hresult) {
    const auto code = static_cast<std::uint32_t>(hresult);
    const std::string shown = fmt::format("0x{:08X}", code);
    // 0 gives "0x00000000" without asking the system.
    if (code == 0) return shown;
    auto message = system_message(code);
    // Some systems keep the texts of Win32 errors under the bare code only.
    if (!message && (code & ~WIN32_CODE_MASK) == WIN32_FACILITY_BITS) message = system_message(code & WIN32_CODE_MASK);
    if (!message) return shown;
    return fmt::format("{} ({})", *message, shown);
}

}  // namespace sorvantel::windows
