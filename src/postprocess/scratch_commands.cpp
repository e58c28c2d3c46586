#include "postprocess/scratch_commands.hpp"

#include <algorithm>
#include <array>

#include "base/unicode_text.hpp"
#include "postprocess/phrase_search.hpp"

namespace sorvantel {
namespace {

constexpr std::array<std::string_view, 2> SCRATCH_PHRASES = {"scratch that", "strike that"};

// Punctuation left behind by the phrase ("scratch that, call Bob"); "?" stays.
constexpr std::string_view LEADING_LEFTOVERS = " !,.";

}  // namespace

std::string apply_scratch_commands(std::string_view text) {
    std::string current(text);
    for (std::string_view phrase : SCRATCH_PHRASES) {
        while (auto match = find_ignoring_case(current, phrase)) {
            // Kept: everything up to the last sentence end before the phrase, that
            // end included. Sentence ends are ASCII, so a byte search finds whole characters.
            const std::string_view before = std::string_view(current).substr(0, match->begin);
            const auto last_end = std::find_if(before.rbegin(), before.rend(), [](char c) {
                return text::is_sentence_end(static_cast<unsigned char>(c));
            });
            const std::string_view kept = before.substr(0, static_cast<std::size_t>(before.rend() - last_end));
            const bool found_end = !kept.empty();

            std::string_view rest = std::string_view(current).substr(match->end);
            const std::size_t rest_start = rest.find_first_not_of(LEADING_LEFTOVERS);
            rest = rest_start == std::string_view::npos ? std::string_view() : rest.substr(rest_start);

            std::string joined(kept);
            if (found_end) joined += ' ';
            joined += rest;
            current = std::string(text::trim_white_space(joined));
        }
    }
    return current;
}

}  // namespace sorvantel
