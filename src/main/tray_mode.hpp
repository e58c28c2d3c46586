#pragma once

#include "main/app_error.hpp"
#include "main/cli.hpp"

namespace sorvantel {

// Starts the tray program and runs its event loop, which ends the process
// itself; returns only when start-up fails.
AppError run_tray_mode(const CliOptions& options);

}  // namespace sorvantel
