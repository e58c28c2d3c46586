#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_data_dir.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Start-up refusals end the process at once, before any desktop service is
// touched, so they are checked without a display.
testing::ProgramResult run_tray_mode(std::vector<std::string> args) {
    std::vector<std::string> argv{testing::sorvantel_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::ProgramOptions options;
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    options.timeout = std::chrono::seconds(20);
    return testing::run_program(argv, options);
}

struct UnknownKeyCase {
    std::string name;
    friend void PrintTo(const UnknownKeyCase& c, std::ostream* os) { *os << c.name; }
    std::optional<std::string> stored_settings;
    std::vector<std::string> args;
    std::string report;
};

class UnknownHoldKey : public ::testing::TestWithParam<UnknownKeyCase> {};

TEST_P(UnknownHoldKey, EndsStartUpBeforeAnythingRuns) {
    const auto& c = GetParam();
    testing::ProgramDataDir data;
    if (c.stored_settings) testing::write_text(data.data() / "settings.json", *c.stored_settings);
    const auto before = fs::exists(data.data()) ? std::distance(fs::directory_iterator(data.data()), {}) : 0;

    const auto result = run_tray_mode(c.args);
    EXPECT_EQ(result.exit_code, 1);
    // Nothing but the report: no recorder, no window, no tray entry was made.
    EXPECT_EQ(result.err, c.report);
    EXPECT_EQ(fs::exists(data.data()) ? std::distance(fs::directory_iterator(data.data()), {}) : 0, before);
}

INSTANTIATE_TEST_SUITE_P(
    TrayMode, UnknownHoldKey,
    ::testing::Values(
        UnknownKeyCase{"from_the_command_line", std::nullopt, {"--key", "Right_Option"},
                       "Error: unknown key name: Right_Option\n"},
        UnknownKeyCase{"from_the_settings", R"({"key": "caps_lock"})", {}, "Error: unknown key name: caps_lock\n"},
        UnknownKeyCase{"command_line_wins_over_a_good_setting", R"({"key": "f13"})", {"--key", "f21"},
                       "Error: unknown key name: f21\n"}),
    [](const auto& info) { return info.param.name; });

// A Windows session always has its desktop: there is no display to lack.
#ifndef _WIN32
TEST(TrayMode, WithoutADisplayFailsAtOnceWithAClearError) {
    testing::ProgramDataDir data;
    const auto result = run_tray_mode({"--no-sound"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: cannot open the display\n"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(data.data() / "settings.json"));
}
#endif

}  // namespace
}  // namespace sorvantel
