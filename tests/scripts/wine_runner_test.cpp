// scripts/wine with a stand-in for Wine's folder: its loader behaves as the
// table says on its first start and on every later one, and so does its boot
// of a new session where the server was not running yet. A GoogleTest program
// that never printed its first line was not started by Wine, nor was anything
// in a session that did not boot: both are tried once more; everything else
// is the program's own outcome.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

const std::string TEST_ARGS = "--gtest_filter=Suite.Case";
const std::string FIRST_LINE = "Note: Google Test filter = Suite.Case";
// Ample for the stand-in to print on a busy machine; the hanging start waits it out.
constexpr const char* START_LIMIT_SECONDS = "5";

// Shell commands of the stand-in loader and its boot.
const std::string PASSES = "echo '" + FIRST_LINE + "'; echo '[  PASSED  ] 1 test.'; exit 0";
const std::string FAILS = "echo '" + FIRST_LINE + "'; echo '[  FAILED  ] 1 test'; exit 1";
const std::string ENDS_AT_ONCE = "exit 3";
const std::string HANGS = "exec sleep 600";

struct RunnerCase {
    const char* name;
    std::string first_start;
    std::string later_starts;
    std::vector<std::string> args;
    int exit_code;
    int starts;
    std::string out;
    std::string err;
    // Where these are given, no server runs yet and the session boots.
    std::string first_boot = "";
    std::string later_boots = "";
};

void PrintTo(const RunnerCase& c, std::ostream* out) { *out << c.name; }

const std::string PASSED_OUT = FIRST_LINE + "\n[  PASSED  ] 1 test.\n";
const std::string FAILED_OUT = FIRST_LINE + "\n[  FAILED  ] 1 test\n";
const std::string ENDED_RETRY =
    "scripts/wine: Wine did not start the program (it ended with status 3 before its first line); trying once more\n";
const std::string HUNG_RETRY = "scripts/wine: Wine did not start the program (no first line within 5 s); trying once more\n";
const std::string BOOTS = "exit 0";
const std::string BOOT_FAILS = "exit 5";
const std::string BOOT_RETRY =
    "scripts/wine: Wine did not start its session (wineboot ended with status 5); trying once more\n";

class WineRunner : public ::testing::TestWithParam<RunnerCase> {
protected:
    // The stand-in loader counts its starts, and its boots, in files beside it.
    std::filesystem::path write_wine(const RunnerCase& c) const {
        const auto wine = dir_ / "wine";
        const bool boots = !c.first_boot.empty();
        write_program(wine / "wine64",
                      (boots ? "if [ \"$1\" = wineboot ]; then\n" + counted("boots", c.first_boot, c.later_boots) + "fi\n"
                             : "") +
                          counted("starts", c.first_start, c.later_starts));
        // 2: a server of the prefix runs already.
        write_program(wine / "wineserver", boots ? "exit 0\n" : "exit 2\n");
        return wine;
    }
    std::string counted(const std::string& counter, const std::string& first, const std::string& later) const {
        const std::string file = "'" + (dir_ / counter).string() + "'";
        return "n=$(( $(cat " + file + " 2>/dev/null || echo 0) + 1 ))\necho $n > " + file +
               "\nif [ $n -eq 1 ]; then " + first + "; else " + later + "; fi\n";
    }
    static void write_program(const std::filesystem::path& path, const std::string& body) {
        write_text(path, "#!/bin/bash\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    int starts() const {
        return std::filesystem::exists(dir_ / "starts") ? std::stoi(read_text(dir_ / "starts")) : 0;
    }

    TempDir dir_;
};

TEST_P(WineRunner, TriesAgainOnlyWhatWineNeverStarted) {
    const RunnerCase& c = GetParam();
    // A prefix that is already made: the runner makes none.
    std::filesystem::create_directories(dir_ / "prefix.pristine");
    ProgramOptions options;
    options.env = {{"SORVANTEL_WINE_DIR", write_wine(c).string()},
                   {"WINEPREFIX", (dir_ / "prefix").string()},
                   {"SORVANTEL_WINE_START_LIMIT", START_LIMIT_SECONDS},
                   {"SORVANTEL_WINE_OWN_SERVER", std::nullopt}};
    options.timeout = 30s;
    std::vector<std::string> argv{(source_dir() / "scripts/wine").string(), "probe.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult result = run_program(argv, options);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(starts(), c.starts);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineRunner,
    ::testing::Values(
        RunnerCase{"FailedTestIsNotTriedAgain", FAILS, PASSES, {TEST_ARGS}, 1, 1, FAILED_OUT, ""},
        RunnerCase{"EndedBeforeItsFirstLine", ENDS_AT_ONCE, PASSES, {TEST_ARGS}, 0, 2, PASSED_OUT, ENDED_RETRY},
        RunnerCase{"HungBeforeItsFirstLine", HANGS, FAILS, {TEST_ARGS}, 1, 2, FAILED_OUT, HUNG_RETRY},
        RunnerCase{"NeverStarted", ENDS_AT_ONCE, ENDS_AT_ONCE, {TEST_ARGS}, 3, 2, "",
                   ENDED_RETRY +
                       "scripts/wine: Wine did not start the program again (it ended with status 3 before its first "
                       "line)\n"},
        // Listing a program without cases prints nothing and ends well.
        RunnerCase{"NothingListedEndsWell", "exit 0", PASSES, {"--gtest_list_tests"}, 0, 1, "", ""},
        RunnerCase{"FirstLineWithoutItsEnd", "printf 'Suite.'; exit 0", PASSES, {"--gtest_list_tests"}, 0, 1,
                   "Suite.", ""},
        // Other programs may print nothing and fail on their own.
        RunnerCase{"OtherProgramsRunOnce", ENDS_AT_ONCE, PASSES, {"bench", "x.wav"}, 3, 1, "", ""},
        RunnerCase{"SessionBootedAtTheSecondTry", PASSES, PASSES, {TEST_ARGS}, 0, 1, PASSED_OUT, BOOT_RETRY,
                   BOOT_FAILS, BOOTS},
        RunnerCase{"SessionNeverBooted", PASSES, PASSES, {TEST_ARGS}, 5, 0, "",
                   BOOT_RETRY + "scripts/wine: Wine did not start its session again (wineboot ended with status 5)\n",
                   BOOT_FAILS, BOOT_FAILS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvantel::testing
