/*
 * Tests the vocabulary post-processing from four sides: learning distinctive spellings from
 * dictated text, correcting single words and whole texts, reading and writing the JSON text form,
 * and keeping that text in a file on disk. The table tests take named cases through TestWithParam.
 * Their data comes from sample_vocabulary or from vocabulary_of. The file tests run in a
 * TempDataDir folder. There, load_vocabulary, save_vocabulary, set_custom_word and
 * remove_custom_word act on vocabulary.json and on the numbered copies kept of unreadable files.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/vocabulary.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using Learned = decltype(Vocabulary::learned);
using testing::read_text;
using testing::TempDataDir;
using testing::write_text;

// The exact text that vocabulary_to_text gives for an empty vocabulary: two-space indentation,
// empty objects written as {}, and no final line feed.
const std::string EMPTY_FILE_TEXT = "{\n  \"custom\": {},\n  \"learned\": {}\n}";

struct LearnCase {
    std::string name;
    // Prints only the case name, so a failing table row is reported by its name and not by a dump
    // of its fields.
    friend void PrintTo(const LearnCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    // Lower-cased key, then each spelling seen, then how often it was seen; an empty map means
    // nothing may be learned from the text.
    Learned expected;
};

class LearnSpellings : public ::testing::TestWithParam<LearnCase> {};

TEST_P(LearnSpellings, CountsDistinctiveSpellings) {
    Vocabulary vocabulary;
    learn_spellings(vocabulary, GetParam().text);
    EXPECT_EQ(vocabulary.learned, GetParam().expected);
}

// The cases show which words count as distinctive: an inner capital, all capitals, or a capital
// that does not open a sentence. A word at the start of the text or after '.', '?' or '!' is not
// learned, but one after a line feed is. Single letters, pure numbers and lower-case words stay
// out. Keys use full Unicode lower-casing, as the dotted-capital-I and final-sigma cases show.
// Punctuation and ill-formed bytes are cut from the core.
INSTANTIATE_TEST_SUITE_P(
    Table, LearnSpellings,
    ::testing::Values(
        LearnCase{"inner_capital_and_all_capitals", "I bought an iPhone today. The NASA rover",
                  {{"iphone", {{"iPhone", 1}}}, {"nasa", {{"NASA", 1}}}}},
        LearnCase{"capital_inside_sentence", "Hello Paris", {{"paris", {{"Paris", 1}}}}},
        LearnCase{"capital_after_full_stop", "Hello. Paris", {}},
        LearnCase{"capital_first_word", "Paris is nice", {}},
        LearnCase{"every_sentence_end", "Why? Paris! London", {}},
        LearnCase{"punctuation_around_core", "go (Paris).", {{"paris", {{"Paris", 1}}}}},
        LearnCase{"letters_and_digits", "R2D2 2024 x2 A", {{"r2d2", {{"R2D2", 1}}}}},
        LearnCase{"lone_two_byte_letter", "\u00C9", {{"\u00E9", {{"\u00C9", 1}}}}},
        LearnCase{"line_break_is_no_sentence_end", "Hello\nWorld", {{"world", {{"World", 1}}}}},
        LearnCase{"repeated_spelling", "NASA NASA nasa", {{"nasa", {{"NASA", 2}}}}},
        LearnCase{"two_spellings_one_word", "go NASA and Nasa", {{"nasa", {{"NASA", 1}, {"Nasa", 1}}}}},
        LearnCase{"dotted_capital_i_key", "go \u0130STANBUL", {{"i\u0307stanbul", {{"\u0130STANBUL", 1}}}}},
        LearnCase{"final_sigma_key", "go \u039F\u0394\u039F\u03A3", {{"\u03BF\u03B4\u03BF\u03C2", {{"\u039F\u0394\u039F\u03A3", 1}}}}},
        LearnCase{"non_breaking_space_splits", "go\u00A0Paris", {{"paris", {{"Paris", 1}}}}},
        LearnCase{"ill_formed_byte_not_in_core", "go \xFF" "AB", {{"ab", {{"AB", 1}}}}}),
    [](const ::testing::TestParamInfo<LearnCase>& info) { return info.param.name; });

// Counts saturate instead of wrapping: MAX - 1 plus one is MAX, and the two further sightings
// leave it at MAX rather than turning it into 0 or 1.
TEST(LearnSpellings, CountsStopAtTheirMaximum) {
    constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
    Vocabulary vocabulary;
    vocabulary.learned["nasa"]["NASA"] = MAX - 1;
    learn_spellings(vocabulary, "NASA NASA NASA");
    EXPECT_EQ(vocabulary.learned["nasa"]["NASA"], MAX);
}

// Shared data for the correction tests. "paris" has only 2 sightings, which learned_below_minimum
// shows is too few to apply. "iphone" has 5 against 4, "tie" has an exact tie, "kube" is both
// custom and learned, and "none" has an empty spelling map.
Vocabulary sample_vocabulary() {
    Vocabulary v;
    v.custom = {{"kube", "Kubernetes"}, {"new york", "NYC"}, {"e.g.", "for example"}, {"blank", ""}};
    v.learned = {
        {"paris", {{"Paris", 2}}},
        {"iphone", {{"iPhone", 5}, {"Iphone", 4}}},
        {"caf\u00E9", {{"CAF\u00C9", 3}}},
        {"\u043C\u043E\u0441\u043A\u0432\u0430", {{"\u041C\u043E\u0441\u043A\u0432\u0430", 4}}},
        {"tie", {{"TiE", 3}, {"TIE", 3}}},
        {"kube", {{"KUBE", 9}}},
        {"none", {}},
    };
    return v;
}

struct WordCase {
    std::string name;
    friend void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }
    std::string word;
    std::string expected;
};

class CorrectWord : public ::testing::TestWithParam<WordCase> {};

// Each case corrects one whitespace-free piece, keeping the punctuation around the core.
TEST_P(CorrectWord, ReplacesTheCore) { EXPECT_EQ(correct_word(sample_vocabulary(), GetParam().word), GetParam().expected); }

// Custom entries match in any case and win over learned ones; an empty written form erases the
// core but keeps the trailing comma. A learned spelling replaces only a core that is all lower
// case or capitalised only at its start, so "IPhone" stays. On equal counts the byte-smaller
// spelling wins: "TIE" before "TiE", because 'I' is 0x49 and 'i' is 0x69.
INSTANTIATE_TEST_SUITE_P(
    Table, CorrectWord,
    ::testing::Values(
        WordCase{"custom_keeps_prefix_and_suffix", "(kube),", "(Kubernetes),"},
        WordCase{"custom_any_case", "KUBE", "Kubernetes"},
        WordCase{"custom_wins_over_learned", "kube", "Kubernetes"},
        WordCase{"apostrophe_inside_core", "kube's", "kube's"},
        WordCase{"spoken_form_with_space_never_matches", "york", "york"},
        WordCase{"spoken_form_with_final_punctuation_never_matches", "e.g.", "e.g."},
        WordCase{"empty_written_form", "blank,", ","},
        WordCase{"learned_below_minimum", "paris", "paris"},
        WordCase{"learned_most_counted", "iphone.", "iPhone."},
        WordCase{"learned_capitalised_input", "Iphone", "iPhone"},
        WordCase{"inner_capital_left_alone", "IPhone", "IPhone"},
        WordCase{"already_the_spelling", "iPhone", "iPhone"},
        WordCase{"non_ascii_last_letter", "caf\u00E9!", "CAF\u00C9!"},
        WordCase{"cyrillic", "\u043C\u043E\u0441\u043A\u0432\u0430,", "\u041C\u043E\u0441\u043A\u0432\u0430,"},
        WordCase{"tie_first_in_byte_order", "tie", "TIE"},
        WordCase{"empty_inner_map", "none", "none"},
        WordCase{"unknown", "hello", "hello"},
        WordCase{"no_alphanumeric", "--", "--"},
        WordCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return info.param.name; });

// Splitting happens at single space characters only. Double, leading and trailing spaces come back
// unchanged, and "paris" stays because its count of 2 is below the minimum.
TEST(ApplyVocabulary, CorrectsPiecesBetweenSingleSpaces) {
    const Vocabulary v = sample_vocabulary();
    EXPECT_EQ(apply_vocabulary(v, "my  kube"), "my  Kubernetes");
    EXPECT_EQ(apply_vocabulary(v, " kube "), " Kubernetes ");
    EXPECT_EQ(apply_vocabulary(v, "kube\nkube"), "kube\nkube");  // one piece: its core holds the line feed
    EXPECT_EQ(apply_vocabulary(v, "iphone. paris"), "iPhone. paris");
    EXPECT_EQ(apply_vocabulary(v, ""), "");
}

// Order matters here. learn_spellings sees "Paris" inside the sentence and raises its count from 2
// to 3, and only then does apply_vocabulary correct the lower-case "paris" later in the same text.
// "Visit" opens the sentence and is not learned.
TEST(ApplyVocabulary, ThirdCountAppliesInTheSameDictation) {
    Vocabulary v = sample_vocabulary();
    const std::string text = "Visit Paris or paris";
    learn_spellings(v, text);
    EXPECT_EQ(apply_vocabulary(v, text), "Visit Paris or Paris");
}

struct ParseCase {
    std::string name;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::optional<Vocabulary> expected;  // nothing: the text is refused
};

// Builds the expected vocabularies of the table cases; learned defaults to empty so custom-only
// cases stay short.
Vocabulary vocabulary_of(decltype(Vocabulary::custom) custom, Learned learned = {}) {
    Vocabulary v;
    v.custom = std::move(custom);
    v.learned = std::move(learned);
    return v;
}

class ParseVocabulary : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVocabulary, FollowsTheReadingRules) {
    auto parsed = parse_vocabulary(GetParam().text);
    // Presence is compared first and fatally, so the dereferences below run only when both sides
    // hold a vocabulary.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value());
    if (!parsed) return;
    EXPECT_EQ(parsed->custom, GetParam().expected->custom);
    EXPECT_EQ(parsed->learned, GetParam().expected->learned);
}

// A top-level object may hold "custom" and "learned" in either order and may leave either out;
// unknown members are skipped whatever they hold. Counts must be whole numbers from 0 to
// 4294967295. An array of one or two objects is read as custom, then learned. A repeated top-level
// member, a byte order mark, trailing non-space text or empty text is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseVocabulary,
    ::testing::Values(
        ParseCase{"empty_object", "{}", Vocabulary{}},
        ParseCase{"only_custom", R"({"custom": {"kube": "Kubernetes"}})", vocabulary_of({{"kube", "Kubernetes"}})},
        ParseCase{"learned_first", R"({"learned": {"x": {"X": 3}}, "custom": {}})", vocabulary_of({}, {{"x", {{"X", 3}}}})},
        ParseCase{"later_name_wins", R"({"custom": {"a": "1", "a": "2"}})", vocabulary_of({{"a", "2"}})},
        ParseCase{"other_members_ignored", R"({"other": [1, {"x": null}], "custom": {}})", Vocabulary{}},
        ParseCase{"largest_count", R"({"learned": {"x": {"X": 4294967295}}})",
                  vocabulary_of({}, {{"x", {{"X", 4294967295u}}}})},
        ParseCase{"trailing_white_space", "{} \t\r\n", Vocabulary{}},
        ParseCase{"array_of_two", R"([{"a": "B"}, {"x": {"X": 0}}])", vocabulary_of({{"a", "B"}}, {{"x", {{"X", 0}}}})},
        ParseCase{"array_of_one", R"([{"a": "B"}])", vocabulary_of({{"a", "B"}})},
        ParseCase{"empty_array", "[]", Vocabulary{}},
        ParseCase{"custom_twice", R"({"custom": {}, "custom": {}})", std::nullopt},
        ParseCase{"negative_count", R"({"learned": {"x": {"X": -1}}})", std::nullopt},
        ParseCase{"fraction_count", R"({"learned": {"x": {"X": 1.5}}})", std::nullopt},
        ParseCase{"count_too_large", R"({"learned": {"x": {"X": 4294967296}}})", std::nullopt},
        ParseCase{"count_as_string", R"({"learned": {"x": {"X": "3"}}})", std::nullopt},
        ParseCase{"written_form_not_string", R"({"custom": {"a": 1}})", std::nullopt},
        ParseCase{"custom_null", R"({"custom": null})", std::nullopt},
        ParseCase{"learned_word_not_object", R"({"learned": {"x": []}})", std::nullopt},
        ParseCase{"text_after_brace", "{} x", std::nullopt},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF{}", std::nullopt},
        ParseCase{"array_of_three", "[{}, {}, {}]", std::nullopt},
        ParseCase{"not_an_object", R"("custom")", std::nullopt},
        ParseCase{"broken_json", R"({"custom": {)", std::nullopt},
        ParseCase{"empty_text", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(VocabularyText, IsTwoSpaceIndentedJson) {
    EXPECT_EQ(vocabulary_to_text(Vocabulary{}), EMPTY_FILE_TEXT);
    // The trailing comma inside the learned initializer list is allowed by C++ and adds no
    // element.
    EXPECT_EQ(vocabulary_to_text(vocabulary_of({{"kube", "Kubernetes"}}, {{"paris", {{"Paris", 2}}}, })),
              "{\n"
              "  \"custom\": {\n"
              "    \"kube\": \"Kubernetes\"\n"
              "  },\n"
              "  \"learned\": {\n"
              "    \"paris\": {\n"
              "      \"Paris\": 2\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(vocabulary_to_text(vocabulary_of({{"a\"b\\", "tab\there\x01 caf\u00E9 \x7F"}}, {{"x", {}}})),
              "{\n"
              "  \"custom\": {\n"
              "    \"a\\\"b\\\\\": \"tab\\there\\u0001 caf\u00E9 \x7F\"\n"
              "  },\n"
              "  \"learned\": {\n"
              "    \"x\": {}\n"
              "  }\n"
              "}");
}

// Ill-formed UTF-8 in both key and value becomes U+FFFD instead of stopping the write.
TEST(VocabularyText, IllFormedUtf8IsReplacedNotFatal) {
    const std::string text = vocabulary_to_text(vocabulary_of({{"k\xFF", "v\xC3"}}));
    EXPECT_NE(text.find("\"k\uFFFD\": \"v\uFFFD\""), std::string::npos) << text;
}

// The round trip covers the largest count, an empty written form and an empty spelling map, the
// edge cases of the parser.
TEST(VocabularyText, ReadsBackTheSameVocabulary) {
    Vocabulary v = sample_vocabulary();
    v.learned["big"]["BIG"] = std::numeric_limits<std::uint32_t>::max();
    auto parsed = parse_vocabulary(vocabulary_to_text(v));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->custom, v.custom);
    EXPECT_EQ(parsed->learned, v.learned);
}

// Each test gets its own data folder; file() is the vocabulary file, and kept() is where the first
// unreadable copy goes.
class VocabularyFile : public ::testing::Test {
protected:
    fs::path file() const { return data.data() / "vocabulary.json"; }
    fs::path kept() const { return data.data() / "vocabulary.json.unreadable"; }
    TempDataDir data;
};

TEST_F(VocabularyFile, MissingFileGivesEmptyAndFirstSaveCreatesIt) {
    Vocabulary v = load_vocabulary();
    EXPECT_TRUE(v.custom.empty() && v.learned.empty());
    EXPECT_FALSE(fs::exists(data.data()));  // reading never creates the folder
    save_vocabulary(v);
    EXPECT_EQ(read_text(file()), EMPTY_FILE_TEXT);
    EXPECT_FALSE(fs::exists(kept()));
}

// Unknown members survive loading only until the next save, which writes just custom and learned.
TEST_F(VocabularyFile, LoadsAndRewritesWithoutUnknownMembers) {
    write_text(file(), R"({"custom": {"kube": "Kubernetes"}, "extra": 1})");
    Vocabulary v = load_vocabulary();
    EXPECT_EQ(v.custom, (decltype(v.custom){{"kube", "Kubernetes"}}));
    save_vocabulary(v);
    EXPECT_EQ(read_text(file()), "{\n  \"custom\": {\n    \"kube\": \"Kubernetes\"\n  },\n  \"learned\": {}\n}");
}

// Three unreadable inputs: a trailing comma, a lone 0xE9 byte in a key, and a NUL followed by
// junk. For each, loading gives an empty vocabulary and leaves the file alone. The first save
// copies the file aside, and the second save leaves that copy alone. kept() is removed at the top
// of each pass, so every input starts without an earlier copy.
TEST_F(VocabularyFile, UnreadableFileIsKeptOnceBeforeTheFirstSave) {
    for (const std::string& broken : {std::string(R"({"custom": {"kube": "K8s",}})"), std::string("{\"custom\": {\"caf\xE9\": \"x\"}}"),
                                      std::string(R"({"custom": {"kube": "K8s"}})") + '\0' + "junk"}) {
        SCOPED_TRACE(broken);
        std::error_code ignored;
        fs::remove(kept(), ignored);
        write_text(file(), broken);

        Vocabulary v = load_vocabulary();
        EXPECT_TRUE(v.custom.empty());
        EXPECT_EQ(read_text(file()), broken);  // loading leaves it alone

        set_custom_word(v, "kube", "Kubernetes");
        EXPECT_EQ(read_text(kept()), broken);
        const std::string saved = read_text(file());
        EXPECT_NE(saved.find("Kubernetes"), std::string::npos);

        // Later saves replace our own file and leave the kept one alone.
        set_custom_word(v, "helm", "Helm");
        EXPECT_EQ(read_text(kept()), broken);
        EXPECT_NE(read_text(file()).find("Helm"), std::string::npos);
    }
}

// Three broken files saved in turn give three generations, the unsuffixed one and then .1 and .2.
// No earlier kept copy is overwritten.
TEST_F(VocabularyFile, EachUnreadableFileIsKeptAsAGenerationOfItsOwn) {
    const std::vector<std::string> broken = {"{", "[1]", "{\"custom\": 1}"};
    for (const std::string& text : broken) {
        write_text(file(), text);
        Vocabulary v = load_vocabulary();
        save_vocabulary(v);
    }
    EXPECT_EQ(read_text(kept()), broken[0]);
    EXPECT_EQ(read_text(data.data() / "vocabulary.json.unreadable.1"), broken[1]);
    EXPECT_EQ(read_text(data.data() / "vocabulary.json.unreadable.2"), broken[2]);
    EXPECT_EQ(read_text(file()), EMPTY_FILE_TEXT);
}

// set_custom_word trims spaces, including non-breaking and ideographic ones, fully lower-cases the
// key, trims the written form, replaces an existing key and saves at once. remove_custom_word
// trims the same way and saves even when nothing was removed.
TEST_F(VocabularyFile, CustomWordsAreTrimmedLowerCasedAndSaved) {
    Vocabulary v = load_vocabulary();
    set_custom_word(v, "  Kube ", " Kubernetes ");
    EXPECT_EQ(v.custom, (decltype(v.custom){{"kube", "Kubernetes"}}));
    set_custom_word(v, "KUBE", "K8s");
    set_custom_word(v, "\u00A0\u0130stanbul\u3000", "Istanbul");
    EXPECT_EQ(v.custom, (decltype(v.custom){{"kube", "K8s"}, {"i\u0307stanbul", "Istanbul"}}));
    EXPECT_EQ(parse_vocabulary(read_text(file()))->custom, v.custom);

    remove_custom_word(v, " Kube");
    EXPECT_EQ(v.custom.count("kube"), 0u);
    fs::remove(file());
    remove_custom_word(v, "not there");  // still rewrites the file
    EXPECT_EQ(parse_vocabulary(read_text(file()))->custom, v.custom);
}

// Pair order is not fixed by dictionary_pairs, so the result is sorted before it is compared.
TEST(DictionaryPairs, CopiesEveryCustomEntry) {
    EXPECT_TRUE(dictionary_pairs(Vocabulary{}).empty());
    auto pairs = dictionary_pairs(vocabulary_of({{"a", "A"}, {"b", "B"}}));
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "A"}, {"b", "B"}}));
}

}  // namespace
}  // namespace sorvantel
