#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "settings/settings.hpp"

namespace sorvantel {

namespace ui_event {
// The application state as one of the worker's marker texts.
struct State {
    std::string marker;
    bool operator==(const State&) const = default;
};
struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
};
struct Dictionary {
    bool operator==(const Dictionary&) const = default;
};
struct History {
    bool operator==(const History&) const = default;
};
struct LlmModels {
    bool operator==(const LlmModels&) const = default;
};
struct ShowWindow {
    bool operator==(const ShowWindow&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
// The settings as stored, with the model in use, for the page to show where
// they may differ from what it shows: after a clamped number and once a
// model switch has settled.
struct StoredSettings {
    Settings settings;
    bool operator==(const StoredSettings&) const = default;
};
}  // namespace ui_event

// The message to the user-interface thread.
using UiEvent = std::variant<ui_event::State, ui_event::Status, ui_event::Dictionary, ui_event::History,
                             ui_event::LlmModels, ui_event::ShowWindow, ui_event::Quit, ui_event::StoredSettings>;

// The markers the worker posts as its state.
inline constexpr std::string_view MARKER_LOADING = "\xE2\x80\xA6";        // U+2026
inline constexpr std::string_view MARKER_IDLE = "\xF0\x9F\x8E\x99";       // U+1F399
inline constexpr std::string_view MARKER_RECORDING = "\xF0\x9F\x94\xB4";  // U+1F534

// Posts UiEvents to the user-interface thread from any thread. Copies post to
// the same loop. A post that fails (the loop is gone) is ignored.
class EventProxy {
public:
    using PostFn = std::function<bool(UiEvent)>;

    EventProxy() = default;
    explicit EventProxy(PostFn post) : post_(std::make_shared<PostFn>(std::move(post))) {}

    void post(UiEvent event) const {
        if (post_ && *post_) (void)(*post_)(std::move(event));
    }

private:
    std::shared_ptr<PostFn> post_;
};

}  // namespace sorvantel
