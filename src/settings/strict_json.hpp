#pragma once

#include <expected>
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
// mark": the JSON reader would skip it) and anything that is not JSON ("invalid
// JSON"). A repeated member is visible only while parsing, since the value tree
// keeps one of them, so the members named in `names` are counted on the way.
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text,
                                                         std::span<const std::string_view> names);

}  // namespace sorvantel
