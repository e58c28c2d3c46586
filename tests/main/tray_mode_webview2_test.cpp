// Tray mode on Windows where the WebView2 Runtime is missing, as under Wine:
// start-up gets as far as the settings window's web view and ends there with
// the web view's error, at once.
#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/program_data_dir.hpp"
#include "support/run_program.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Far more than start-up takes up to the web view; a hang shows as a time-out.
constexpr auto TIME_LIMIT = 90s;

TEST(TrayModeWithoutWebView2, EndsAtTheWebViewWithItsErrorAndCodeOne) {
    const testing::ProgramDataDir data;
    testing::ProgramOptions options;
    options.timeout = TIME_LIMIT;
    // A model of its own, so that the worker downloads nothing meanwhile.
    const auto model = testing::build_dir() / "fixtures" / "parakeet" / "model";
    const auto result =
        testing::run_program({testing::sorvantel_binary().string(), "--no-sound", "--model-dir", model.string()}, options);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_THAT(result.err,
                HasSubstr("Error: cannot create the web view: the Microsoft Edge WebView2 Runtime is not installed\n"));
    EXPECT_FALSE(std::filesystem::exists(data.data() / "settings.json"));
}

}  // namespace
}  // namespace sorvantel
