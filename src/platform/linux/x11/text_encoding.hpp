#pragma once

#include <string>
#include <string_view>

namespace sorvantel::platform::x11 {

// The X STRING type is ISO 8859-1: characters outside it, and bytes that are
// not UTF-8, become "?".
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace sorvantel::platform::x11
