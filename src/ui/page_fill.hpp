#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvantel {

// The snapshot the page draws itself from at start-up.
struct PageState {
    nlohmann::json models = nlohmann::json::array();  // see page_models_json
    bool open_at_login = false;
    nlohmann::json settings = nlohmann::json::object();  // settings_to_value
};

// The state as compact JSON, keys in ascending byte order, with the hold key
// by its long form (the value of its entry in the page's list).
std::string page_state_text(const PageState& state);

// Makes a text safe between apostrophes in a script string literal: doubles
// backslashes, escapes apostrophes, and writes line feed, carriage return,
// U+2028 and U+2029 as escapes so the literal never breaks across lines.
std::string escape_js_string(std::string_view text);

// The page document with every "__KEY__" replaced by the HTML-escaped key
// label and every "__STATE__" by the state, escaped for its script literal
// with every "<" written as \u003c so no value can close the script element.
std::string fill_page(std::string_view document, std::string_view key_label, const PageState& state);

}  // namespace sorvantel
