/*
 * Looks a name up in HOLD_KEY_NAMES by its long form or its non-empty short form, and from a match
 * gives a key code, a long form or a label. A name with no match gives an error, passes through
 * unchanged, or is upper-cased.
 */
#include "hotkey/hold_key.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace sorvantel {
namespace {

const HoldKeyName* find_hold_key(std::string_view name) {
    auto found = std::ranges::find_if(HOLD_KEY_NAMES, [&](const HoldKeyName& key) {
        // Skipping empty short forms keeps an empty name from matching the F-key entries.
        return name == key.long_form || (!key.short_form.empty() && name == key.short_form);
    });
    return found == HOLD_KEY_NAMES.end() ? nullptr : &*found;
}

}  // namespace

std::expected<platform::KeyCode, std::string> parse_hold_key(std::string_view name) {
    if (const auto* key = find_hold_key(name)) return key->code;
    return std::unexpected(fmt::format("unknown key name: {}", name));
}

std::string_view hold_key_long_form(std::string_view name) {
    const auto* key = find_hold_key(name);
    return key ? key->long_form : name;
}

std::string hold_key_label(std::string_view name) {
    if (const auto* key = find_hold_key(name)) return std::string(key->label);
    std::string upper;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(upper);
    // Example: "caps_lock" becomes "CAPS LOCK".
    std::ranges::replace(upper, '_', ' ');
    return upper;
}

}  // namespace sorvantel
