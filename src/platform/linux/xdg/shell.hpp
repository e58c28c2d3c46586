#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace sorvantel::platform::xdg {

// Links through xdg-open (started with an argument list, never a shell
// command line), the executable from /proc/self/exe, and the system from
// os-release and uname.
std::unique_ptr<Shell> make_shell();

// The value of `key` in os-release text, with its shell-style quoting removed.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

}  // namespace sorvantel::platform::xdg
