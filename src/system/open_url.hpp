#pragma once

#include <string_view>

#include "platform/shell.hpp"

namespace sorvantel {

// Hands `link` to the desktop's handler for it (the mail program for a mailto
// link) without waiting. Anything that does not start with a URL scheme is
// dropped, so a text can never be taken for an option of the handler.
// Failures are ignored.
void open_url(std::string_view link, platform::Shell& shell);

}  // namespace sorvantel
