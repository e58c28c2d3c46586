/*
 * Binds each desktop factory to a Windows backend: Win32 for the keyboard hook, key injection,
 * beeps, clipboard, foreground window, autostart, shell, single-instance claim and event loop, and
 * WASAPI for audio capture. Each function only forwards to the backend's own factory, so the rest
 * of the program sees only the shared platform interfaces.
 */
#include "main/desktop.hpp"

#include "platform/windows/wasapi/wasapi_host.hpp"
#include "platform/windows/win32/autostart.hpp"
#include "platform/windows/win32/beeper.hpp"
#include "platform/windows/win32/clipboard.hpp"
#include "platform/windows/win32/event_loop.hpp"
#include "platform/windows/win32/foreground_app.hpp"
#include "platform/windows/win32/key_injector.hpp"
#include "platform/windows/win32/keyboard_monitor.hpp"
#include "platform/windows/win32/shell.hpp"
#include "platform/windows/win32/single_instance.hpp"

namespace sorvantel {

std::unique_ptr<platform::KeyboardMonitor> make_desktop_keyboard_monitor() {
    return platform::win32::make_keyboard_monitor();
}

// The injected keys carry the program's own mark, which the keyboard hook
// skips, so they can never be taken for the hold key.
DesktopPorts make_desktop_ports(platform::KeyCode) {
    return DesktopPorts{
        .beeper = platform::win32::make_beeper(),
        .foreground = platform::win32::make_foreground_app(),
        .clipboard = platform::win32::make_clipboard(),
        .keys = platform::win32::make_key_injector(),
    };
}

std::shared_ptr<platform::Autostart> make_desktop_autostart() { return platform::win32::make_autostart(); }

std::shared_ptr<platform::Shell> make_desktop_shell() { return platform::win32::make_shell(); }

// A failed claim comes back as text, which run_tray_mode returns as the start-up error unchanged.
std::expected<platform::InstanceCheck, std::string> claim_desktop_instance() {
    return platform::win32::claim_instance();
}

std::expected<std::unique_ptr<platform::EventLoop>, std::string> make_desktop_event_loop() {
    return platform::win32::Win32EventLoop::create();
}

std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> make_desktop_audio_host() {
    // Audio errors keep their platform::AudioError type rather than becoming text, unlike the
    // other fallible factories here.
    return platform::wasapi::make_audio_host();
}

}  // namespace sorvantel
