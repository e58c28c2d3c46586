#pragma once

#include <expected>
#include <functional>
#include <string>

namespace sorvantel {

// Starts `body` on a thread of its own with the default name and stack size
// and lets it run until it returns: no thread of the program is ever joined.
// The system's reason when no thread can be started.
std::expected<void, std::string> start_detached(std::move_only_function<void()> body);

}  // namespace sorvantel
