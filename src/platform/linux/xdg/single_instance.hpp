#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace sorvantel::platform::xdg {

// Claims the running copy for the user and the X display in $DISPLAY: a lock
// file held for the life of the process and a socket beside it, both in the
// user's runtime folder. When another copy holds the lock, it is asked over
// the socket to show its window. Without a display nothing is claimed: such
// a start fails when it opens the display.
std::expected<InstanceCheck, std::string> claim_instance();

// The display's part of the file names: $DISPLAY with every character other
// than letters, digits, "." and "-" made "_".
std::string display_key(std::string_view display);

}  // namespace sorvantel::platform::xdg
