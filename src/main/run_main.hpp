#pragma once

#include <span>
#include <string>

namespace sorvantel {

// The whole program once the system's entry has its arguments (after the
// program's own name) as UTF-8: parses them and runs bench or tray mode.
// Gives the exit code, or ends the process itself.
int run_main(std::span<const std::string> args);

}  // namespace sorvantel
