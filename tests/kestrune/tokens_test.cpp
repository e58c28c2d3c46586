/*
 * Checks how the vocabulary loader turns "token id" lines into a list indexed by id, and how ids
 * map back to tokens. Each parameterized case writes its text to vocab.txt in a fresh temporary
 * folder through write_file, loads it, and compares the token list and the optional blank id. The
 * other tests cover open failures, invalid UTF-8, the id ceiling (through parse_vocab, with no
 * file at all) and ids_to_tokens.
 */
#include "decode/tokens.hpp"

#include <fstream>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os_errors.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::decode {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sorvantel::testing::TempDir;

// The file is written in binary mode so the \r\n line ends of the CrLf case reach the loader
// unchanged. The temporary stream is closed at the end of the statement, before the path is
// returned, and each call overwrites the same vocab.txt.
std::filesystem::path write_file(const TempDir& dir, const std::string& contents) {
    const std::filesystem::path path = dir / "vocab.txt";
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Holds one loader case: the file text, the expected tokens indexed by id, and the blank id the
// loader should report, or none when there is no blank.
struct VocabCase {
    const char* name;
    std::string contents;
    std::vector<std::string> tokens;
    std::optional<std::int32_t> blank;
    friend void PrintTo(const VocabCase& c, std::ostream* os) { *os << c.name; }
};

class LoadVocab : public ::testing::TestWithParam<VocabCase> {};

TEST_P(LoadVocab, ReadsAcceptedLinesAndSkipsTheRest) {
    TempDir dir;
    auto vocab = load_vocab(write_file(dir, GetParam().contents));
    ASSERT_TRUE(vocab) << vocab.error().description;
    EXPECT_THAT(vocab->tokens, ElementsAreArray(GetParam().tokens));
    EXPECT_EQ(vocab->blank, GetParam().blank);
}

// An empty file still yields one empty token. In "GapsAreEmpty", ids 0, 2 and 5 give six entries
// with empty strings at 1, 3 and 4. In "PlusAndLeadingZeros", "+1" and "002" read as 1 and 2,
// which leaves id 0 empty. Lines with two spaces, a negative id, trailing letters, a lone or
// doubled plus, or a 20-digit id are skipped rather than failing the load.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadVocab,
    ::testing::Values(
        VocabCase{"Empty", "", {""}, std::nullopt},
        VocabCase{"Plain", "<unk> 0\n\u2581a 1\n<blk> 2\n", {"<unk>", " a", "<blk>"}, 2},
        VocabCase{"NoFinalLineFeed", "a 0\nb 1", {"a", "b"}, std::nullopt},
        VocabCase{"CrLfAndTrailingBlanks", "a 0\r\nb 1 \t\r\n<blk> 2\t\r\n", {"a", "b", "<blk>"}, 2},
        VocabCase{"TwoSpacesSkipsTheLine", "a  1\nb 0\n", {"b"}, std::nullopt},
        VocabCase{"BlankWithoutIdIsNoBlank", "<blk>\na 0\n", {"a"}, std::nullopt},
        VocabCase{"PlusAndLeadingZeros", "a +1\nb 002\n", {"", "a", "b"}, std::nullopt},
        VocabCase{"BadIdsSkipped", "a -1\nb 1a\nc +\nd 99999999999999999999\ne 0\nf ++1\n", {"e"}, std::nullopt},
        VocabCase{"AfterTheIdIgnored", "a 1 extra words\n", {"", "a"}, std::nullopt},
        VocabCase{"LeadingSpaceIsEmptyToken", " 1\n", {"", ""}, std::nullopt},
        VocabCase{"GapsAreEmpty", "a 0\nb 2\nc 5\n", {"a", "", "b", "", "", "c"}, std::nullopt},
        VocabCase{"LaterIdWins", "a 0\nb 0\n", {"b"}, std::nullopt},
        VocabCase{"LaterBlankWins", "<blk> 0\n<blk> 1\n", {"<blk>", "<blk>"}, 1},
        VocabCase{"WordMarkersBecomeSpaces", "\u2581new\u2581york 0\n", {" new york"}, std::nullopt},
        VocabCase{"LeadingWhiteSpaceStays", "\ta 0\n", {"\ta"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad byte on the second line fails the whole load even though the first line is valid. An id
// that fits 64 bits but exceeds the ceiling is an error, unlike the skipped 20-digit id in the
// cases above.
TEST(LoadVocab, Failures) {
    TempDir dir;
    auto missing = load_vocab(dir / "absent.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description, NO_SUCH_FILE_TEXT);

    auto folder = load_vocab(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().description, OPEN_A_FOLDER_TEXT);

    auto not_utf8 = load_vocab(write_file(dir, "a 0\n\xff 1\n"));
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().description, "stream did not contain valid UTF-8");
    EXPECT_EQ(not_utf8.error().code, std::errc::illegal_byte_sequence);

    auto huge = load_vocab(write_file(dir, "a 0\nb 18446744073709551615\n"));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().description, "token id 18446744073709551615 is too large");
}

// Every id up to the largest gets an entry: a few bytes must not make the
// list take hundreds of megabytes.
TEST(LoadVocab, IdsStopAtAMillion) {
    // 1048575 is the largest accepted id, so the list holds entries for ids 0 through 1048575.
    auto largest = parse_vocab("a 1048575\n");
    ASSERT_TRUE(largest) << largest.error().description;
    EXPECT_EQ(largest->tokens.size(), 1048576U);
    auto beyond = parse_vocab("a 1048576\n");
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().description, "token id 1048576 is too large");
}

TEST(IdsToTokens, LeavesOutIdsOutsideTheVocabulary) {
    const std::vector<std::string> vocab{"a", " b", "c"};
    // The ids -1 and 3 fall outside the three-entry vocabulary and are dropped. The rest keep
    // their order, so ids 2, 0 and 1 give "c", "a" and " b".
    const std::vector<std::int32_t> ids{2, -1, 0, 3, 1};
    EXPECT_THAT(ids_to_tokens(ids, vocab), ElementsAre("c", "a", " b"));
}

}  // namespace
}  // namespace kestrune::decode
