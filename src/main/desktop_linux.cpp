/*
 * Binds each desktop factory to a Linux backend: X11 for keyboard monitoring, key injection,
 * beeps, clipboard and the foreground window; XDG for autostart, the shell and the single-instance
 * claim; GTK for the event loop; PortAudio for audio. Each function only forwards to the backend's
 * own factory, so callers see only the shared platform interfaces.
 */
#include "main/desktop.hpp"

#include "platform/linux/gtk/gtk_event_loop.hpp"
#include "platform/linux/portaudio/portaudio_host.hpp"
#include "platform/linux/x11/beeper.hpp"
#include "platform/linux/x11/clipboard.hpp"
#include "platform/linux/x11/foreground_app.hpp"
#include "platform/linux/x11/key_injector.hpp"
#include "platform/linux/x11/keyboard_monitor.hpp"
#include "platform/linux/xdg/autostart.hpp"
#include "platform/linux/xdg/shell.hpp"
#include "platform/linux/xdg/single_instance.hpp"

namespace sorvantel {

std::unique_ptr<platform::KeyboardMonitor> make_desktop_keyboard_monitor() {
    return platform::x11::make_keyboard_monitor();
}

// Only the key injector receives hold_key; the other three ports are built without it.
DesktopPorts make_desktop_ports(platform::KeyCode hold_key) {
    return DesktopPorts{
        .beeper = platform::x11::make_beeper(),
        .foreground = platform::x11::make_foreground_app(),
        .clipboard = platform::x11::make_clipboard(),
        .keys = platform::x11::make_key_injector(hold_key),
    };
}

std::shared_ptr<platform::Autostart> make_desktop_autostart() { return platform::xdg::make_autostart(); }

std::shared_ptr<platform::Shell> make_desktop_shell() { return platform::xdg::make_shell(); }

std::expected<platform::InstanceCheck, std::string> claim_desktop_instance() { return platform::xdg::claim_instance(); }

std::expected<std::unique_ptr<platform::EventLoop>, std::string> make_desktop_event_loop() {
    return platform::gtk::GtkEventLoop::create();
}

std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> make_desktop_audio_host() {
    return platform::portaudio::make_audio_host();
}

}  // namespace sorvantel
