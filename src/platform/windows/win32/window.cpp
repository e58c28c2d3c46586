#include "platform/windows/win32/window.hpp"

#include <array>

#include <fmt/format.h>

#include "base/windows/error_text.hpp"
#include "base/windows/wide_text.hpp"
#include "platform/windows/win32/event_loop.hpp"
#include "platform/windows/win32/own_input.hpp"
#include "platform/windows/win32/window_class.hpp"

namespace sorvantel::platform::win32 {
namespace {

constexpr const wchar_t* WINDOW_CLASS = L"Sorvantel.Window";
// Logical pixels are those of a 96 dpi screen.
constexpr int LOGICAL_DPI = 96;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
// A window that cannot be resized has neither a sizing border nor a maximise button.
constexpr DWORD FIXED_SIZE_STYLES = WS_THICKFRAME | WS_MAXIMIZEBOX;

// The outer size that gives the window the asked inner size on its screen.
std::expected<SIZE, std::string> outer_size(HWND window, int width, int height) {
    const UINT dpi = GetDpiForWindow(window);
    RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), LOGICAL_DPI),
              MulDiv(height, static_cast<int>(dpi), LOGICAL_DPI)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi) == FALSE)
        return std::unexpected(fmt::format("cannot size the window: {}", windows::last_error_text()));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Windows lets only the program the user last used take the foreground; a
// press of Alt counts as such use. The keys carry our mark, so our own
// keyboard hook does not take them for the user's.
void press_alt() {
    std::array<INPUT, 2> inputs{};
    const WORD scan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
    for (auto& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_LMENU;
        input.ki.wScan = scan;
        input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
        input.ki.dwExtraInfo = OWN_INPUT_TAG;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    (void)SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace

std::expected<std::unique_ptr<Win32Window>, std::string> Win32Window::create(Win32EventLoop& loop,
                                                                             const WindowOptions& options) {
    if (options.width <= 0 || options.height <= 0) return std::unexpected("the window size must be positive");
    const auto title = windows::to_wide(options.title);
    if (!title) return std::unexpected("the window title is not valid UTF-8");
    if (auto registered = register_window_class(WINDOW_CLASS, window_proc); !registered)
        return std::unexpected(std::move(registered.error()));
    auto self = std::unique_ptr<Win32Window>(new Win32Window(loop));
    const DWORD style = options.resizable ? WINDOW_STYLE : WINDOW_STYLE & ~FIXED_SIZE_STYLES;
    // Made hidden and sized once it knows its screen's dpi.
    self->window_ = CreateWindowExW(0, WINDOW_CLASS, title->c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr),
                                    self.get());
    if (self->window_ == nullptr)
        return std::unexpected(fmt::format("cannot create the window: {}", windows::last_error_text()));
    const auto size = outer_size(self->window_, options.width, options.height);
    if (!size) return std::unexpected(size.error());
    if (SetWindowPos(self->window_, nullptr, 0, 0, size->cx, size->cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) == FALSE)
        return std::unexpected(fmt::format("cannot size the window: {}", windows::last_error_text()));
    if (options.visible) self->set_visible(true);
    return self;
}

Win32Window::~Win32Window() {
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_object<Win32Window>(window, message, lparam);
    if (message == WM_CLOSE && self != nullptr) {
        // The handler decides; the window is never destroyed here.
        self->loop_.dispatch(loop_event::CloseRequested{});
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::set_visible(bool visible) { ShowWindow(window_, visible ? SW_SHOW : SW_HIDE); }

bool Win32Window::is_visible() const { return IsWindowVisible(window_) != FALSE; }

bool Win32Window::is_minimised() const { return IsIconic(window_) != FALSE; }

bool Win32Window::is_foreground() const { return GetForegroundWindow() == window_; }

void Win32Window::focus() {
    if (SetForegroundWindow(window_) != FALSE) return;
    press_alt();
    (void)SetForegroundWindow(window_);
}

}  // namespace sorvantel::platform::win32
