#pragma once

#include <memory>

#include "platform/autostart.hpp"

namespace sorvantel::platform::win32 {

// The value "Sorvantel" under the user's Run key, read and changed through the
// system's reg tool.
std::unique_ptr<Autostart> make_autostart();

}  // namespace sorvantel::platform::win32
