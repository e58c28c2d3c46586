/*
 * Connects the keyboard monitor to the worker. run_hotkey_listener stores the sender and hold key
 * in the HookState once, sets the monitor's key, and runs the monitor with on_key as its callback,
 * which posts commands through the stored sender. hotkey_thread_main reports any failure to the
 * recent events, the log and the user.
 */
#include "hotkey/hook.hpp"

#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "diagnostics/recent_events.hpp"

namespace sorvantel {

bool HookState::install(platform::KeyCode hold_key, CommandSender&& sender) {
    std::lock_guard lock(install_mutex_);
    // A second install is refused, so the state only ever holds one sender.
    if (sender_) return false;
    sender_.emplace(std::move(sender));
    hold_key_.store(hold_key, std::memory_order_relaxed);
    // The release store publishes sender_ and hold_key_; on_key's acquire load of installed_ sees
    // both before it reads either.
    installed_.store(true, std::memory_order_release);
    return true;
}

void HookState::post(WorkerCommand command) const {
    // A worker that is gone drops the command; the key is passed on all the same.
    (void)sender_->send(std::move(command));
}

void HookState::on_key(const platform::KeyEvent& event) {
    if (!installed_.load(std::memory_order_acquire)) return;
    if (event.key == hold_key_.load(std::memory_order_relaxed)) {
        if (event.down) {
            // held_.exchange lets only the first down of a press post KeyDown, because
            // auto-repeats find held_ already true; cancelled_ blocks a new KeyDown until the key
            // is released after Esc.
            if (!cancelled_ && !held_.exchange(true)) post(command::KeyDown{});
        } else {
            // A release always clears the cancel, but posts KeyUp only when no Esc has already
            // ended the press.
            cancelled_ = false;
            if (held_.exchange(false)) post(command::KeyUp{});
        }
    } else if (event.down && event.key == platform::KEY_ESCAPE) {
        // Esc does something only while the hold key is down; otherwise it passes through without
        // a command.
        if (held_.exchange(false)) {
            cancelled_ = true;
            post(command::Cancel{});
        }
    }
}

HookState& process_hook_state() {
    static HookState state;
    return state;
}

std::string listener_installed_error(CommandSender /*released on return*/) {
    return "hotkey listener already installed";
}

std::string hook_install_error(std::string_view reason) {
    return fmt::format("could not install keyboard hook: {}", reason);
}

std::expected<void, std::string> run_hotkey_listener(platform::KeyCode hold_key, CommandSender sender,
                                                     platform::KeyboardMonitor& monitor, HookState& state) {
    // install() leaves the sender alone when it refuses, so the error can release it.
    if (!state.install(hold_key, std::move(sender))) return std::unexpected(listener_installed_error(std::move(sender)));
    monitor.set_hold_key(hold_key);
    auto ran = monitor.run([&state](const platform::KeyEvent& event) { state.on_key(event); });
    if (!ran) return std::unexpected(hook_install_error(ran.error()));
    return {};
}

void hotkey_thread_main(CommandSender sender, EventProxy proxy, platform::KeyCode hold_key,
                        std::unique_ptr<platform::KeyboardMonitor> monitor, HookState& state) {
    auto result = run_hotkey_listener(hold_key, std::move(sender), *monitor, state);
    if (result) return;
    const std::string& message = result.error();
    record_event(fmt::format("hotkey listener failed: {}", message));
    log_line(message);
    proxy.post(ui_event::Status{fmt::format("Hotkey blocked: {}", message)});
}

}  // namespace sorvantel
