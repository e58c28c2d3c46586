#pragma once

#include <memory>
#include <string_view>

#include "platform/autostart.hpp"
#include "platform/shell.hpp"
#include "recorder/recorder_state.hpp"
#include "settings/shared_settings.hpp"
#include "postprocess/shared_vocabulary.hpp"
#include "ui/ui_event.hpp"
#include "worker/command_queue.hpp"

namespace sorvantel {

// What the settings page's message handler works on.
struct PageHandler {
    EventProxy proxy;
    CommandSender commands;
    std::shared_ptr<SharedSettings> shared_settings;
    std::shared_ptr<RecorderState> recorder;  // only its denoise and sample_rate
    std::shared_ptr<SharedVocabulary> vocabulary;
    // Open at login and the bug-report link go through the desktop.
    std::shared_ptr<platform::Autostart> autostart;
    std::shared_ptr<platform::Shell> shell;
};

inline constexpr std::string_view DENOISE_NEEDS_48K = "Noise suppression needs a 48 kHz mic; it will stay off.";
inline constexpr std::string_view OPEN_AT_LOGIN_FAILED = "Could not change the open-at-login setting.";

// Handles one JSON message the page posted. Malformed messages, unknown
// commands and members of the wrong type are ignored.
void handle_page_message(PageHandler& handler, std::string_view message);

}  // namespace sorvantel
