#pragma once

#include <expected>
#include <string>

#include "platform/single_instance.hpp"

namespace sorvantel::platform::win32 {

// Claims the running copy for the user in this desktop session: a named
// mutex in the session's namespace, named after the user's SID and held for
// the life of the claim (the system lets go of it however the process ends).
// When another copy holds it, that copy is asked to show its window and is
// allowed to take the foreground.
std::expected<InstanceCheck, std::string> claim_instance();

}  // namespace sorvantel::platform::win32
