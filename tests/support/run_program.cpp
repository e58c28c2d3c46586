/*
 * Runs a program to completion with pipes on all three standard streams. One poll loop feeds
 * options.input to stdin and collects stdout and stderr until a deadline. The child gets this
 * process's environment as edited by options.env, and options.cwd when given. On timeout the child
 * is killed and the exit code is -1, as it is for a child ended by a signal.
 */
#include "support/run_program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvantel::testing {
namespace {

// Parent entries go into a sorted map, and entries without '=' are skipped. Each options.env entry
// then either sets a value or, when empty, removes the name; for example, HOME set to nullopt
// drops HOME.
std::vector<std::string> merged_environment(const ProgramOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) {
        if (value) vars[name] = *value;
        else vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except through the dup2 actions, whose copies
    // do not carry the flag.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto env_strings = merged_environment(options);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a path to the
    // program.
    int spawned = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), env.data());
    // The parent closes its copies of the child's ends right away. Without that, the read ends
    // would never reach end-of-file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(spawned));
    }

    // Ignoring SIGPIPE for the rest of the process makes a write to a child that closed its stdin
    // fail with EPIPE. That closes in_fd instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t input_written = 0;
    int in_fd = in_pipe[1];
    // With no input, the child sees end-of-file on stdin at once.
    if (options.input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool out_open = true, err_open = true, timed_out = false;
    // The loop ends when both output pipes reach end-of-file, not when the child exits. A child
    // that leaves a descendant holding its stdout therefore runs until the deadline.
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        // The remaining time is worked out again each round; for example, a 10 s timeout with 9.4
        // s spent gives poll 600 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in_fd) {
                // A write may take only part of the rest, and input_written carries the offset to
                // the next round.
                ssize_t n = ::write(in_fd, options.input.data() + input_written, options.input.size() - input_written);
                if (n > 0) input_written += static_cast<std::size_t>(n);
                if (n < 0 || input_written == options.input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            // A read of 0, or an error other than EINTR, marks that stream closed. EINTR leaves it
            // open for the next round.
            if (n > 0) {
                (p.fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (p.fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    // SIGKILL is sent only on timeout. Otherwise the blocking waitpid below reaps a child whose
    // outputs are already closed.
    if (timed_out) ::kill(pid, SIGKILL);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timed-out child and a signalled child both give -1.
    result.exit_code = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace sorvantel::testing
