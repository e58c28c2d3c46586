#pragma once

#include <expected>
#include <functional>
#include <string>

namespace sorvantel {

// Starts `body` on a thread of its own and lets it run until it returns; the
// system's reason when no thread can be started.
std::expected<void, std::string> start_detached(std::move_only_function<void()> body);

}  // namespace sorvantel
