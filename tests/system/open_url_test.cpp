/*
 * Checks that open_url hands a link to the shell only when it starts with a non-empty scheme
 * followed by a colon. Links that begin with a dash, plain paths, an empty scheme and the empty
 * string reach no shell call.
 */
#include "system/open_url.hpp"

#include <gtest/gtest.h>

#include "doubles/fake_platform.hpp"

namespace sorvantel {
namespace {

struct LinkCase {
    std::string name;
    std::string link;
    bool opened;
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class OpenUrl : public ::testing::TestWithParam<LinkCase> {};

// An opened link must arrive exactly once and unchanged, query characters and scheme marks
// included.
TEST_P(OpenUrl, PassesOnlyLinksWithAScheme) {
    testing::FakeShell shell;
    open_url(GetParam().link, shell);
    if (GetParam().opened) EXPECT_EQ(shell.opened, std::vector<std::string>{GetParam().link});
    else EXPECT_TRUE(shell.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrl,
    ::testing::Values(LinkCase{"mailto", "mailto:a@b.c?subject=x&body=y%20z", true},
                      LinkCase{"https", "https://example.com/a?b=c&d", true},
                      LinkCase{"scheme_with_marks", "x-my.app+1:go", true},
                      LinkCase{"option_like", "--help", false},
                      LinkCase{"option_with_colon", "-x:y", false},
                      LinkCase{"plain_path", "/etc/passwd", false},
                      LinkCase{"empty_scheme", ":foo", false},
                      LinkCase{"empty", "", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
