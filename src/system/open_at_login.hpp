#pragma once

#include "platform/autostart.hpp"
#include "platform/shell.hpp"

namespace sorvantel {

// True when the program is set to open at login.
bool open_at_login_enabled(platform::Autostart& autostart);

// Switches opening at login on or off; true when it is now as asked. Enabling
// registers the running executable's path and fails, registering nothing,
// when that path cannot be had or is not valid UTF-8. Reasons for a failure
// go to the log.
bool set_open_at_login(bool enable, platform::Autostart& autostart, platform::Shell& shell);

}  // namespace sorvantel
