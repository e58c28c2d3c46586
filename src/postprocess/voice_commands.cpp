/*
 * Turns spoken line-break commands into line feeds, one phrase at a time, searching the whole text
 * again after each replacement until no match remains. For each match it trims spaces, commas and
 * periods on both sides. It then joins the two sides with the line feeds and upper-cases the first
 * character after them.
 */
#include "postprocess/voice_commands.hpp"

#include <array>
#include <utility>

#include "base/unicode_text.hpp"
#include "postprocess/phrase_search.hpp"

namespace sorvantel {
namespace {

// "new paragraph" first: it must not be read as "new" + "paragraph".
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> VOICE_COMMANDS = {{
    {"new paragraph", "\n\n"},
    {"new line", "\n"},
}};

// "!" and "?" stay: "Done! new line ok" becomes "Done!\nOk".
constexpr std::string_view SURROUNDING_PUNCTUATION = " ,.";

}  // namespace

std::string apply_voice_commands(std::string_view text) {
    std::string current(text);
    for (const auto& [phrase, replacement] : VOICE_COMMANDS) {
        while (auto match = find_ignoring_case(current, phrase)) {
            // These are views into `current`; their bytes are copied into `joined` before
            // `current` is replaced.
            const std::string_view whole = current;
            std::string_view before = whole.substr(0, match->begin);
            const std::size_t before_end = before.find_last_not_of(SURROUNDING_PUNCTUATION);
            before = before_end == std::string_view::npos ? std::string_view() : before.substr(0, before_end + 1);

            std::string_view after = whole.substr(match->end);
            const std::size_t after_start = after.find_first_not_of(SURROUNDING_PUNCTUATION);
            after = after_start == std::string_view::npos ? std::string_view() : after.substr(after_start);

            std::string joined(before);
            joined += replacement;
            if (!after.empty()) {
                const text::Utf8Char first = text::decode_char(after, 0);
                // The whole UTF-8 sequence of the first character is passed, so a multi-byte
                // letter is upper-cased as one character.
                joined += text::upper_case_char(after.substr(0, first.end));
                joined += after.substr(first.end);
            }
            current = std::move(joined);
        }
    }
    return current;
}

}  // namespace sorvantel
