#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace sorvantel::platform {

// This process is the program's one running copy for the user and display.
class InstanceClaim {
public:
    virtual ~InstanceClaim() = default;

    // From now on every later start's request to show the window calls
    // `on_show`, on a thread of the claim's own.
    virtual std::expected<void, std::string> serve(std::function<void()> on_show) = 0;
};

// Another copy runs already and has been asked to show its window.
struct AlreadyRunning {};

using InstanceCheck = std::variant<std::unique_ptr<InstanceClaim>, AlreadyRunning>;

}  // namespace sorvantel::platform
