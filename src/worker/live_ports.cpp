/*
 * Implements the worker's ports by forwarding each call to the shared recorder state, the desktop
 * services in DesktopPorts, the paste and polish helpers, the log and the clocks. Its only logic
 * of its own is picking a cue's sound and mapping an application class to a paste target.
 */
#include "worker/live_ports.hpp"

#include "diagnostics/log.hpp"
#include "diagnostics/recent_events.hpp"
#include "paste/paste.hpp"
#include "postprocess/app_class.hpp"
#include "postprocess/polish.hpp"
#include "recorder/recording.hpp"

namespace sorvantel {

LivePorts::LivePorts(std::shared_ptr<RecorderState> recorder, DesktopPorts desktop)
    : recorder_(std::move(recorder)), desktop_(std::move(desktop)) {}

void LivePorts::start_recording() { sorvantel::start_recording(*recorder_); }

void LivePorts::cancel_recording() { sorvantel::cancel_recording(*recorder_); }

std::vector<float> LivePorts::stop_recording() { return sorvantel::stop_recording(*recorder_); }

void LivePorts::play(Cue cue) {
    switch (cue) {
        // Each cue has one beeper sound; with no default case, a value outside these two plays
        // nothing.
        case Cue::Start: desktop_.beeper->default_cue(); return;
        case Cue::Error: desktop_.beeper->error_cue(); return;
    }
}

AppClass LivePorts::foreground_app_class() { return sorvantel::foreground_app_class(*desktop_.foreground); }

std::expected<void, std::string> LivePorts::paste_text(const std::string& text, AppClass app_class) {
    // Code editors and terminals take the terminal paste path; every other class pastes as an
    // ordinary application.
    const auto target =
        app_class == AppClass::CodeOrTerminal ? platform::PasteTarget::Terminal : platform::PasteTarget::Application;
    return sorvantel::paste_text(text, target, *desktop_.clipboard, *desktop_.keys);
}

std::expected<void, std::string> LivePorts::send_enter() { return sorvantel::send_enter(*desktop_.keys); }

std::optional<std::string> LivePorts::polish_text(const std::string& text, const std::string& model) {
    return sorvantel::polish_text(text, model);
}

void LivePorts::log(std::string line) { log_line(line); }

void LivePorts::record_event(std::string message) { sorvantel::record_event(std::move(message)); }

// The steady clock cannot jump, so the worker measures latency with it.
std::chrono::steady_clock::time_point LivePorts::monotonic_now() { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point LivePorts::system_now() { return std::chrono::system_clock::now(); }

}  // namespace sorvantel
