#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace sorvantel::testing {

// Runs a program of the Linux host (which Wine starts like its own) with the
// test's environment and waits for it; its standard output, nothing when it
// failed.
std::optional<std::string> host_program(const std::string& path, const std::vector<std::string>& args);

// Runs xdotool on the test's display and waits for it; false when it failed.
bool xdotool(const std::vector<std::string>& args);

// Wine's own notepad, started in the test's Wine prefix, ended with the object.
class Notepad {
public:
    // Starts it and waits until its window has the focus, at most `limit`;
    // nothing when it never got it.
    static std::unique_ptr<Notepad> start_focused(std::chrono::milliseconds limit);
    ~Notepad();
    Notepad(const Notepad&) = delete;
    Notepad& operator=(const Notepad&) = delete;

    // The text in its editing area, as UTF-8.
    std::string text() const;
    HWND window() const { return window_; }

private:
    Notepad() = default;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

}  // namespace sorvantel::testing
