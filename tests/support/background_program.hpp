#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sorvantel::testing {

// A program running beside the test (a window manager, a helper window, a
// server), found on PATH and run in this process's environment, with its
// output in a file; stopped (SIGTERM, then SIGKILL) when the object goes.
class BackgroundProgram {
public:
    // Standard output and error both go to `output`.
    explicit BackgroundProgram(const std::vector<std::string>& argv,
                               const std::filesystem::path& output = "/dev/null");
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram();

    pid_t pid() const { return pid_; }
    const std::filesystem::path& output() const { return output_; }

    void signal(int number) const;

    // The exit code once the program has ended by itself within `limit`
    // (-1 for a signal), nothing while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

}  // namespace sorvantel::testing
