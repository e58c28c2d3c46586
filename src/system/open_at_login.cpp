#include "system/open_at_login.hpp"

#include "diagnostics/log.hpp"
#include "base/utf8.hpp"

namespace sorvantel {

bool open_at_login_enabled(platform::Autostart& autostart) { return autostart.is_registered(); }

bool set_open_at_login(bool enable, platform::Autostart& autostart, platform::Shell& shell) {
    if (enable) {
        auto path = shell.executable_path();
        // A path that cannot be written down exactly would register a
        // program that never starts.
        if (!path || path->empty() || !is_valid_utf8(*path)) return false;
        auto registered = autostart.register_program(*path);
        if (!registered) log_line(registered.error());
        return registered.has_value();
    }
    if (autostart.unregister_program()) return true;
    // An entry that is not there (perhaps never was) counts as removed.
    return !open_at_login_enabled(autostart);
}

}  // namespace sorvantel
