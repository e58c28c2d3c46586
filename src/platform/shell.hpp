#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvantel::platform {

// The desktop shell and facts about the running system.
class Shell {
public:
    virtual ~Shell() = default;

    // Hands a link to the desktop's handler for it without waiting; failures
    // are ignored.
    virtual void open_url(std::string_view link) = 0;

    // The running executable's full path, or nothing when it cannot be named
    // exactly (for instance because the file was deleted or replaced).
    virtual std::optional<std::string> executable_path() = 0;

    // A one-line description of the operating system and its version, or
    // nothing when it cannot be found out.
    virtual std::optional<std::string> os_version() = 0;
};

}  // namespace sorvantel::platform
