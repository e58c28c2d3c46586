/*
 * Turns the JSON messages the settings page posts into changes. The command name picks a handler,
 * which updates the shared settings (saved while the lock is held), the vocabulary, the history
 * file, open-at-login or the worker. It then posts UI events back so that the page and the status
 * line show the outcome. For switches and millisecond fields, a value of the wrong type stores the
 * default, and milliseconds are clamped to a range. Key and model names of the wrong type keep
 * their old value.
 */
#include "ui/page_handler.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/unicode_text.hpp"
#include "diagnostics/bug_report.hpp"
#include "history/history.hpp"
#include "recorder/recording.hpp"
#include "system/open_at_login.hpp"
#include "system/open_url.hpp"

namespace sorvantel {
namespace {

using nlohmann::json;

// A value of the wrong type for a setting stores that setting's default.
const Settings DEFAULTS;

struct MillisecondsRule {
    std::uint64_t low;
    std::uint64_t high;
    std::uint64_t fallback;
};
// Example: a prebuffer of 50 is stored as 100 and 5000 as 1000, and a value that is not a
// non-negative integer stores 300.
const MillisecondsRule PREBUFFER_RULE{100, 1000, DEFAULTS.prebuffer_ms};
const MillisecondsRule MIN_UTTERANCE_RULE{50, 1000, DEFAULTS.min_utterance_ms};

// A member, or null when it is absent (which counts as the wrong type).
const json& member(const json& object, const char* name) {
    // A single static null serves every absent member, so the returned reference stays valid after
    // the call.
    static const json absent;
    const auto found = object.find(name);
    return found == object.end() ? absent : *found;
}

// A missing member arrives as null, so it too gives the fallback.
bool boolean_or(const json& value, bool fallback) { return value.is_boolean() ? value.get<bool>() : fallback; }

// A non-negative integer within the 64-bit unsigned range, clamped; anything
// else (a fraction, an exponent, a negative number) gives the fallback.
std::uint64_t milliseconds_or(const json& value, const MillisecondsRule& rule) {
    std::optional<std::uint64_t> number;
    // A non-negative integer may come tagged as signed, so both tags are accepted. 1e3 parses as a
    // float and gives the fallback, not 1000.
    if (value.is_number_unsigned()) number = value.get<std::uint64_t>();
    else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) number = value.get<std::uint64_t>();
    if (!number) return rule.fallback;
    return std::clamp(*number, rule.low, rule.high);
}

// The switch field of that key, or nothing for another key.
bool Settings::* boolean_field(std::string_view key) {
    struct Field {
        std::string_view key;
        bool Settings::* field;
    };
    static constexpr Field FIELDS[] = {
        {"learn_vocabulary", &Settings::learn_vocabulary},
        {"context_aware", &Settings::context_aware},
        {"sounds", &Settings::sounds},
        {"remove_fillers", &Settings::remove_fillers},
        {"voice_commands", &Settings::voice_commands},
        {"save_history", &Settings::save_history},
        {"auto_send", &Settings::auto_send},
        {"polish", &Settings::polish},
    };
    for (const Field& f : FIELDS)
        if (f.key == key) return f.field;
    return nullptr;
}

// Applies one "set" to the record; false for a key that is not a setting
// the page may change (nothing changed, nothing to save).
bool apply_setting(PageHandler& handler, Settings& settings, std::string_view key, const json& value) {
    if (bool Settings::* field = boolean_field(key)) {
        // Example: {"key":"sounds","value":"yes"} stores true, the default for sounds, not the old
        // value.
        settings.*field = boolean_or(value, DEFAULTS.*field);
    } else if (key == "denoise") {
        settings.denoise = boolean_or(value, DEFAULTS.denoise);
        // The recorder's flag follows at once. When denoise is turned on while the sample rate
        // differs from DENOISE_SAMPLE_RATE, the status is posted, but the setting is still stored
        // as on.
        handler.recorder->denoise.store(settings.denoise);
        if (settings.denoise && handler.recorder->sample_rate.load() != DENOISE_SAMPLE_RATE)
            handler.proxy.post(ui_event::Status{std::string(DENOISE_NEEDS_48K)});
    } else if (key == "key") {
        // A name of the wrong type leaves the old value, yet the call still counts as a change, so
        // the file is saved.
        if (value.is_string()) settings.key = value.get<std::string>();
    } else if (key == "polish_model") {
        if (value.is_string()) settings.polish_model = value.get<std::string>();
    } else if (key == "prebuffer_ms") {
        settings.prebuffer_ms = milliseconds_or(value, PREBUFFER_RULE);
    } else if (key == "min_utterance_ms") {
        settings.min_utterance_ms = milliseconds_or(value, MIN_UTTERANCE_RULE);
    } else if (key == "open_at_login") {
        // Open at login goes to the desktop's autostart entry, not to the record. The branch still
        // returns true, so the record is saved unchanged.
        if (!set_open_at_login(boolean_or(value, false), *handler.autostart, *handler.shell))
            handler.proxy.post(ui_event::Status{std::string(OPEN_AT_LOGIN_FAILED)});
    } else {
        return false;
    }
    return true;
}

// A message without a string key is dropped before any lock is taken.
void handle_set(PageHandler& handler, const json& message) {
    const json& key = member(message, "key");
    if (!key.is_string()) return;
    const std::string name = key.get<std::string>();
    const json& value = member(message, "value");
    // A number may be stored other than sent (clamped, or the default): the
    // page is sent what was stored, so its field shows it.
    const bool number = name == "prebuffer_ms" || name == "min_utterance_ms";
    std::optional<Settings> stored;
    // apply_setting runs inside the exclusive lock, so its denoise and open-at-login side effects
    // happen under it too. The copy for the page is taken there, so it matches what was saved.
    const auto moved_aside = handler.shared_settings->change_and_save([&](Settings& settings) {
        if (!apply_setting(handler, settings, name, value)) return false;
        if (number) stored = settings;
        return true;
    });
    // Only the save that moved an unreadable file aside yields this status.
    if (moved_aside) handler.proxy.post(ui_event::Status{*moved_aside});
    if (stored) handler.proxy.post(ui_event::StoredSettings{std::move(*stored)});
}

// A message without a string id is dropped.
void handle_model(PageHandler& handler, const json& message) {
    const json& id = member(message, "id");
    if (!id.is_string()) return;
    const std::string model = id.get<std::string>();
    // The model is stored and saved before the worker is told to switch, and the result of the
    // send is ignored.
    const auto moved_aside = handler.shared_settings->change_and_save([&](Settings& settings) {
        settings.model = model;
        return true;
    });
    if (moved_aside) handler.proxy.post(ui_event::Status{*moved_aside});
    (void)handler.commands.send(command::SwitchModel{model});
}

void handle_dictionary_change(PageHandler& handler, const json& message, bool add) {
    const json& from = member(message, "from");
    const json& to = member(message, "to");
    // A remove needs only "from". A message of the wrong shape changes nothing but still makes the
    // page reload the dictionary.
    if (from.is_string() && (!add || to.is_string())) {
        std::lock_guard lock(handler.vocabulary->mutex);
        if (add) set_custom_word(handler.vocabulary->value, from.get<std::string>(), to.get<std::string>());
        else remove_custom_word(handler.vocabulary->value, from.get<std::string>());
    }
    handler.proxy.post(ui_event::Dictionary{});
}

void handle_bug_report(PageHandler& handler, const json& message) {
    const json& text = member(message, "text");
    const std::string_view raw = text.is_string() ? std::string_view(text.get_ref<const std::string&>()) : "";
    // A missing or non-string text counts as empty, so a report link is still built, then with an
    // empty problem.
    const std::string problem(text::trim_white_space(raw));
    const Settings settings = handler.shared_settings->snapshot();
    open_url(bug_report_url(problem, settings, *handler.shell), *handler.shell);
}

}  // namespace

void handle_page_message(PageHandler& handler, std::string_view message) {
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    const json parsed = json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    const json& cmd = member(parsed, "cmd");
    if (!cmd.is_string()) return;
    const std::string& name = cmd.get_ref<const std::string&>();

    if (name == "set") handle_set(handler, parsed);
    else if (name == "model") handle_model(handler, parsed);
    else if (name == "dict_add") handle_dictionary_change(handler, parsed, true);
    else if (name == "dict_remove") handle_dictionary_change(handler, parsed, false);
    else if (name == "get_dictionary") handler.proxy.post(ui_event::Dictionary{});
    else if (name == "get_history") handler.proxy.post(ui_event::History{});
    else if (name == "clear_history") {
        // The history is deleted first, so the History event that follows reloads the emptied
        // list.
        delete_history();
        handler.proxy.post(ui_event::History{});
    } else if (name == "get_models") handler.proxy.post(ui_event::LlmModels{});
    else if (name == "bug_report") handle_bug_report(handler, parsed);
}

}  // namespace sorvantel
