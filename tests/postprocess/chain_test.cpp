/*
 * GoogleTest tables for the text clean-up steps taken one at a time: scratch commands, filler
 * dropping, comma collapsing, line voice commands and per-app final punctuation, then the word
 * helpers they rest on and the mapping from an executable path to an AppClass. Each parameterised
 * suite pairs a case struct (name, input, expected) with INSTANTIATE_TEST_SUITE_P, and the case
 * name serves both as the generated test name and as what PrintTo prints on failure. The Unicode
 * constants sit before or inside a phrase so that a match found in a lower-cased copy must still
 * cut the original text at the right byte offset. A fixed ForegroundApp at the end checks that the
 * focused app's path goes through the same classification.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foreground_app.hpp"
#include "postprocess/app_class.hpp"
#include "postprocess/app_style.hpp"
#include "postprocess/filler_words.hpp"
#include "postprocess/scratch_commands.hpp"
#include "postprocess/voice_commands.hpp"
#include "postprocess/word_core.hpp"

namespace sorvantel {
namespace {

// "İ" lowers to two characters (three bytes), the Kelvin sign (three bytes)
// to a one-byte "k": both shift byte offsets between a text and its lower case.
const std::string DOTTED_I = "\u0130";
const std::string KELVIN = "\u212A";
// A no-break space is Unicode white space but not ASCII, so rows using it check that trimming and
// splitting go beyond ASCII spaces.
const std::string NBSP = "\u00A0";

// One row of a string-in, string-out table. `name` becomes the gtest test name, so it must hold
// only letters, digits and underscores and be unique within its suite.
struct TextCase {
    std::string name;
    // Makes gtest print a failing parameter as its case name rather than as raw struct bytes.
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
    std::string input;
    std::string expected;
};

std::string case_name(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class ScratchCommands : public ::testing::TestWithParam<TextCase> {};

TEST_P(ScratchCommands, RemovesTheScratchedSentencePart) {
    EXPECT_EQ(apply_scratch_commands(GetParam().input), GetParam().expected);
}

// The rows show the rule: "scratch that" or "strike that", in any letter case and with no word
// boundary needed after it, removes the text back to just after the last sentence mark before it
// (or everything before it when there is none), along with the phrase and a comma that follows it.
// The pieces are joined by one space. A "?" after the phrase stays. The result is trimmed only
// when a phrase was found. Example: "Send the report. Actually scratch that, call Bob." loses
// "Actually scratch that," and gives "Send the report. call Bob.".
INSTANTIATE_TEST_SUITE_P(
    Table, ScratchCommands,
    ::testing::Values(
        TextCase{"back_to_previous_sentence", "Send the report. Actually scratch that, call Bob.", "Send the report. call Bob."},
        TextCase{"no_sentence_end_drops_all_before", "Hello scratch that goodbye", "goodbye"},
        TextCase{"phrase_at_end", "Hello scratch that", ""},
        TextCase{"scratch_first_then_strike", "One. Two scratch that three. Four strike that! five", "One. three. five"},
        TextCase{"repeated_phrase", "a. b scratch that c scratch that d", "a. d"},
        TextCase{"upper_case", "Wait. SCRATCH THAT now", "Wait. now"},
        TextCase{"title_case", "Scratch That, hi", "hi"},
        TextCase{"no_word_boundary", "scratch thatched", "ched"},
        TextCase{"question_mark_ends_sentence", "Really? scratch that ok", "Really? ok"},
        TextCase{"question_mark_after_phrase_stays", "one. scratch that? two", "one. ? two"},
        TextCase{"first_letter_of_rest_unchanged", "Go. scratch that, and so", "Go. and so"},
        TextCase{"no_phrase_not_trimmed", " hello ", " hello "},
        TextCase{"empty", "", ""},
        TextCase{"result_trimmed_of_unicode_space", "Hi." + NBSP + "scratch that" + NBSP, "Hi."},
        TextCase{"dotted_capital_i_before_phrase", DOTTED_I + DOTTED_I + DOTTED_I + ". a scratch that b",
                 DOTTED_I + DOTTED_I + DOTTED_I + ". b"},
        TextCase{"kelvin_sign_before_phrase", KELVIN + KELVIN + KELVIN + ". a strike that b", KELVIN + KELVIN + KELVIN + ". b"},
        TextCase{"kelvin_sign_inside_phrase", "Go. stri" + KELVIN + "e that now", "Go. now"},
        TextCase{"multibyte_text_kept_exactly", "Grüße. Straße scratch that Ende", "Grüße. Ende"}),
    case_name);

// Runs drop_fillers over each row and compares the whole output string.
class DropFillers : public ::testing::TestWithParam<TextCase> {};

TEST_P(DropFillers, DropsHesitationWords) { EXPECT_EQ(drop_fillers(GetParam().input), GetParam().expected); }

// The rows show that a filler is recognised by comparing a word's whole alphanumeric core in any
// case, so "Umbrella", "hmmm" and "Um-hmm" stay. A sentence mark on a dropped filler moves to the
// word before it as a single full stop ("Go UH?" gives "Go.", "Right hmm..." gives "Right."),
// unless that word already ends a sentence. Unicode white space splits words but a zero-width
// space does not, and the words are rejoined with single spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DropFillers,
    ::testing::Values(
        TextCase{"fillers_with_punctuation", "Um, so I think uh we should go.", "so I think we should go."},
        TextCase{"final_filler_keeps_full_stop", "We should go um.", "We should go."},
        TextCase{"no_second_sentence_end", "Done! um.", "Done!"},
        TextCase{"question_filler_adds_full_stop", "Go UH?", "Go."},
        TextCase{"leading_filler_with_stop", "um. hello", "hello"},
        TextCase{"only_fillers", "UM UH? ERM", ""},
        TextCase{"filler_in_parentheses", "well (uh) fine", "well fine"},
        TextCase{"filler_with_ellipsis", "Right hmm...", "Right."},
        TextCase{"whole_core_compared", "Umbrella hmmm Um-hmm", "Umbrella hmmm Um-hmm"},
        TextCase{"accented_is_not_filler", "\u00DAm ok", "\u00DAm ok"},
        TextCase{"line_breaks_become_spaces", "a\n\nb", "a b"},
        TextCase{"unicode_white_space_splits", "well" + NBSP + "um\u2003okay\u3000", "well okay"},
        TextCase{"zero_width_space_does_not_split", "a\u200Bum b", "a\u200Bum b"},
        TextCase{"comma_runs", "so , , yes", "so, yes"},
        TextCase{"commas_left_by_filler", "yes , um , no", "yes, no"},
        TextCase{"three_commas_one_pass", ",,,", ",,"},
        TextCase{"empty", "", ""},
        TextCase{"white_space_only", " \t\n", ""}),
    case_name);

// Each match of the pattern becomes a single comma, in one left-to-right pass that does not rescan
// its own output. In "a , , , b" the first ", ," becomes ",", which gives "a , , b". In ",,,," the
// matches at 0 and 2 each become ",", which gives ",,".
TEST(CollapseCommas, OnePassLeftToRight) {
    EXPECT_EQ(collapse_commas("a , , , b", ", ,"), "a , , b");
    EXPECT_EQ(collapse_commas(",,,,", ",,"), ",,");
    EXPECT_EQ(collapse_commas("x ,y", " ,"), "x,y");
    EXPECT_EQ(collapse_commas("none", ",,"), "none");
}

// Runs apply_voice_commands over each row.
class VoiceCommands : public ::testing::TestWithParam<TextCase> {};

TEST_P(VoiceCommands, ReplacesLineCommands) { EXPECT_EQ(apply_voice_commands(GetParam().input), GetParam().expected); }

// The rows show "new paragraph" becoming "\n\n" and "new line" becoming "\n", in any letter case
// and with no word boundary after. White space and a sentence mark on either side of the phrase
// go, and so does a comma after it. The next character is upper-cased with full Unicode mapping in
// the root locale: "ß" becomes "SS", "istanbul" gets a plain "I", and a combining mark stays
// behind its base letter. Text away from the phrases is not trimmed, so " x new line " keeps its
// leading space.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceCommands,
    ::testing::Values(
        TextCase{"new_line_capitalises_next", "first line new line second line", "first line\nSecond line"},
        TextCase{"punctuation_around_removed", "Hello. New line. world", "Hello\nWorld"},
        TextCase{"new_paragraph_alone", "new paragraph", "\n\n"},
        TextCase{"at_end", "ends with new line", "ends with\n"},
        TextCase{"paragraph_before_line", "a new paragraph b new line c", "a\n\nB\nC"},
        TextCase{"no_word_boundary", "new lines", "\nS"},
        TextCase{"paragraph_not_read_as_line", "new paragraphs", "\n\nS"},
        TextCase{"upper_case_phrase", "NEW LINE ok", "\nOk"},
        TextCase{"sharp_s_word_keeps_rest", "new line stra\u00DFe", "\nStra\u00DFe"},
        TextCase{"sharp_s_upper_cases_to_two", "new line \u00DFa", "\nSSa"},
        TextCase{"accented_first_letter", "new line \u00E9lan", "\n\u00C9lan"},
        TextCase{"combining_mark_stays", "new line e\u0301cole", "\nE\u0301cole"},
        TextCase{"root_locale_upper_case", "new line istanbul", "\nIstanbul"},
        TextCase{"nothing_trimmed", " x new line ", " x\n"},
        TextCase{"dotted_capital_i_before_phrase", DOTTED_I + DOTTED_I + " new line x", DOTTED_I + DOTTED_I + "\nX"},
        TextCase{"kelvin_sign_before_phrase", KELVIN + " new line x", KELVIN + "\nX"},
        TextCase{"no_phrase", "a line that is new", "a line that is new"}),
    case_name);

// One row for apply_app_style: the same text-in, text-out shape as TextCase, plus the class of the
// app that gets the text.
struct StyleCase {
    std::string name;
    friend void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }
    AppClass app_class;
    std::string input;
    std::string expected;
};

class AppStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(AppStyle, AdjustsFinalPunctuation) {
    EXPECT_EQ(apply_app_style(GetParam().input, GetParam().app_class), GetParam().expected);
}

// CodeOrTerminal removes every "." at the very end and then trims white space, so dots followed by
// white space stay ("done.\n" gives "done."). Chat removes one final "." only from a single
// sentence ending in one dot; two sentences or an ellipsis stay. Other leaves the text as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, AppStyle,
    ::testing::Values(
        StyleCase{"code_drops_dot", AppClass::CodeOrTerminal, "ls -la.", "ls -la"},
        StyleCase{"code_drops_all_dots", AppClass::CodeOrTerminal, "done...", "done"},
        StyleCase{"code_dots_before_white_space_stay", AppClass::CodeOrTerminal, "done.\n", "done."},
        StyleCase{"code_trims_unicode_space", AppClass::CodeOrTerminal, "x. " + NBSP, "x."},
        StyleCase{"code_keeps_other_marks", AppClass::CodeOrTerminal, "Really?", "Really?"},
        StyleCase{"code_empty", AppClass::CodeOrTerminal, "", ""},
        StyleCase{"chat_one_sentence", AppClass::Chat, "See you.", "See you"},
        StyleCase{"chat_two_sentences", AppClass::Chat, "Hi. See you.", "Hi. See you."},
        StyleCase{"chat_question", AppClass::Chat, "Really?", "Really?"},
        StyleCase{"chat_not_ending_with_dot", AppClass::Chat, "Hi. ok", "Hi. ok"},
        StyleCase{"chat_ellipsis_counts_three", AppClass::Chat, "Wait...", "Wait..."},
        StyleCase{"other_unchanged", AppClass::Other, "See you.", "See you."}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return info.param.name; });

// The result runs from the first to the last alphanumeric code point, so punctuation inside the
// word, such as the apostrophe in "kube's", is kept. When there is none, the result is empty.
TEST(TrimNonAlphanumeric, KeepsFirstToLastAlphanumeric) {
    EXPECT_EQ(trim_non_alphanumeric("(Hello!)"), "Hello");
    EXPECT_EQ(trim_non_alphanumeric("--"), "");
    EXPECT_EQ(trim_non_alphanumeric(""), "");
    EXPECT_EQ(trim_non_alphanumeric("caf\u00E9,"), "caf\u00E9");
    EXPECT_EQ(trim_non_alphanumeric("\u00ABna\u00EFvet\u00E9\u00BB"), "na\u00EFvet\u00E9");
    EXPECT_EQ(trim_non_alphanumeric("'kube's'"), "kube's");
    // Digits of every script and other numbers count: Nd, Nl, No.
    EXPECT_EQ(trim_non_alphanumeric("(\u0663\u0664)"), "\u0663\u0664");
    EXPECT_EQ(trim_non_alphanumeric("\u216B."), "\u216B");
    EXPECT_EQ(trim_non_alphanumeric("x\u00B2!"), "x\u00B2");
    // A combining mark is not alphanumeric by itself.
    EXPECT_EQ(trim_non_alphanumeric("cafe\u0301!"), "cafe");
    // Ill-formed bytes are never part of a core, and never split one.
    EXPECT_EQ(trim_non_alphanumeric("\xFF" "ab\xC3"), "ab");
}

// The result points into the argument's storage, so the string passed in must outlive the view; a
// temporary would leave it dangling.
TEST(TrimNonAlphanumeric, IsAViewIntoTheWord) {
    const std::string word = "(Hello)";
    const std::string_view core = trim_non_alphanumeric(word);
    EXPECT_EQ(core.data(), word.data() + 1);
}

// Only the characters after the first are checked for upper case. A single capital or an empty
// word gives true.
TEST(HasNoInnerUppercase, LooksPastTheFirstCharacter) {
    EXPECT_FALSE(has_no_inner_uppercase("iPhone"));
    EXPECT_TRUE(has_no_inner_uppercase("Paris"));
    EXPECT_TRUE(has_no_inner_uppercase("\u00C9"));
    EXPECT_TRUE(has_no_inner_uppercase(""));
    EXPECT_FALSE(has_no_inner_uppercase("\u00E9\u00C9"));
    EXPECT_FALSE(has_no_inner_uppercase("stra\u1E9E"));  // capital sharp s
    EXPECT_TRUE(has_no_inner_uppercase("\u00C9cole"));
}

// True only when the last byte is '.', '!' or '?'. An empty text gives false, and so does a word
// with a dot inside it, such as "e.g".
TEST(EndsSentence, LooksAtTheLastCharacter) {
    EXPECT_TRUE(ends_sentence("done."));
    EXPECT_TRUE(ends_sentence("stop!"));
    EXPECT_TRUE(ends_sentence("really?"));
    EXPECT_TRUE(ends_sentence("?"));
    EXPECT_FALSE(ends_sentence(""));
    EXPECT_FALSE(ends_sentence("wait,"));
    EXPECT_FALSE(ends_sentence("e.g"));
    EXPECT_FALSE(ends_sentence("so\u2026"));  // a horizontal ellipsis is not a full stop
}

// One row mapping a path to the class expected for it.
struct AppCase {
    std::string name;
    friend void PrintTo(const AppCase& c, std::ostream* os) { *os << c.name; }
    std::string path;
    AppClass expected;
};

class ClassifyExecutable : public ::testing::TestWithParam<AppCase> {};

TEST_P(ClassifyExecutable, FromTheFileName) { EXPECT_EQ(classify_executable(GetParam().path), GetParam().expected); }

// The rows show classification by the last path component with its stem cut at the last dot:
// "kitty.tar.gz" gives "kitty.tar", a name starting with a dot is kept whole, and a trailing
// separator is skipped. Both "/" and "\\" separate components. The stem is lower-cased with full
// case mapping and matched as a substring, except for short names such as "st" that must match
// exactly. Code or terminal wins over chat. The program's own name, a bare root and an empty path
// give Other.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyExecutable,
    ::testing::Values(
        AppCase{"windows_code", "C:\\Apps\\Code.exe", AppClass::CodeOrTerminal},
        AppCase{"windows_chat", "WhatsApp.exe", AppClass::Chat},
        AppCase{"substring_match", "Xcode.exe", AppClass::CodeOrTerminal},
        AppCase{"code_wins_over_chat", "C:\\x\\SlackCode.exe", AppClass::CodeOrTerminal},
        AppCase{"own_name_windows", "C:\\Tools\\Sorvantel.exe", AppClass::Other},
        AppCase{"own_name_linux", "/usr/local/bin/SORVANTEL", AppClass::Other},
        AppCase{"linux_terminal_by_substring", "/usr/libexec/gnome-terminal-server", AppClass::CodeOrTerminal},
        AppCase{"linux_code", "/usr/share/code/code", AppClass::CodeOrTerminal},
        AppCase{"linux_konsole", "/usr/bin/konsole", AppClass::CodeOrTerminal},
        AppCase{"linux_st_exact", "/usr/local/bin/st", AppClass::CodeOrTerminal},
        AppCase{"linux_st_not_substring", "/usr/games/steam", AppClass::Other},
        AppCase{"linux_intellij", "/opt/idea-IU/bin/idea", AppClass::CodeOrTerminal},
        AppCase{"linux_signal", "/opt/Signal/signal-desktop", AppClass::Chat},
        AppCase{"linux_telegram", "/usr/bin/Telegram", AppClass::Chat},
        AppCase{"linux_browser", "/usr/lib/firefox/firefox", AppClass::Other},
        AppCase{"stem_to_last_dot", "/opt/kitty.tar.gz", AppClass::CodeOrTerminal},
        AppCase{"leading_dot_name_whole", "/home/u/.slack", AppClass::Chat},
        AppCase{"trailing_separator", "/opt/slack/", AppClass::Chat},
        AppCase{"kelvin_sign_lowers_to_k", "/usr/bin/" + KELVIN + "itty", AppClass::CodeOrTerminal},
        AppCase{"no_component", "/", AppClass::Other},
        AppCase{"empty_path", "", AppClass::Other}),
    [](const ::testing::TestParamInfo<AppCase>& info) { return info.param.name; });

// Reports a fixed executable path; std::nullopt stands for a focused app whose path could not be
// found.
class FixedForegroundApp : public platform::ForegroundApp {
public:
    explicit FixedForegroundApp(std::optional<std::string> path) : path_(std::move(path)) {}
    std::optional<std::string> executable_path() override { return path_; }

private:
    std::optional<std::string> path_;
};

// A known path is classified like the same path in ClassifyExecutable, and an unknown path falls
// back to Other.
TEST(ForegroundAppClass, ClassifiesTheFocusedExecutable) {
    FixedForegroundApp chat("/usr/bin/discord");
    EXPECT_EQ(foreground_app_class(chat), AppClass::Chat);
    FixedForegroundApp unknown(std::nullopt);
    EXPECT_EQ(foreground_app_class(unknown), AppClass::Other);
}

}  // namespace
}  // namespace sorvantel
