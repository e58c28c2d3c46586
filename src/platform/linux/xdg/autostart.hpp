#pragma once

#include <memory>

#include "platform/autostart.hpp"

namespace sorvantel::platform::xdg {

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/sorvantel.desktop
// (~/.config when XDG_CONFIG_HOME is unset or relative).
std::unique_ptr<Autostart> make_autostart();

}  // namespace sorvantel::platform::xdg
