/*
 * Checks the program's command line at three levels: parse_command_line turning an argument list
 * into options or an early exit, format_error_report laying out an error with its causes, and the
 * built program run as a child process. For the child, the exit code and standard error are
 * compared byte for byte. Each group is a parameterised suite whose case structs carry a name,
 * used both as the test name and by PrintTo, so a failure prints that name rather than raw bytes.
 * The parse cases and the program cases share the help and unknown-argument texts, so a change to
 * those texts touches both tables.
 */
#include <gtest/gtest.h>

#include "main/app_error.hpp"
#include "main/cli.hpp"
#include "support/run_program.hpp"

namespace sorvantel {
namespace {

// Starts from default options and lets the lambda set only the fields a case changes, so each
// expectation differs from the default in exactly those fields.
CliOptions options_with(auto&& fill) {
    CliOptions options;
    fill(options);
    return options;
}

// expected holds either the options a successful parse yields or the CliExit, an exit code with
// its text, that ends the program before it starts.
struct ParseCase {
    std::string name;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> args;
    std::variant<CliOptions, CliExit> expected;
};

// The cases pin these rules. An option that takes a value consumes the next argument, whatever it
// looks like. An option left last without its value is dropped without error. A later value
// replaces an earlier one. The first of help or an unknown argument decides the exit: code 0 with
// the usage text for help, code 2 for an unknown argument.
std::vector<ParseCase> parse_cases() {
    const CliExit help{0, std::string(USAGE)};
    // Example: unknown("--bogus") gives CliExit{2, "unknown argument: --bogus\n"}, the same text
    // the program case expects on standard error.
    auto unknown = [](std::string arg) { return CliExit{2, "unknown argument: " + arg + "\n"}; };
    return {
        {"no_arguments_is_tray_mode", {}, CliOptions{}},
        {"all_options", {"--key", "f13", "--device", "USB Mic", "--model-dir", "/m", "--no-sound"},
         options_with([](CliOptions& o) {
             o.key = "f13";
             o.device = "USB Mic";
             o.model_dir = "/m";
             o.no_sound = true;
         })},
        {"bench_last_is_unset", {"bench"}, CliOptions{}},
        {"second_bench_without_file_unsets", {"bench", "a.wav", "bench"}, CliOptions{}},
        {"bench_anywhere", {"--no-sound", "bench", "a.wav", "--key", "f14"},
         options_with([](CliOptions& o) {
             // bench may sit between other options; its file is the argument right after it.
             o.no_sound = true;
             o.bench = "a.wav";
             o.key = "f14";
         })},
        {"key_last_is_unset", {"--key", "f13", "--key"}, CliOptions{}},
        {"key_takes_a_dash_word", {"--key", "--no-sound"}, options_with([](CliOptions& o) { o.key = "--no-sound"; })},
        {"later_value_wins", {"--device", "a", "--device", "b"}, options_with([](CliOptions& o) { o.device = "b"; })},
        {"key_takes_bench_then_file_is_unknown", {"--key", "bench", "a.wav"}, unknown("a.wav")},
        {"help_stops_parsing", {"-h", "--bogus"}, help},
        {"long_help", {"--help"}, help},
        {"unknown_before_help", {"--bogus", "-h"}, unknown("--bogus")},
        {"upper_case", {"-H"}, unknown("-H")},
        {"one_dash", {"-help"}, unknown("-help")},
        {"underscore", {"--no_sound"}, unknown("--no_sound")},
        {"attached_value", {"--key=f13"}, unknown("--key=f13")},
        {"empty_argument", {""}, unknown("")},
        {"device_sound_and_bench", {"--device", "mic", "--no-sound", "bench", "x.wav"},
         options_with([](CliOptions& o) {
             o.device = "mic";
             o.no_sound = true;
             o.bench = "x.wav";
         })},
        // The arguments are UTF-8; the paths must name the same files on Windows too.
        {"paths_outside_any_code_page", {"--model-dir", "C:\\mod\u00E8les", "bench", "\u9332\u97F3.wav"},
         options_with([](CliOptions& o) {
             // The expected paths are built from UTF-8 code units, so they name the same file as
             // the UTF-8 arguments on every system instead of passing through a narrow code page.
             o.model_dir = std::filesystem::path(u8"C:\\mod\u00E8les");
             o.bench = std::filesystem::path(u8"\u9332\u97F3.wav");
         })},
    };
}

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, GivesExpectedOptionsOrExit) {
    const auto& c = GetParam();
    // Comparing the variant needs operator== on both CliOptions and CliExit; a result holding the
    // other alternative fails as well.
    EXPECT_EQ(parse_command_line(c.args), c.expected);
}

// gtest requires these names to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, ::testing::ValuesIn(parse_cases()),
                         [](const auto& info) { return info.param.name; });

