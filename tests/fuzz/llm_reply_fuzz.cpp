// Feeds arbitrary bytes as a reply of the local language-model server, read
// the two ways the program reads one: reading must never throw or crash, and
// what it keeps is exactly the full value tree of the text cut down to the
// kept path, for every text the value tree reads and that nests no deeper
// than allowed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_require.hpp"
#include "postprocess/reply_json.hpp"

namespace {

using nlohmann::json;
using sorvantel::EACH_ELEMENT;
using sorvantel::fuzz::require;

constexpr std::string_view RESPONSE_PATH[] = {"response"};
constexpr std::string_view MODEL_NAME_PATH[] = {"models", EACH_ELEMENT, "name"};
constexpr std::size_t MAX_ELEMENTS = 3;

std::size_t depth_of(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
    return value.is_structured() ? deepest + 1 : 0;
}

// The value as the reader keeps it: along the path only, an array's first
// MAX_ELEMENTS elements, and a container at the path's end (or off it) empty.
json cut_to_path(const json& value, std::span<const std::string_view> path) {
    if (!value.is_structured()) return value;
    json kept(value.type());
    if (path.empty()) return kept;
    if (value.is_array() && path.front() == EACH_ELEMENT) {
        for (std::size_t i = 0; i < value.size() && i < MAX_ELEMENTS; ++i) kept.push_back(cut_to_path(value[i], path.subspan(1)));
    } else if (value.is_object()) {
        const auto member = value.find(std::string(path.front()));
        if (member != value.end()) kept[member.key()] = cut_to_path(*member, path.subspan(1));
    }
    return kept;
}

void check(std::string_view text, std::span<const std::string_view> path) {
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    const auto read = sorvantel::read_reply_json(text, {.kept = path, .max_elements = MAX_ELEMENTS, .deadline = far});
    const json whole = json::parse(text, nullptr, false);
    const bool readable = !whole.is_discarded() && depth_of(whole) <= sorvantel::REPLY_MAX_DEPTH;
    require(read.has_value() == readable, "a reply is read exactly when it is JSON within the nesting limit");
    if (read) require(*read == cut_to_path(whole, path), "what is kept is the value tree cut to the kept path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = sorvantel::fuzz::as_text(data, size);
    check(text, RESPONSE_PATH);
    check(text, MODEL_NAME_PATH);
    return 0;
}
