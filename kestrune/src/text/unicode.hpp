#pragma once

// The few Unicode text operations the engine needs, on UTF-8 strings.

#include <string>
#include <string_view>

namespace kestrune::text {

bool is_valid_utf8(std::string_view text);

// Without the Unicode White_Space characters at its start and end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);

// Every character is Unicode White_Space (true for the empty text).
bool is_white_space_only(std::string_view text);

}  // namespace kestrune::text
