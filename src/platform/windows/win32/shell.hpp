#pragma once

#include <memory>

#include "platform/shell.hpp"

namespace sorvantel::platform::win32 {

// Links through ShellExecuteW (no command interpreter ever reads them), the
// executable from GetModuleFileNameW, and the system's version from the
// command interpreter's "ver".
std::unique_ptr<Shell> make_shell();

}  // namespace sorvantel::platform::win32
