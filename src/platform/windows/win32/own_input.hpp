#pragma once

#include <cstdint>

namespace sorvantel::platform::win32 {

// The extra information that marks the key events this program injects, so
// that its own keyboard hook can tell them from the user's keys (and from
// keys other programs inject, which count like typed ones).
inline constexpr std::uintptr_t OWN_INPUT_TAG = 0x534F5256;  // "SORV"

}  // namespace sorvantel::platform::win32
