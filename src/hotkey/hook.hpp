#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keyboard_monitor.hpp"
#include "ui/ui_event.hpp"
#include "worker/command_queue.hpp"

namespace sorvantel {

// Turns the desktop's key events into the worker's commands: one KeyDown per
// press of the hold key however long it auto-repeats, KeyUp on its release,
// and Cancel for Esc while it is held (the rest of that press then posts
// nothing). Keys are only observed, never taken away.
class HookState {
public:
    // Sets the hold key and takes the sending end, once in the life of the
    // state; false, with `sender` left untouched, when already done.
    bool install(platform::KeyCode hold_key, CommandSender&& sender);

    // Called for every key event, on the hotkey thread only.
    void on_key(const platform::KeyEvent& event);

private:
    void post(WorkerCommand command) const;

    std::mutex install_mutex_;
    std::optional<CommandSender> sender_;
    std::atomic<bool> installed_{false};
    std::atomic<platform::KeyCode> hold_key_{0};
    std::atomic<bool> held_{false};
    bool cancelled_ = false;
};

// The program's one hook state.
HookState& process_hook_state();

// Makes "hotkey listener already installed", dropping the given sender.
std::string listener_installed_error(CommandSender sender);

// Makes "could not install keyboard hook: {}" from the system's reason.
std::string hook_install_error(std::string_view reason);

// Installs the hook for `hold_key` and serves it on the calling thread until
// the monitor's event source ends.
std::expected<void, std::string> run_hotkey_listener(platform::KeyCode hold_key, CommandSender sender,
                                                     platform::KeyboardMonitor& monitor,
                                                     HookState& state = process_hook_state());

// The body of the hotkey thread. When the hook cannot be installed the reason
// goes to the recent events, standard error and, as "Hotkey blocked: {}", the
// status shown to the user; the thread then ends and nothing retries.
void hotkey_thread_main(CommandSender sender, EventProxy proxy, platform::KeyCode hold_key,
                        std::unique_ptr<platform::KeyboardMonitor> monitor,
                        HookState& state = process_hook_state());

}  // namespace sorvantel
