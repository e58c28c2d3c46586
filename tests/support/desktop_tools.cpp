#include "support/desktop_tools.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "support/background_program.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

ProgramResult run_tool(const std::vector<std::string>& argv) {
    ProgramOptions options;
    options.timeout = 10s;
    return run_program(argv, options);
}

}  // namespace

std::optional<std::string> visible_window(pid_t pid) {
    const auto found = run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (found.exit_code != 0 || window.empty()) return std::nullopt;
    return window;
}

std::optional<pid_t> active_window_pid() {
    auto result = run_tool({"/usr/bin/xdotool", "getactivewindow", "getwindowpid"});
    if (result.exit_code != 0) return std::nullopt;
    return static_cast<pid_t>(std::stol(result.out));
}

bool focus_window_of(pid_t pid, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
            if (const auto window = visible_window(pid)) (void)run_tool({"/usr/bin/xdotool", "windowactivate", *window});
            return active_window_pid() == pid;
        },
        limit, 50ms);
}

bool shared_window_manager_ready() {
    static auto* manager = new BackgroundProgram({"openbox", "--sm-disable"});  // never stopped, see above
    (void)manager;
    // Openbox names its theme on the root at the end of its start-up. Its
    // check window comes earlier, and a window mapped between the two can
    // cost openbox its connection to the display (a quick program's window
    // then never gets the focus).
    static const bool ready = eventually(
        [] {
            auto result = run_tool({"/usr/bin/xprop", "-root", "_OB_THEME"});
            return result.exit_code == 0 && result.out.find(" = ") != std::string::npos;
        },
        30s, 50ms);
    return ready;
}

std::optional<pid_t> display_server_pid() {
    const pid_t script = ::getppid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == script && line.substr(open + 1, close - open - 1) == "Xvfb") return std::stoi(line.substr(0, open));
    }
    return std::nullopt;
}

}  // namespace sorvantel::testing
