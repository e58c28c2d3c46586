#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sorvantel::platform {

// The per-user entry that starts the program when the user logs in.
class Autostart {
public:
    virtual ~Autostart() = default;

    // True when the entry exists and is in effect.
    virtual bool is_registered() = 0;

    // Creates or overwrites the entry so that it starts `executable` (UTF-8 path).
    virtual std::expected<void, std::string> register_program(std::string_view executable) = 0;

    // Removes the entry; an error also when there was none.
    virtual std::expected<void, std::string> unregister_program() = 0;
};

}  // namespace sorvantel::platform
