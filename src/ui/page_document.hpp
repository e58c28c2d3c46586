#pragma once

#include <string_view>

namespace sorvantel {

// The settings page as built into the program: one self-contained HTML
// document holding "__KEY__" and "__STATE__" once each.
std::string_view settings_page_document();

}  // namespace sorvantel
