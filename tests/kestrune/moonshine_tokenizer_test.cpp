/*
 * Tests reading a tokenizer.json vocabulary into a MoonshineTokenizer and turning token ids back
 * into text. read_json writes each case's JSON into a fresh temporary folder and passes that path
 * to read_tokenizer, so every parsed case goes through the same file-reading path as real loading.
 * Table-driven suites cover three kinds of input: accepted JSON with the id-to-token map and
 * special ids it must yield, refused JSON with the start and end of its error text, and id
 * sequences with the text tokens_to_text must build from a fixed in-memory tokenizer.
 */
#include "onnx/moonshine/tokenizer.hpp"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decode/sentencepiece.hpp"
#include "os_errors.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::onnx::moonshine {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::StartsWith;
using sorvantel::testing::TempDir;
using sorvantel::testing::write_text;

// The folder is removed when dir goes out of scope at return, so whatever the returned tokenizer
// holds must already have been read from the file by then.
EngineResult<MoonshineTokenizer> read_json(const std::string& text) {
    TempDir dir;
    write_text(dir / "tokenizer.json", text);
    return read_tokenizer(dir / "tokenizer.json");
}

// One accepted input. The expected vocabulary is an ordered map, so the comparison ignores the
// order of id_to_token. special_ids keeps order and duplicates, as the {1, 7, 1} case shows.
struct TokenizerCase {
    const char* name;
    std::string json;
    std::map<std::uint32_t, std::string> vocabulary;
    std::vector<std::uint32_t> special_ids;
    // Makes gtest print only the case name when a case fails, instead of a byte dump of the
    // struct.
    friend void PrintTo(const TokenizerCase& c, std::ostream* os) { *os << c.name; }
};

class ReadTokenizer : public ::testing::TestWithParam<TokenizerCase> {};

TEST_P(ReadTokenizer, TakesUsableIdsOnly) {
    auto tokenizer = read_json(GetParam().json);
    ASSERT_TRUE(tokenizer) << tokenizer.error().text();
    // Copying into a std::map lets the result be compared with the expected map whatever the order
    // of id_to_token.
    const std::map<std::uint32_t, std::string> vocabulary(tokenizer->id_to_token.begin(), tokenizer->id_to_token.end());
    EXPECT_EQ(vocabulary, GetParam().vocabulary);
    EXPECT_THAT(tokenizer->special_ids, ElementsAreArray(GetParam().special_ids));
}

