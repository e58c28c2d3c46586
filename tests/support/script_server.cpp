/*
 * Forks a child that runs the Python script with its standard output on a pipe, then reads that
 * pipe in the parent until a newline arrives, the pipe ends or `limit` passes, and keeps the text
 * before the first newline. The destructor sends SIGTERM to the child and waits for it to be
 * reaped.
 */
#include "support/script_server.hpp"

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvantel::testing {

ScriptServer::ScriptServer(const std::filesystem::path& script, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds limit) {
    // execv does not search PATH, so SORVANTEL_PYTHON must be a path to the interpreter.
    std::vector<std::string> argv = {SORVANTEL_PYTHON, script.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC the script inherits neither pipe end. Its standard output, made by dup2, does
    // not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    pollfd ready{out[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The poll wait is worked out again on each pass from the one deadline, so bursts of text
        // cannot stretch the total wait past `limit`.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Text after the first newline is dropped; without a newline first_line_ stays empty.
    if (const auto end = text.find('\n'); end != std::string::npos) first_line_ = text.substr(0, end);
}

ScriptServer::~ScriptServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace sorvantel::testing
