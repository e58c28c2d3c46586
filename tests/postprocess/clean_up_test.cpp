/*
 * Runs clean_up on one dictated text per row, each with its own Settings and a CleanUpContext
 * whose callbacks count class lookups and record what is sent for polishing. Each row checks the
 * final text, the app class returned with it, that the foreground class is asked for exactly once,
 * and the exact polish request or its absence. Together the rows fix the order of the chain:
 * scratch commands, fillers, voice commands, app style, and polishing last on the styled text.
 */
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/clean_up.hpp"

namespace sorvantel {
namespace {

// One dictated text through the chain, the vocabulary's learning left out (it
// saves to the data folder; the worker's tests cover it).
struct ChainCase {
    std::string name;
    // Changes the default settings for the row; a null function leaves them as they are.
    std::function<void(Settings&)> setup;
    AppClass app_class;
    std::string input;
    std::string expected;
    // The text the language model is asked to polish; nothing when it is never asked.
    std::optional<std::string> polish_request;
    friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }
};

class CleanUpChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(CleanUpChain, RunsItsStepsInOrder) {
    const ChainCase& c = GetParam();
    Settings settings;
    settings.learn_vocabulary = false;
    if (c.setup) c.setup(settings);
    SharedVocabulary vocabulary;
    // The lookup is counted so the test can check it happens exactly once, even in the row with
    // every step off.
    int app_class_asked = 0;
    std::vector<std::string> polish_requests;
    const CleanUpContext context{
        .vocabulary = vocabulary,
        .foreground_app_class = [&] {
            ++app_class_asked;
            return c.app_class;
        },
        .polish = [&](const std::string& text, const std::string& model) -> std::optional<std::string> {
            EXPECT_EQ(model, "llama3");
            polish_requests.push_back(text);
            return "polished: " + text;
        },
    };

    const CleanedText cleaned = clean_up(c.input, settings, context);

    EXPECT_EQ(cleaned.text, c.expected);
    EXPECT_EQ(cleaned.app_class, c.app_class);
    EXPECT_EQ(app_class_asked, 1);
    EXPECT_EQ(polish_requests,
              c.polish_request ? std::vector<std::string>{*c.polish_request} : std::vector<std::string>{});
}

// Polishing is left at its default, and the every_step_off row expects no polish request.
void all_off(Settings& s) {
    s.voice_commands = false;
    s.remove_fillers = false;
    s.context_aware = false;
}

void polish_with_llama3(Settings& s) {
    s.polish = true;
    s.polish_model = "llama3";
}

// Example, polish_gets_the_styled_text: "uh ls dash la." loses "uh" to filler removal, then the
// CodeOrTerminal style drops the final dot, so the model is asked about "ls dash la" and its reply
// becomes the result. In the last row polishing is on but no model is set, so nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanUpChain,
    ::testing::Values(
        ChainCase{"every_step_off", all_off, AppClass::CodeOrTerminal, "Um, scratch that new line x.",
                  "Um, scratch that new line x.", std::nullopt},
        // Scratch commands come first: a filler inside the phrase is dropped too late to make one.
        ChainCase{"scratch_commands_before_fillers", nullptr, AppClass::Other, "Hi. a scratch um that b",
                  "Hi. a scratch that b", std::nullopt},
        ChainCase{"fillers_before_voice_commands_keep_the_line_break", nullptr, AppClass::Other,
                  "Um hello new line world.", "hello\nWorld.", std::nullopt},
        ChainCase{"style_after_voice_commands", nullptr, AppClass::Chat, "Hello. New line bye.", "Hello\nBye",
                  std::nullopt},
        ChainCase{"polish_gets_the_styled_text", polish_with_llama3, AppClass::CodeOrTerminal, "uh ls dash la.",
                  "polished: ls dash la", "ls dash la"},
        ChainCase{"polish_without_a_model_is_never_asked", [](Settings& s) { s.polish = true; }, AppClass::Other,
                  "Hello.", "Hello.", std::nullopt}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
