/*
 * Runs a child program with posix_spawnp for end-to-end tests. The constructor starts it reading
 * /dev/null with its output in a file, wait_for_exit polls until it ends, and the destructor stops
 * whatever is still running. exited_ links these calls, so a program that has already been reaped
 * is never signalled again.
 */
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvantel::testing {

// A program running beside the test with its output in a file, in this
// process's environment; stopped (SIGTERM, then SIGKILL) when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::filesystem::path& output)
        : output_(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard error joins standard output, so both streams go to the one file, which is
        // truncated at each start.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
        // errno; argv.at(0) throws on an empty argv.
        const int spawned = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram() {
        // Waits up to five seconds after SIGTERM; only after that come SIGKILL and a blocking
        // waitpid, which reaps the child.
        if (exited_) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    pid_t pid() const { return pid_; }
    const std::filesystem::path& output() const { return output_; }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit code once the program has ended by itself within `limit`
    // (-1 for a signal), nothing while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the pid may belong to another process, so the destructor must not
                // signal it.
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            // Polls every 20 ms, so a return can lag the real exit by up to that much.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

}  // namespace sorvantel::testing
