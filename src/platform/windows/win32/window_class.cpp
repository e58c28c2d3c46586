/*
 * Registers a window class under a given name for this program's module, with an arrow cursor and
 * the system window colour as background.
 */
#include "platform/windows/win32/window_class.hpp"

#include <fmt/format.h>

#include "base/windows/error_text.hpp"

namespace sorvantel::platform::win32 {

std::expected<void, std::string> register_window_class(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = name;
    // Registering a name twice fails with ERROR_CLASS_ALREADY_EXISTS, which is taken as success so
    // each window creation may call this first.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(fmt::format("cannot register a window class: {}", windows::last_error_text()));
    return {};
}

}  // namespace sorvantel::platform::win32
