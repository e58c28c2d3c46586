#include "main/quit_signals.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

// Exit codes of the child, each telling what happened there.
constexpr int STILL_STUCK = 3;
constexpr int QUIT_POSTED = 5;

// Start-up stuck where nothing will end it by itself (reading a file that
// never ends, say), long past the test's patience.
[[noreturn]] void stuck_in_start_up() {
    std::this_thread::sleep_for(20s);
    std::_Exit(STILL_STUCK);
}

class QuitSignalDeathTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(QuitSignalDeathTest, BeforeTheLoopRunsEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            catch_quit_signals();
            ::kill(::getpid(), GetParam());
            stuck_in_start_up();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(QuitSignalDeathTest, OnceTheLoopIsAboutToRunBecomesItsQuit) {
    EXPECT_EXIT(
        {
            catch_quit_signals();
            forward_quit_signals(EventProxy([](UiEvent event) -> bool {
                std::_Exit(std::holds_alternative<ui_event::Quit>(event) ? QUIT_POSTED : EXIT_FAILURE);
            }));
            ::kill(::getpid(), GetParam());
            stuck_in_start_up();
        },
        ::testing::ExitedWithCode(QUIT_POSTED), "");
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, QuitSignalDeathTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sigint"; });

}  // namespace
}  // namespace sorvantel
