/*
 * Spawns a program found on PATH with all three standard streams on /dev/null. On destruction it
 * sends SIGTERM and blocks in waitpid until the child has ended.
 */
#pragma once

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvantel::testing {

// A program running beside the test (a window manager, a helper window),
// found on PATH, with its output thrown away; stopped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawnp returns an error number rather than setting errno, which is why strerror is
        // given spawned. argv.at(0) throws on an empty argv.
        int spawned = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The wait has no limit, so the destructor returns only after the child has ended on SIGTERM.
    ~ChildProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace sorvantel::testing
