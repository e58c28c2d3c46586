/*
 * Tests percent_encode and bug_report_url, which builds the mailto link that carries a bug report.
 * split_link takes the link apart and decodes the subject and body with percent_decode, so each
 * test compares plain text. The parameterized OS suite reuses the BugReport fixture and changes
 * only the OS text the shell reports.
 */
#include "diagnostics/bug_report.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "doubles/fake_platform.hpp"

namespace sorvantel {
namespace {

using testing::FakeShell;

// Reverses percent_encode, failing the test on anything it never produces.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            // Any byte outside letters, digits and -._~ must arrive escaped; one found raw fails
            // the test but is still copied.
            bool unreserved = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
            EXPECT_TRUE(unreserved) << "unencoded byte " << c;
            out += c;
            continue;
        }
        // Both hex digits must follow the percent sign: for "%4" at i = 0 the check 2 <= 1 fails.
        EXPECT_LE(i + 2, text.size() - 1) << "cut-off escape";
        std::string hex(text.substr(i + 1, 2));
        // Only uppercase hex digits pass, so an escape such as %c3 fails the test.
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // With the loop's own increment this moves three characters, past the whole escape.
        i += 2;
    }
    return out;
}

struct EncodeCase {
    std::string name;
    std::string input;
    std::string encoded;
    // Makes gtest print a case by its name instead of its bytes.
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class PercentEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, EncodesEveryByteButTheUnreservedOnes) { EXPECT_EQ(percent_encode(GetParam().input), GetParam().encoded); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentEncode,
    ::testing::Values(EncodeCase{"space_and_ampersand", "a b&c", "a%20b%26c"},
                      EncodeCase{"two_byte_character", "\xC3\xA9", "%C3%A9"},
                      EncodeCase{"unreserved_marks", "-._~", "-._~"},
                      EncodeCase{"alphanumerics", "AZaz09", "AZaz09"},
                      EncodeCase{"line_feed_and_plus", "\n+", "%0A%2B"},
                      EncodeCase{"query_characters", "?#%=/", "%3F%23%25%3D%2F"},
                      EncodeCase{"high_and_low_bytes", std::string("\x00\xFF", 2), "%00%FF"},
                      EncodeCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

struct Link {
    std::string address;
    std::string subject;
    std::string body;
};

// Splits mailto:ADDRESS?subject=S&body=B, expecting the subject before the body; the address is
// returned as written, and the subject and body are decoded.
Link split_link(const std::string& link) {
    const std::string scheme = "mailto:";
    EXPECT_EQ(link.rfind(scheme, 0), 0u) << link;
    auto query = link.find("?subject=");
    auto body = link.find("&body=");
    EXPECT_NE(query, std::string::npos);
    EXPECT_NE(body, std::string::npos);
    // 9 and 6 are the lengths of "?subject=" and "&body=": for "mailto:a?subject=x&body=y" the
    // query is at 8, so the subject is the 1 character from 17 up to the body marker at 18.
    return {link.substr(scheme.size(), query - scheme.size()),
            percent_decode(std::string_view(link).substr(query + 9, body - query - 9)),
            percent_decode(std::string_view(link).substr(body + 6))};
}

class BugReport : public ::testing::Test {
protected:
    // Sets each value that the expected body prints from the settings; options left unset here
    // keep whatever Settings starts with.
    BugReport() {
        shell.os = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
        settings.model = "moonshine-base";
        settings.key = "f13";
        settings.remove_fillers = false;
        settings.auto_send = true;
    }
    FakeShell shell;
    Settings settings;
    RecentEvents events;
};

TEST_F(BugReport, LinkCarriesTheAddressSubjectAndWholeBody) {
    events.record("paste failed: XTest injected 0 of 4 events");
    events.record("transcription failed: inference error: boom");
    // The description holds &, ?, # and %, which would end or corrupt the query if left unescaped;
    // the decoded body must give them back unchanged.
    Link link = split_link(bug_report_url("It pasted twice & then? #1 100%", settings, shell, events));
    EXPECT_EQ(link.address, SORVANTEL_SUPPORT_ADDRESS);
    EXPECT_EQ(link.subject, "Sorvantel 0.7.0 bug report");
    EXPECT_EQ(link.body,
              "What happened:\nIt pasted twice & then? #1 100%\n\n---\nSorvantel 0.7.0\n"
              "OS: Debian GNU/Linux 12 (bookworm), Linux 6.1.0 (x86_64)\nModel: moonshine-base\nHold key: f13\n"
              "Options: fillers=false commands=true context=true autosend=true polish=false\n"
              "Recent events:\n  paste failed: XTest injected 0 of 4 events\n"
              "  transcription failed: inference error: boom\n");
}

TEST_F(BugReport, NoEventsReadsNoneRecorded) {
    Link link = split_link(bug_report_url("x", settings, shell, events));
    EXPECT_TRUE(link.body.ends_with("\nRecent events:\n  none recorded\n")) << link.body;
}

TEST_F(BugReport, ShowsTheNewestEventsOldestFirst) {
    for (int i = 1; i <= 26; ++i) events.record("event " + std::to_string(i));
    Link link = split_link(bug_report_url("x", settings, shell, events));
    // With 26 events only the newest 25 remain, so the list starts at event 2; the absence of
    // event 1 is checked on the last line.
    EXPECT_NE(link.body.find("Recent events:\n  event 2\n  event 3\n"), std::string::npos);
    EXPECT_TRUE(link.body.ends_with("  event 25\n  event 26\n"));
    EXPECT_EQ(link.body.find("event 1\n"), std::string::npos);
}

struct OsCase {
    std::string name;
    std::optional<std::string> os;
    std::string shown;
    friend void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }
};

class BugReportOs : public BugReport, public ::testing::WithParamInterface<OsCase> {};

TEST_P(BugReportOs, OsLine) {
    shell.os = GetParam().os;
    Link link = split_link(bug_report_url("x", settings, shell, events));
    // The architecture in parentheses is added by bug_report_url itself, whatever text the shell
    // reports.
    EXPECT_NE(link.body.find("\nOS: " + GetParam().shown + " (x86_64)\n"), std::string::npos) << link.body;
}

// Missing, blank and non-UTF-8 OS text all read as unknown; usable text is shown with its
// surrounding whitespace trimmed.
INSTANTIATE_TEST_SUITE_P(Cases, BugReportOs,
                         ::testing::Values(OsCase{"unavailable", std::nullopt, "unknown"},
                                           OsCase{"blank", " \n\t", "unknown"},
                                           OsCase{"not_utf8", "Linux \xFF", "unknown"},
                                           OsCase{"trimmed", "  Linux 6.1\n", "Linux 6.1"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
