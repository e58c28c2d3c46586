#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvantel {

// Arrays and objects nested deeper than this make a reply invalid: no reply
// of the local server needs more.
inline constexpr std::size_t REPLY_MAX_DEPTH = 32;

// The step of a kept path that stands for every element of an array.
inline constexpr std::string_view EACH_ELEMENT = "[]";

// What of a reply is kept, and until when it is read.
struct ReplyReading {
    // The path from the top, one step per level: a member's name or
    // EACH_ELEMENT. A value is kept when its own path begins this one, so
    // the arrays and objects along it hold only what lies on it, and one at
    // its end is kept empty.
    std::span<const std::string_view> kept;
    // Elements of a kept array past this many are left out.
    std::size_t max_elements = 0;
    std::chrono::steady_clock::time_point deadline;
};

// The reply's JSON text with only what `reading` keeps, or nothing when the
// text is not JSON, nests deeper than REPLY_MAX_DEPTH or is not read by the
// deadline. Only the kept values are built, whatever else the text holds,
// and the reading stops at the deadline wherever it is, inside a long string
// too.
std::optional<nlohmann::json> read_reply_json(std::string_view text, const ReplyReading& reading);

}  // namespace sorvantel
