#pragma once

#include <memory>

#include "platform/beeper.hpp"

namespace sorvantel::platform::win32 {

// The system's message beeps: the default one and the "hand" (error) one.
std::unique_ptr<Beeper> make_beeper();

}  // namespace sorvantel::platform::win32
