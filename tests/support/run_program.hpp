#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when killed by a signal or the time-out
    std::string out;
    std::string err;
    // Under Wine: why Wine did not start the program, on the second try as on
    // the first; empty when it ran.
    std::string not_started;
};

struct ProgramOptions {
    // Variables to set (a value) or remove (nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::filesystem::path> cwd;
    std::string input;  // written to the program's standard input
    std::chrono::milliseconds timeout{60000};
};

// Runs `argv` (argv[0] is the executable's path) without a shell and collects
// its output and exit code; a program still running at `timeout` is killed.
// Under Wine, a program that printed nothing at all and was killed at its
// limit, or ended with a failure, was never started by Wine (its start-up
// hung or failed before the program's main): that is said on standard error
// and the program is started once more.
ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

#ifdef _WIN32
// A program started beside the test and left running, its output collected as
// it comes; ended (TerminateProcess) if it still runs when the object goes.
// Once wait_for_exit has seen it end, out() and err() hold all it wrote.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    // The exit code once the program has ended within `limit`; nothing while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // What it has written so far.
    std::string out() const;
    std::string err() const;

private:
    struct Process;
    std::unique_ptr<Process> process_;
};
#endif

// build/sorvantel of the build being tested.
std::filesystem::path sorvantel_binary();

// The source tree's root and the build folder of this build.
std::filesystem::path source_dir();
std::filesystem::path build_dir();

}  // namespace sorvantel::testing
