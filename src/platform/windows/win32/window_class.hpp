#pragma once

#include <expected>
#include <string>

#include <windows.h>

namespace sorvantel::platform::win32 {

// Registers a window class of this program once per process; later calls for
// the same name find it registered. The class's windows keep the object
// passed as the creation parameter in their user data (see window_object).
std::expected<void, std::string> register_window_class(const wchar_t* name, WNDPROC procedure);

// The object a window of a class of ours was created for; stored at
// WM_NCCREATE, so nothing before it.
template <typename T>
T* window_object(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* object = static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        return object;
    }
    return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace sorvantel::platform::win32
