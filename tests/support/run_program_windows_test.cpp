// run_program under Wine, with a program of the tests' own that acts as told
// on its first start and on the later ones (child_program.cpp).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

// Ample for Wine to start the program on a busy machine; a hang waits it out.
constexpr auto LIMIT = 20s;

struct StartCase {
    const char* name;
    std::string first;
    std::string later;
    int exit_code;
    int starts;
    std::string out;
    std::string not_started;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class NotStartedByWine : public ::testing::TestWithParam<StartCase> {};

TEST_P(NotStartedByWine, IsToldApartAndStartedOnceMore) {
    const StartCase& c = GetParam();
    TempDir dir;
    const auto starts = dir.path() / "starts";
    ProgramOptions options;
    options.timeout = LIMIT;
    const ProgramResult result = run_program({CHILD_PROGRAM, starts.string(), c.first, c.later}, options);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(std::ranges::count(read_text(starts), '\n'), c.starts);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.not_started, c.not_started);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotStartedByWine,
    ::testing::Values(
        StartCase{"EndedBeforeAnyOutput", "silent-failure", "prints", 0, 2, "ran\n", ""},
        StartCase{"HungBeforeAnyOutput", "silent-hang", "prints", 0, 2, "ran\n", ""},
        StartCase{"NeverStarted", "silent-failure", "silent-failure", 3, 2, "",
                  "it ended with code 3 before any output"},
        // A program that has written something runs: its hang is its own,
        // and it is killed at its limit.
        StartCase{"HungAfterItsFirstWords", "prints-then-hangs", "prints", -1, 1, "running\n", ""},
        StartCase{"EndedWellWithoutAWord", "silent-success", "prints", 0, 1, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A program whose standard handles went on to a process that outlives it:
// the wait ends with the program, with all it wrote.
TEST(RunProgram, EndsWithTheProgramWhenALaterProcessHoldsItsOutput) {
    const std::string event = "sorvantel-test-linger-" + std::to_string(GetCurrentProcessId());
    const HANDLE end_it = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    const HANDLE up = CreateEventA(nullptr, TRUE, FALSE, (event + "-up").c_str());
    ASSERT_NE(end_it, nullptr);
    ASSERT_NE(up, nullptr);
    ProgramOptions options;
    options.timeout = LIMIT;
    const ProgramResult result = run_program({CHILD_PROGRAM, "-", "hands-on:" + event, "-"}, options);
    // The later process goes too, once it runs.
    EXPECT_EQ(WaitForSingleObject(up, static_cast<DWORD>(std::chrono::milliseconds(LIMIT).count())), WAIT_OBJECT_0);
    SetEvent(end_it);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "handed on\n");
    EXPECT_EQ(result.err, "") << "the wait lasted as long as the later process";
    CloseHandle(up);
    CloseHandle(end_it);
}

}  // namespace
}  // namespace sorvantel::testing
