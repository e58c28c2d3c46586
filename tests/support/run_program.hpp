#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when killed by a signal or the time-out
    std::string out;
    std::string err;
};

struct ProgramOptions {
    // Variables to set (a value) or remove (nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::filesystem::path> cwd;
    std::string input;  // written to the program's standard input
    std::chrono::milliseconds timeout{60000};
};

// Runs `argv` (argv[0] is the executable's path) without a shell and collects
// its output and exit code.
ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// build/sorvantel of the build being tested.
std::filesystem::path sorvantel_binary();

// The source tree's root and the build folder of this build.
std::filesystem::path source_dir();
std::filesystem::path build_dir();

}  // namespace sorvantel::testing
