#pragma once

#include <memory>

#include "platform/clipboard.hpp"

namespace sorvantel::platform::win32 {

// The Windows clipboard, opened only inside each call and closed again before
// it returns. The system keeps what is set, so nothing is served or handed
// over afterwards; terminals paste with Ctrl+V like every other window.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace sorvantel::platform::win32
