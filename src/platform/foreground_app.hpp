#pragma once

#include <optional>
#include <string>

namespace sorvantel::platform {

// The application that has the keyboard focus.
class ForegroundApp {
public:
    virtual ~ForegroundApp() = default;

    // Full path of the focused window's executable, or nothing when it
    // cannot be found out.
    virtual std::optional<std::string> executable_path() = 0;
};

}  // namespace sorvantel::platform
