#pragma once

#include <memory>

#include "platform/beeper.hpp"

namespace sorvantel::platform::x11 {

// The desktop's event sounds through libcanberra ("bell" and "dialog-error"),
// falling back to the X server's bell when the sound cannot be played.
std::unique_ptr<Beeper> make_beeper();

}  // namespace sorvantel::platform::x11
