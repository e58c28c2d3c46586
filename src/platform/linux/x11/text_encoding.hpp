#pragma once

#include <string>
#include <string_view>

namespace sorvantel::platform::x11 {

// The X STRING type is ISO 8859-1.
std::string latin1_to_utf8(std::string_view latin1);

// Characters outside ISO 8859-1, and bytes that are not UTF-8, become "?".
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace sorvantel::platform::x11
