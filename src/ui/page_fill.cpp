/*
 * Builds the settings page's HTML by filling its two placeholders: the key label, HTML-escaped,
 * and the start-up state as compact JSON escaped for a single-quoted script string. The event
 * handler also uses escape_js_string to pass status texts into its scripts. The fill walks the
 * document once, so text put in for one placeholder is never searched for the other.
 */
#include "ui/page_fill.hpp"

#include "hotkey/hold_key.hpp"

namespace sorvantel {
namespace {

constexpr std::string_view KEY_PLACEHOLDER = "__KEY__";
constexpr std::string_view STATE_PLACEHOLDER = "__STATE__";
// The separators are matched as UTF-8 byte sequences, because escape_js_string walks bytes, not
// code points.
constexpr std::string_view LINE_SEPARATOR = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view PARAGRAPH_SEPARATOR = "\xE2\x80\xA9";  // U+2029

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Escapes the five characters that are special in HTML text and in quoted attributes.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string page_state_text(const PageState& state) {
    nlohmann::json settings = state.settings;
    // The page's hold-key list names each key by its long form only.
    if (auto key = settings.find("key"); key != settings.end() && key->is_string())
        *key = std::string(hold_key_long_form(key->get_ref<const std::string&>()));
    const nlohmann::json value = {
        {"models", state.models},
        {"open_at_login", state.open_at_login},
        {"settings", std::move(settings)},
    };
    // A default nlohmann object keeps its keys in a sorted map, which gives the ascending byte
    // order. Invalid UTF-8 is replaced instead of thrown on.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escape_js_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\'') out += "\\'";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (text.substr(i).starts_with(LINE_SEPARATOR)) {
            out += "\\u2028";
            i += LINE_SEPARATOR.size() - 1;
        } else if (text.substr(i).starts_with(PARAGRAPH_SEPARATOR)) {
            out += "\\u2029";
            i += PARAGRAPH_SEPARATOR.size() - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_page(std::string_view document, std::string_view key_label, const PageState& state) {
    const std::string key = escape_html(key_label);
    const std::string state_literal = replace_all(escape_js_string(page_state_text(state)), "<", "\\u003c");
    // One pass over the document, so neither filled text is searched again.
    std::string out;
    // The reserve assumes each placeholder appears once; more occurrences only grow the string.
    out.reserve(document.size() + key.size() + state_literal.size());
    std::size_t i = 0;
    while (i < document.size()) {
        const std::string_view rest = document.substr(i);
        if (rest.starts_with(KEY_PLACEHOLDER)) {
            out += key;
            i += KEY_PLACEHOLDER.size();
        } else if (rest.starts_with(STATE_PLACEHOLDER)) {
            out += state_literal;
            i += STATE_PLACEHOLDER.size();
        } else {
            out += document[i++];
        }
    }
    return out;
}

}  // namespace sorvantel
