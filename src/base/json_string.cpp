/*
 * Writes JSON string literals, copying printable ASCII straight through and handing everything
 * else to nlohmann::json's serializer.
 */
#include "base/json_string.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace sorvantel {

void append_json_string(std::string& out, std::string_view text) {
    // Most strings are plain ASCII words: copy those directly.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // DEL (0x7F) counts as plain here, since JSON requires no escape for it.
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sorvantel
