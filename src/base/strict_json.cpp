#include "base/strict_json.hpp"

#include <algorithm>

namespace sorvantel {

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text,
                                                         std::span<const std::string_view> names) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
    // The JSON reader takes a NUL for the end of the text and would accept what precedes it.
    if (text.find('\0') != std::string_view::npos) return std::unexpected("NUL byte");

    StrictJson parsed{.root = {}, .member_counts = std::vector<int>(names.size(), 0)};
    nlohmann::json::parser_callback_t count_members = [&](int depth, nlohmann::json::parse_event_t event,
                                                          nlohmann::json& value) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && value.is_string()) {
            const auto found = std::ranges::find(names, value.get_ref<const std::string&>());
            if (found != names.end()) ++parsed.member_counts[static_cast<std::size_t>(found - names.begin())];
        }
        return true;
    };
    parsed.root = nlohmann::json::parse(text.begin(), text.end(), count_members, /*allow_exceptions=*/false);
    if (parsed.root.is_discarded()) return std::unexpected("invalid JSON");
    return parsed;
}

std::optional<std::uint64_t> read_json_unsigned(const nlohmann::json& value, std::uint64_t max) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;  // "-0"
    return std::nullopt;
}

}  // namespace sorvantel
