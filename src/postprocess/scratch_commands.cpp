#include "postprocess/scratch_commands.hpp"

#include <array>

#include "postprocess/phrase_search.hpp"
#include "postprocess/unicode_text.hpp"

namespace sorvantel {
namespace {

constexpr std::array<std::string_view, 2> SCRATCH_PHRASES = {"scratch that", "strike that"};

// Punctuation left behind by the phrase ("scratch that, call Bob"); "?" stays.
constexpr std::string_view LEADING_LEFTOVERS = " !,.";
constexpr std::string_view SENTENCE_ENDS = ".!?";

}  // namespace

std::string apply_scratch_commands(std::string_view text) {
    std::string current(text);
    for (std::string_view phrase : SCRATCH_PHRASES) {
        while (auto match = find_ignoring_case(current, phrase)) {
            // The sentence ends are ASCII, so a byte search finds whole characters.
            const std::size_t sentence_end = std::string_view(current).substr(0, match->begin).find_last_of(SENTENCE_ENDS);
            const bool found_end = sentence_end != std::string_view::npos;
            const std::string_view kept = found_end ? std::string_view(current).substr(0, sentence_end + 1) : std::string_view();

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
