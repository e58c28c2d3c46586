#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace sorvantel {

// Standard error is the program's log: one line per notable event. The line
// and its line feed go out in one write, so lines of different threads never
// interleave.
void log_line(std::string_view line);

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
    log_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace sorvantel