// Pins the exact byte size and line count of the usage text, so any edit to that text must update
// both numbers here.
TEST(Usage, IsSixLinesOf263Bytes) {
    EXPECT_EQ(USAGE.size(), 263u);
    EXPECT_EQ(std::count(USAGE.begin(), USAGE.end(), '\n'), 6);
}

struct ReportCase {
    std::string name;
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
    AppError error;
    std::string expected;
};

class ErrorReport : public ::testing::TestWithParam<ReportCase> {};

// A single cause is indented four spaces on each of its lines. With several causes, each is
// numbered from 0 and its further lines line up under its text. For example, "outer\nmore" as
// cause 0 becomes "    0: outer\n       more\n".
TEST_P(ErrorReport, Layout) { EXPECT_EQ(format_error_report(GetParam().error), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReport,
    ::testing::Values(
        ReportCase{"no_causes", {"unknown key name: x", {}}, "Error: unknown key name: x\n"},
        ReportCase{"one_cause", {"window failed", {"no display\nsecond line"}},
                   "Error: window failed\n\nCaused by:\n    no display\n    second line\n"},
        ReportCase{"two_causes", {"web view failed", {"outer\nmore", "inner"}},
                   "Error: web view failed\n\nCaused by:\n    0: outer\n       more\n    1: inner\n"}),
    [](const auto& info) { return info.param.name; });

// The built program, end to end: exit codes and exact standard error.
struct ProgramCase {
    std::string name;
    friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> args;
    int exit_code;
    std::string err;
};

class ProgramCommandLine : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramCommandLine, ExitCodeAndStandardError) {
    const auto& c = GetParam();
    // argv[0] is the built binary's path, followed by the case's arguments unchanged.
    std::vector<std::string> argv{testing::sorvantel_binary().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = testing::run_program(argv);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    // Help and errors alike go to standard error only; standard output must stay empty.
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCommandLine,
    ::testing::Values(ProgramCase{"help", {"-h"}, 0, std::string(USAGE)},
                      ProgramCase{"help_then_unknown", {"--help", "zzz"}, 0, std::string(USAGE)},
                      ProgramCase{"unknown", {"zzz", "-h"}, 2, "unknown argument: zzz\n"},
                      ProgramCase{"empty", {""}, 2, "unknown argument: \n"},
                      ProgramCase{"key_bench_file", {"--key", "bench", "a.wav"}, 2, "unknown argument: a.wav\n"},
                      // The argument reaches the program whole and unchanged, and
                      // its line ends in a line feed alone on every system.
                      ProgramCase{"unknown_with_blanks_quotes_and_backslashes", {"a \"b\" \\\"c\\ \\"}, 2,
                                  "unknown argument: a \"b\" \\\"c\\ \\\n"},
                      ProgramCase{"unknown_outside_any_code_page", {"\u00E9\u2615\U0001F3A4"}, 2,
                                  "unknown argument: \u00E9\u2615\U0001F3A4\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
