#include <string>

#include <gtest/gtest.h>

#include "base/json_string.hpp"

namespace sorvantel {
namespace {

struct JsonStringCase {
    std::string name;
    // Printing only the name keeps raw control bytes out of gtest's failure output.
    friend void PrintTo(const JsonStringCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::string expected;
};

class AppendJsonString : public ::testing::TestWithParam<JsonStringCase> {};

TEST_P(AppendJsonString, AppendsTheQuotedText) {
    const JsonStringCase& c = GetParam();
    // The "x:" prefix must survive, which shows the text is appended and not assigned.
    std::string out = "x:";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "x:" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendJsonString,
    ::testing::Values(JsonStringCase{"empty", "", "\"\""},
                      JsonStringCase{"plain_ascii", "parakeet-v3 /a~", "\"parakeet-v3 /a~\""},
                      JsonStringCase{"delete_stays", "a\x7F", "\"a\x7F\""},
                      JsonStringCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      JsonStringCase{"controls", "\t\n\r\b\f\x01\x1F", "\"\\t\\n\\r\\b\\f\\u0001\\u001f\""},
                      JsonStringCase{"utf8_as_is", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
                      JsonStringCase{"ill_formed_is_replaced", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
