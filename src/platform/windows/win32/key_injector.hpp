#pragma once

#include <memory>

#include "platform/key_injector.hpp"

namespace sorvantel::platform::win32 {

// Synthetic keys through SendInput, all strokes of a call in one go, marked
// as the program's own so that its keyboard hook never takes them for the
// hold key.
std::unique_ptr<KeyInjector> make_key_injector();

}  // namespace sorvantel::platform::win32
