#pragma once

#include <string_view>

namespace sorvantel {

// The part of `word` from its first to its last alphanumeric character, both
// included; empty when it has none. A view into `word`.
std::string_view trim_non_alphanumeric(std::string_view word);

// True when no character after the first one is upper-case (also for an
// empty word).
bool has_no_inner_uppercase(std::string_view word);

// True when `word` ends with a sentence end (".", "!" or "?").
bool ends_sentence(std::string_view word);

}  // namespace sorvantel
