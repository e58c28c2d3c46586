#pragma once

// The engine's calls across the OS boundary, one form for each system:
// os_posix.cpp and os_windows.cpp. Paths cross as the system's own native
// form (UTF-16 on Windows).

#include <filesystem>
#include <string>

#include "files.hpp"

namespace kestrune {

// Opens a file to read in binary mode, not inherited by child processes;
// null when it fails, with last_os_error() telling why.
File open_for_reading(const std::filesystem::path& path);

// The error code the system gave the call that just failed (errno, or
// GetLastError() on Windows).
int last_os_error();

// The system's message for that error code.
std::string os_error_message(int error_number);

}  // namespace kestrune
