#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sorvantel::testing {

// A Python script of the tests serving beside the test, which tells where to
// reach it in the first line of its standard output; its errors go to the
// test's own. Stopped (SIGTERM) when the object goes, or when the test dies.
class ScriptServer {
public:
    // Starts the script and waits up to `limit` for that line.
    ScriptServer(const std::filesystem::path& script, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds limit);
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    ~ScriptServer();

    // The first line without its end, or nothing when none came in time.
    const std::optional<std::string>& first_line() const { return first_line_; }

private:
    pid_t pid_ = -1;
    std::optional<std::string> first_line_;
};

}  // namespace sorvantel::testing
