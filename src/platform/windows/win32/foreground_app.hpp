#pragma once

#include <memory>

#include "platform/foreground_app.hpp"

namespace sorvantel::platform::win32 {

// The process of the foreground window and the full path of its executable
// image.
std::unique_ptr<ForegroundApp> make_foreground_app();

}  // namespace sorvantel::platform::win32
