#pragma once

#include <cstdint>

namespace sorvantel::platform {

// Keys are named by Windows virtual-key codes everywhere in the program; each
// backend translates its own key identities to and from these.
using KeyCode = std::uint16_t;

inline constexpr KeyCode KEY_RETURN = 0x0D;
inline constexpr KeyCode KEY_SHIFT = 0x10;
inline constexpr KeyCode KEY_CONTROL = 0x11;
inline constexpr KeyCode KEY_ESCAPE = 0x1B;
inline constexpr KeyCode KEY_INSERT = 0x2D;
inline constexpr KeyCode KEY_V = 0x56;
inline constexpr KeyCode KEY_LEFT_WIN = 0x5B;
inline constexpr KeyCode KEY_RIGHT_WIN = 0x5C;
inline constexpr KeyCode KEY_F13 = 0x7C;
inline constexpr KeyCode KEY_F20 = 0x83;
inline constexpr KeyCode KEY_LEFT_CONTROL = 0xA2;
inline constexpr KeyCode KEY_RIGHT_CONTROL = 0xA3;
inline constexpr KeyCode KEY_LEFT_ALT = 0xA4;
inline constexpr KeyCode KEY_RIGHT_ALT = 0xA5;

}  // namespace sorvantel::platform
