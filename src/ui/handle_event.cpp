/*
 * Drives the user-interface thread's event loop. Loop events start the tray icon, hide the window
 * on close and unpack posted UiEvents. Each UiEvent refreshes the tray tooltip, the status item or
 * the page, the page through a script that calls one of its functions. Most of these scripts first
 * test that the function exists, so a page without it is left alone. Other threads reach this loop
 * only by posting UiEvents through the EventProxy from ui_event_proxy, and the menu forwards its
 * quit and open items the same way.
 */
#include <algorithm>
#include <any>
#include <cstdlib>
#include <utility>

#include "diagnostics/log.hpp"
#include "history/entry.hpp"
#include "settings/settings.hpp"
#include "base/utf8.hpp"
#include "ui/page_fill.hpp"
#include "ui/tray_icon_image.hpp"
#include "ui/ui_context.hpp"

namespace sorvantel {
namespace {

constexpr std::string_view TRAY_TOOLTIP = "Sorvantel";

// The tooltip and the page both show one of these three states, and any marker other than the
// recording and idle ones counts as loading.
enum class AppState { Loading, Idle, Recording };

AppState state_of_marker(std::string_view marker) {
    if (marker == MARKER_RECORDING) return AppState::Recording;
    if (marker == MARKER_IDLE) return AppState::Idle;
    return AppState::Loading;
}

std::string_view tooltip_of(AppState state) {
    switch (state) {
        case AppState::Recording: return "Sorvantel (recording)";
        case AppState::Idle: return "Sorvantel";
        case AppState::Loading: break;
    }
    // Loading leaves the switch and ends here, so every path returns a word, even a value outside
    // the enum.
    return "Sorvantel (loading)";
}

std::string_view page_word_of(AppState state) {
    switch (state) {
        case AppState::Recording: return "recording";
        case AppState::Idle: return "idle";
        case AppState::Loading: break;
    }
    return "loading";
}

// _Exit ends the process at once, with no destructors or atexit handlers run. It is used when the
// tray icon cannot be built.
[[noreturn]] void fatal(std::string_view message) {
    log_line(message);
    std::_Exit(EXIT_FAILURE);
}

// Under the default strict handler, dump throws on a string holding invalid UTF-8, and the page
// then gets an empty list instead of a broken script.
std::string compact_or_empty_array(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

// Invalid UTF-8 in a stored text is replaced, never an error.
std::string compact_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only when the window is on screen and not already in front: a hidden or
// minimised window is left as it is.
void bring_to_front(platform::Window& window) {
    if (window.is_visible() && !window.is_minimised() && !window.is_foreground()) window.focus();
}

// Scripts are dropped whenever the context has no web view.
void run_script(UiContext& context, std::string script) {
    if (context.web_view) context.web_view->run_script(std::move(script));
}

// Runs once the loop has started. The icon is stored in the context so that it lasts beyond this
// call, and a missing image or icon ends the process.
void start(UiContext& context) {
    auto image = tray_icon_image();
    if (!image) fatal(image.error());
    auto icon = context.create_tray_icon(platform::TrayIconOptions{
        .tooltip = std::string(TRAY_TOOLTIP), .image = std::move(*image), .menu = context.menu});
    if (!icon) fatal("failed to create tray icon: " + icon.error());
    context.tray_icon = std::move(*icon);
    if (context.window) bring_to_front(*context.window);
}

struct UiEventHandler {
    UiContext& context;
    platform::ControlFlow& control;

    // Example: MARKER_RECORDING sets the tooltip "Sorvantel (recording)" and runs
    // setState('recording'). The tooltip setter's result is discarded.
    void operator()(const ui_event::State& state) {
        const AppState app_state = state_of_marker(state.marker);
        if (context.tray_icon) (void)context.tray_icon->set_tooltip(tooltip_of(app_state));
        run_script(context, "setState('" + std::string(page_word_of(app_state)) + "')");
    }

    void operator()(const ui_event::Status& status) {
        // Status texts carry error texts, which may hold any bytes.
        const std::string text = to_valid_utf8(status.text);
        if (context.status_item) context.status_item->set_text(text);
        // Escaping keeps an apostrophe or a line break in the text from ending the script literal
        // early.
        run_script(context, "setStatus && setStatus('" + escape_js_string(text) + "')");
    }

    void operator()(const ui_event::Dictionary&) {
        // The pairs are sorted by spoken form, then by written form, and each becomes a
        // two-element array, so the page gets [spoken, written] pairs.
        auto pairs = context.sources->dictionary_pairs();
        // Byte order of UTF-8, which std::string's comparison gives.
        std::ranges::sort(pairs);
        nlohmann::json list = nlohmann::json::array();
        for (auto& [spoken, written] : pairs) list.push_back({std::move(spoken), std::move(written)});
        run_script(context, "window.setDictionary && setDictionary(" + compact_or_empty_array(list) + ")");
    }

    void operator()(const ui_event::History&) {
        // RECENT_HISTORY_COUNT bounds how many recent entries come back, and compact_text replaces
        // any invalid UTF-8 in them instead of throwing.
        PageHistory history = context.sources->history(RECENT_HISTORY_COUNT);
        const nlohmann::json data = {
            {"recent", std::move(history.recent)},
            {"stats", std::move(history.stats)},
        };
        run_script(context, "window.setHistory && setHistory(" + compact_text(data) + ")");
    }

    void operator()(const ui_event::LlmModels&) {
        const nlohmann::json names = context.sources->llm_models();
        run_script(context, "window.setModels && setModels(" + compact_or_empty_array(names) + ")");
    }

    // The page redraws the model rows and the number fields from these, in
    // the shape of its start-up state.
    void operator()(const ui_event::StoredSettings& stored) {
        // The speech model list is fetched afresh for each event, next to the record that was
        // stored.
        const nlohmann::json data = {
            {"models", context.sources->speech_models()},
            {"settings", settings_to_value(stored.settings)},
        };
        run_script(context, "window.setSettings && setSettings(" + compact_text(data) + ")");
    }

    void operator()(const ui_event::ShowWindow&) {
        if (!context.window) return;
        // The window is shown first because bring_to_front leaves a hidden window alone.
        context.window->set_visible(true);
        bring_to_front(*context.window);
    }

    void operator()(const ui_event::Quit&) { control.exit(0); }
};

struct LoopEventHandler {
    UiContext& context;
    platform::ControlFlow& control;

    void operator()(const platform::loop_event::Started&) { start(context); }
    // Closing only hides the window; of these handlers, only Quit calls exit.
    void operator()(const platform::loop_event::CloseRequested&) {
        if (context.window) context.window->set_visible(false);
    }
    // Posted values of any other type are ignored, because any_cast on a pointer gives null when
    // the type does not match.
    void operator()(const platform::loop_event::Posted& posted) {
        if (const auto* event = std::any_cast<UiEvent>(&posted.event))
            std::visit(UiEventHandler{context, control}, *event);
    }
};

}  // namespace

// Other threads post UiEvents through this wrapper, and each post's result is handed back to the
// caller.
EventProxy ui_event_proxy(platform::Proxy loop_proxy) {
    return EventProxy([loop_proxy = std::move(loop_proxy)](UiEvent event) { return loop_proxy.post(std::move(event)); });
}

void handle_event(UiContext& context, platform::LoopEvent event, platform::ControlFlow& control) {
    // wait is set before the handler runs, so a Quit handler's exit call comes after it.
    control.wait();
    std::visit(LoopEventHandler{context, control}, event);
}

// Any other item id is ignored, and the work itself happens later on the loop thread through the
// posted event.
void forward_menu_event(const MenuHandler& handler, const std::string& item_id) {
    if (item_id == handler.quit_id) handler.proxy.post(ui_event::Quit{});
    else if (item_id == handler.open_id) handler.proxy.post(ui_event::ShowWindow{});
}

}  // namespace sorvantel
