#pragma once

#include <string>
#include <vector>

namespace sorvantel {

// An error that reaches the program entry: its message, and the texts of the
// errors it wraps (for example a toolkit's own error), outermost first.
struct AppError {
    std::string message;
    std::vector<std::string> causes;
};

// "Error: {message}", then a "Caused by:" list when there are causes, ended by
// a line break.
std::string format_error_report(const AppError& error);

}  // namespace sorvantel
