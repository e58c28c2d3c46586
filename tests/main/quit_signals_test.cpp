#include "main/quit_signals.hpp"

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

// Exit codes of the child, each telling what happened there.
constexpr int STILL_STUCK = 3;
constexpr int QUIT_POSTED = 5;
constexpr int NOT_SENT = 6;

// Start-up stuck where nothing will end it by itself (reading a file that
// never ends, say), long past the test's patience.
[[noreturn]] void stuck_in_start_up() {
    std::this_thread::sleep_for(20s);
    std::_Exit(STILL_STUCK);
}

// One way the user or the session asks the program to end.
struct QuitRequest {
    std::string name;
    int code;
    friend void PrintTo(const QuitRequest& r, std::ostream* os) { *os << r.name; }
};

#ifdef _WIN32
// The child gets a console of its own, so the event reaches no other process.
void send(const QuitRequest& request) {
    FreeConsole();
    if (!AllocConsole() || !GenerateConsoleCtrlEvent(static_cast<DWORD>(request.code), 0)) std::_Exit(NOT_SENT);
}
// Wine sends no Ctrl+Break to a whole console, and a console window closed
// there ends its processes without the close event, so Ctrl+C alone is sent.
const QuitRequest REQUESTS[] = {{"ctrl_c", CTRL_C_EVENT}};
#else
void send(const QuitRequest& request) {
    if (::kill(::getpid(), request.code) != 0) std::_Exit(NOT_SENT);
}
const QuitRequest REQUESTS[] = {{"sigterm", SIGTERM}, {"sigint", SIGINT}};
#endif

class QuitSignalDeathTest : public ::testing::TestWithParam<QuitRequest> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(QuitSignalDeathTest, BeforeTheLoopRunsEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            catch_quit_signals();
            send(GetParam());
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
            send(GetParam());
            stuck_in_start_up();
        },
        ::testing::ExitedWithCode(QUIT_POSTED), "");
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, QuitSignalDeathTest, ::testing::ValuesIn(REQUESTS),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
