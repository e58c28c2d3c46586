#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/key_codes.hpp"

namespace sorvantel::platform {

struct KeyStroke {
    KeyCode key = 0;
    bool release = false;

    bool operator==(const KeyStroke&) const = default;
};

// Synthetic key presses delivered to whichever window has the focus.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Injects the strokes in order and returns how many were accepted.
    virtual std::size_t inject(std::span<const KeyStroke> strokes) = 0;

    // The system mechanism, for messages ("XTest").
    virtual std::string_view mechanism() const = 0;
};

}  // namespace sorvantel::platform
