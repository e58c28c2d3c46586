/*
 * Starts a program found on PATH with posix_spawnp, stdin from /dev/null and both output streams
 * in one truncated file, and stops it when the object goes. wait_for_exit polls waitpid through
 * eventually and sets exited_, so the destructor does nothing for a child that is already reaped;
 * otherwise it sends SIGTERM, waits up to five seconds, then sends SIGKILL and waits without
 * limit.
 */
#include "support/background_program.hpp"

#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/eventually.hpp"

extern char** environ;

namespace sorvantel::testing {

using namespace std::chrono_literals;

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::filesystem::path& output)
    : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // fd 2 is duplicated from fd 1 after the open, so both streams share one file offset and
    // interleave instead of overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // argv.at(0) throws std::out_of_range on an empty argv before anything is spawned.
    const int spawned = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
}

BackgroundProgram::~BackgroundProgram() {
    if (exited_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(5s)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void BackgroundProgram::signal(int number) const { ::kill(pid_, number); }

std::optional<int> BackgroundProgram::wait_for_exit(std::chrono::milliseconds limit) {
    std::optional<int> code;
    (void)eventually(
        [&] {
            int status = 0;
            // WNOHANG gives 0 while the child still runs, so this returns false without blocking
            // and eventually tries again 20 ms later.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exited_ = true;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        limit, 20ms);
    return code;
}

}  // namespace sorvantel::testing
