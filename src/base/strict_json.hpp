#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvantel {

// A data file's JSON text, parsed, with how often each member name asked for
// stands in its top-level object.
struct StrictJson {
    nlohmann::json root;
    // One count per name, in the order given; all zero unless `root` is an object.
    std::vector<int> member_counts;
};

// Parses `text` as one JSON value, refusing a leading byte-order mark ("byte-order
// mark": the JSON reader would skip it), a NUL byte anywhere ("NUL byte") and
// anything that is not JSON ("invalid JSON"). A repeated member is visible only while parsing, since the value tree
// keeps one of them, so the members named in `names` are counted on the way.
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text,
                                                         std::span<const std::string_view> names);

// `value` as an integer from 0 to `max`, "-0" counting as 0; nothing for any
// other value. The reader keeps integers written without fraction or exponent
// as integers, so 3e2, 300.0 and numbers out of range are floats and refused.
std::optional<std::uint64_t> read_json_unsigned(const nlohmann::json& value, std::uint64_t max);

}  // namespace sorvantel
