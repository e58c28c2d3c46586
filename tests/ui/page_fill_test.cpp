/*
 * Tests the pieces that build the settings page. escape_js_string prepares text for single-quoted
 * script strings, and page_state_text gives the compact JSON the page reads at load. fill_page
 * puts an HTML-escaped key label and the escaped state into the document's two placeholders.
 */
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "ui/page_document.hpp"
#include "ui/page_fill.hpp"

namespace sorvantel {
namespace {

struct EscapeCase {
    std::string name;
    std::string text;
    std::string escaped;
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeJsString : public ::testing::TestWithParam<EscapeCase> {};

// Backslashes are doubled before apostrophes get theirs, so \' becomes \\\'. Double quotes and
// multibyte text other than the two line separators stay as they are.
TEST_P(EscapeJsString, Escapes) { EXPECT_EQ(escape_js_string(GetParam().text), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeJsString,
    ::testing::Values(EscapeCase{"plain", "Ready. Hold F13 to dictate.", "Ready. Hold F13 to dictate."},
                      EscapeCase{"backslash_then_apostrophe", R"(\')", R"(\\\')"},
                      EscapeCase{"quotes", R"(say "hi" it's)", R"(say "hi" it\'s)"},
                      EscapeCase{"line_ends", "a\nb\rc", R"(a\nb\rc)"},
                      EscapeCase{"separators", "\xE2\x80\xA8x\xE2\x80\xA9", R"(\u2028x\u2029)"},
                      EscapeCase{"other_multibyte_kept", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\x99",
                                 "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\x99"},
                      EscapeCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// No spaces appear, and keys come out sorted: models, open_at_login, settings at the top, and id
// before label inside a model.
TEST(PageState, CompactJsonWithSortedKeys) {
    Settings settings;
    settings.polish_model = "m";
    PageState state{.models = nlohmann::json::array({{{"label", "Corvel"}, {"id", "parakeet-v3"}}}),
                    .open_at_login = true,
                    .settings = settings_to_value(settings)};
    const std::string text = page_state_text(state);
    EXPECT_TRUE(text.starts_with(R"({"models":[{"id":"parakeet-v3","label":"Corvel"}],"open_at_login":true,"settings":{"auto_send":false,)"))
        << text;
    EXPECT_EQ(text.find(' '), std::string::npos);
}

// The page's hold-key list has an entry for each long form only.
TEST(PageState, GivesTheHoldKeyByItsLongForm) {
    // The short alt, cmd and ctrl names map to their long option, command and control forms; names
    // already long and unknown names pass through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"right_alt", "right_option"}, {"left_alt", "left_option"},     {"right_cmd", "right_command"},
        {"left_cmd", "left_command"},  {"right_ctrl", "right_control"}, {"left_ctrl", "left_control"},
        {"left_option", "left_option"}, {"f13", "f13"},                 {"no_such_key", "no_such_key"}};
    for (const auto& [stored, shown] : cases) {
        Settings settings;
        settings.key = stored;
        const auto text = page_state_text(PageState{.settings = settings_to_value(settings)});
        EXPECT_EQ(nlohmann::json::parse(text)["settings"]["key"], shown) << stored;
    }
}

TEST(FillPage, FillsBothPlaceholdersSafely) {
    const std::string document = "<kbd>__KEY__</kbd><script>JSON.parse('__STATE__')</script>";
    PageState state;
    state.settings = {{"polish_model", "</script><b>'x'\\ __KEY__"}};
    const std::string page = fill_page(document, "<F13 & \"'>", state);
    EXPECT_EQ(page,
              "<kbd>&lt;F13 &amp; &quot;&#39;&gt;</kbd><script>JSON.parse('"
              R"({"models":[],"open_at_login":false,"settings":{"polish_model":"\u003c/script>\u003cb>\'x\'\\\\ __KEY__"}})"
              "')</script>");
}

// Each placeholder must appear exactly once in the real document, and neither may remain after
// filling.
TEST(FillPage, PageDocumentHasEachPlaceholderOnce) {
    const std::string_view document = settings_page_document();
    for (std::string_view placeholder : {"__KEY__", "__STATE__"}) {
        const auto first = document.find(placeholder);
        ASSERT_NE(first, std::string_view::npos) << placeholder;
        EXPECT_EQ(document.find(placeholder, first + 1), std::string_view::npos) << placeholder;
    }
    const std::string page = fill_page(document, "F13", PageState{});
    EXPECT_EQ(page.find("__KEY__"), std::string::npos);
    EXPECT_EQ(page.find("__STATE__"), std::string::npos);
}

}  // namespace
}  // namespace sorvantel