// Worked ids: 4294967301 is 2^32 + 5, so keeping the low 32 bits gives 5. 2^64 does not fit in 64
// bits and its entry is dropped rather than wrapped. For added_tokens, only entries with an
// integer id and a boolean true special are kept, so 4294967303 becomes 7 and the repeated id 1
// appears twice. In the shared-id case "y" wins although it is written first, so "later" is not
// the order in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTokenizer,
    ::testing::Values(
        TokenizerCase{"OnlyNonNegativeIntegers", R"({"model": {"vocab": {"a": 5, "b": -1, "c": 2.0, "d": "7", "e": null}}})",
                      {{5, "a"}}, {}},
        TokenizerCase{"LaterNameWinsASharedId", R"({"model": {"vocab": {"y": 3, "x": 3}}})", {{3, "y"}}, {}},
        TokenizerCase{"RepeatedNameTakesLastValue", R"({"model": {"vocab": {"a": 1, "a": 4}}})", {{4, "a"}}, {}},
        TokenizerCase{"IdKeepsItsLow32Bits", R"({"model": {"vocab": {"a": 4294967301}}})", {{5, "a"}}, {}},
        TokenizerCase{"IdBeyond64BitsIsSkipped", R"({"model": {"vocab": {"a": 18446744073709551616, "b": 1}}})",
                      {{1, "b"}}, {}},
        TokenizerCase{"UnicodeTokenText", R"({"model": {"vocab": {"\u2581caf\u00e9": 9}}})", {{9, "\u2581café"}}, {}},
        TokenizerCase{"SpecialMeansBooleanTrue",
                      R"({"model": {"vocab": {"a": 1}}, "added_tokens": [
                           {"id": 1, "special": true}, {"id": 2, "special": false}, {"id": 3},
                           {"id": 4, "special": "true"}, {"id": -5, "special": true}, {"special": true}, 6,
                           {"id": 4294967303, "special": true}, {"id": 1, "special": true}]})",
                      {{1, "a"}}, {1, 7, 1}},
        TokenizerCase{"AddedTokensNotAnArray", R"({"model": {"vocab": {"a": 1}}, "added_tokens": {"id": 1}})",
                      {{1, "a"}}, {}},
        TokenizerCase{"WhiteSpaceAfterTheValue", "{\"model\": {\"vocab\": {\"a\": 1}}} \t\r\n", {{1, "a"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused input. Prefix and suffix are checked apart, so the parser's wording between them may
// vary; an empty suffix matches anything.
struct RefusalCase {
    const char* name;
    std::string json;
    std::string prefix;
    std::string suffix;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefuseTokenizer : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefuseTokenizer, WithAConfigError) {
    auto tokenizer = read_json(GetParam().json);
    ASSERT_FALSE(tokenizer);
    EXPECT_THAT(tokenizer.error().text(), StartsWith(GetParam().prefix));
    EXPECT_THAT(tokenizer.error().text(), EndsWith(GetParam().suffix));
}

// The same text covers a non-object top level, a missing model or vocab, a vocab that is not an
// object and a vocab with no usable id, so callers cannot tell these apart.
const std::string NO_VOCABULARY = "config error: No vocabulary found in tokenizer.json";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefuseTokenizer,
    ::testing::Values(
        RefusalCase{"TopLevelArray", R"([{"model": {"vocab": {"a": 1}}}])", NO_VOCABULARY, ""},
        RefusalCase{"TopLevelNumber", "7", NO_VOCABULARY, ""},
        RefusalCase{"NoModel", R"({"added_tokens": []})", NO_VOCABULARY, ""},
        RefusalCase{"VocabNotAnObject", R"({"model": {"vocab": [["a", 1]]}})", NO_VOCABULARY, ""},
        RefusalCase{"NoUsableId", R"({"model": {"vocab": {"a": -1, "b": 0.5}}})", NO_VOCABULARY, ""},
        RefusalCase{"BreaksOffInTheFirstLine", R"({"model": {"vocab")", "config error: ", " at line 1 column 19"},
        RefusalCase{"ErrorOnTheThirdLine", "{\n  \"model\": {\n    \"vocab\": tru }\n}", "config error: ",
                    " at line 3 column 17"},
        RefusalCase{"SecondValueAfterTheFirst", R"({"model": {"vocab": {"a": 1}}} {})",
                    "config error: syntax error while parsing value - unexpected '{'; expected end of input",
                    " at line 1 column 32"},
        RefusalCase{"Empty", "", "config error: ", " at line 1 column 1"},
        // Numbers the reader cannot hold are errors with a position, never thrown.
        RefusalCase{"NumberOutOfRange", R"({"model": {"vocab": {"a": 1e400}}})",
                    "config error: number overflow parsing '1e400'", " at line 1 column 31"},
        RefusalCase{"NegativeNumberOutOfRangeOnLineTwo", "{\"model\":\n {\"vocab\": {\"a\": -1e999}}}",
                    "config error: number overflow parsing '-1e999'", " at line 2 column 23"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is reported as "model not found" with the path, not as a config error.
TEST(ReadTokenizerFile, MissingFileIsModelNotFound) {
    TempDir dir;
    auto tokenizer = read_tokenizer(dir / "tokenizer.json");
    ASSERT_FALSE(tokenizer);
    EXPECT_EQ(tokenizer.error().text(), "model not found: " + (dir / "tokenizer.json").string());
}

// A folder stands where the file should be. Elsewhere than Windows the open succeeds and the read
// fails, giving a config error with the system's text and no line or column.
TEST(ReadTokenizerFile, ReadFailureHasNoPosition) {
    TempDir dir;
    std::filesystem::create_directory(dir / "tokenizer.json");
    auto tokenizer = read_tokenizer(dir / "tokenizer.json");
    ASSERT_FALSE(tokenizer);
#ifdef _WIN32
    // Windows refuses to open a folder as a file, so the failure comes before any read.
    EXPECT_EQ(tokenizer.error().text(), OPEN_A_FOLDER_TEXT);
#else
    EXPECT_EQ(tokenizer.error().text(), "config error: " + OPEN_A_FOLDER_TEXT);
#endif
}

// 2001 entries make a file of tens of kilobytes, so reading must go through more than one read of
// the file; ids 0 to 2000 must all be kept.
TEST(ReadTokenizerFile, ReadsPastTheReadBuffer) {
    std::string json = R"({"model": {"vocab": {)";
    for (int id = 0; id < 2000; ++id) json += "\"token" + std::to_string(id) + "\": " + std::to_string(id) + ", ";
    json += R"("last": 2000}}})";
    auto tokenizer = read_json(json);
    ASSERT_TRUE(tokenizer) << tokenizer.error().text();
    EXPECT_EQ(tokenizer->id_to_token.size(), 2001U);
    EXPECT_EQ(tokenizer->id_to_token.at(2000), "last");
}

// Ids are int64 so that a case can pass values beyond 32 bits.
struct TextCase {
    const char* name;
    std::vector<std::int64_t> ids;
    std::string text;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

// Ids of the pieces used below; 1 is special, 99 has no text.
const MoonshineTokenizer& pieces() {
    // The first list holds the special ids 1 and 2, the second the id-to-text map. Pieces 5 to 14
    // and 18 to 20 use the "<0x..>" byte-token form, some of them malformed on purpose.
    static const MoonshineTokenizer tokenizer{
        {1, 2},
        {{1, "<s>"}, {2, "</s>"}, {3, "\u2581Hello"}, {4, "\u2581world"}, {5, "<0xC3>"}, {6, "<0xA9>"},
         {7, "<0xE2>"}, {8, "<0x96>"}, {9, "<0x81>"}, {10, "<0x4a>"}, {11, "<0x4A>"}, {12, "<0x+A>"},
         {13, "<0xZZ>"}, {14, "<0x0041>"}, {15, "\u2581"}, {16, "a\u2581b"}, {17, "A"}, {18, "<0x00>"},
         {19, "<0X41>"}, {20, "<0x-1>"}}};
    // A function-local static, so the tokenizer is built once and shared by every case.
    return tokenizer;
}

class TokensToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TokensToText, JoinsPiecesAndBytes) { EXPECT_EQ(tokens_to_text(pieces(), GetParam().ids), GetParam().text); }

// Boundary marks become spaces, and only the single leading space of the whole text is dropped, so
// {15, 3} keeps " Hello". Byte tokens gather into bytes, and broken UTF-8 turns into U+FFFD.
// Malformed byte tokens pass through as plain text. 4294967299 is 2^32 + 3, so its low 32 bits
// give id 3, "▁Hello".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokensToText,
    ::testing::Values(
        TextCase{"WordsLoseTheFirstSpaceOnly", {1, 3, 4}, "Hello world"},
        TextCase{"OneLeadingSpaceRemoved", {15, 3}, " Hello"},
        TextCase{"BoundaryInsideAPiece", {16}, "a b"},
        TextCase{"TwoByteCharacter", {5, 6}, "é"},
        TextCase{"LoneLeadByte", {5}, "\uFFFD"},
        TextCase{"CutSequenceThenLetter", {7, 8, 17}, "\uFFFDA"},
        TextCase{"TwoLeadBytes", {5, 5}, "\uFFFD\uFFFD"},
        TextCase{"BoundaryMarkFromBytesStays", {7, 8, 9}, "\u2581"},
        TextCase{"HexInEitherCase", {10, 11}, "JJ"},
        TextCase{"PlusBeforeOneDigit", {12}, "\n"},
        TextCase{"NulByte", {18, 17}, std::string("\0A", 2)},
        TextCase{"NotByteTokens", {13, 14, 19, 20}, "<0xZZ><0x0041><0X41><0x-1>"},
        TextCase{"SpecialAndUnknownIdsSkipped", {1, 99, 3, 2}, "Hello"},
        TextCase{"IdComparedByLow32Bits", {4294967299LL}, "Hello"},
        TextCase{"Nothing", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::onnx::moonshine
