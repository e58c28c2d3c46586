#pragma once

#include <string>
#include <string_view>

#include "postprocess/app_class.hpp"

namespace sorvantel {

// Final punctuation suited to the receiving application: no trailing full
// stop in a terminal or editor, nor after a one-sentence chat message.
std::string apply_app_style(std::string_view text, AppClass app_class);

}  // namespace sorvantel
