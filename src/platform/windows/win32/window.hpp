#pragma once

#include <expected>
#include <memory>
#include <string>

#include <windows.h>

#include "platform/window.hpp"

namespace sorvantel::platform::win32 {

class Win32EventLoop;

// A top-level window whose close button is reported to the loop as
// CloseRequested and never destroys it. It must not outlive its loop.
class Win32Window : public Window {
public:
    static std::expected<std::unique_ptr<Win32Window>, std::string> create(Win32EventLoop& loop,
                                                                           const WindowOptions& options);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void set_visible(bool visible) override;
    bool is_visible() const override;
    bool is_minimised() const override;
    bool is_foreground() const override;
    void focus() override;

    // The window the web view fills.
    HWND handle() const { return window_; }

private:
    explicit Win32Window(Win32EventLoop& loop) : loop_(loop) {}
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    Win32EventLoop& loop_;
    HWND window_ = nullptr;  // destroyed with this object
};

}  // namespace sorvantel::platform::win32
