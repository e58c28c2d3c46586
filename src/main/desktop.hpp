#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/audio_capture.hpp"
#include "platform/autostart.hpp"
#include "platform/event_loop.hpp"
#include "platform/keyboard_monitor.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"
#include "worker/live_ports.hpp"

namespace sorvantel {

// The desktop backends of the platform the program was built for; the only
// place where start-up picks them.
std::unique_ptr<platform::KeyboardMonitor> make_desktop_keyboard_monitor();
// The key injector keeps clear of `hold_key`.
DesktopPorts make_desktop_ports(platform::KeyCode hold_key);
std::shared_ptr<platform::Autostart> make_desktop_autostart();
std::shared_ptr<platform::Shell> make_desktop_shell();
// Makes this process the one running copy for the user and desktop, or asks
// the copy already running to show its window.
std::expected<platform::InstanceCheck, std::string> claim_desktop_instance();
// The event loop on the calling thread, which becomes the user-interface thread.
std::expected<std::unique_ptr<platform::EventLoop>, std::string> make_desktop_event_loop();
// The system's audio host, which the recorder thread opens for itself.
std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> make_desktop_audio_host();

}  // namespace sorvantel
