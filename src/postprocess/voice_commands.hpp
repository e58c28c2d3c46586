#pragma once

#include <string>
#include <string_view>

namespace sorvantel {

// Spoken "new paragraph" and "new line" (any case) become two line feeds and
// one; the punctuation around the phrase goes and the next word starts with
// a capital.
std::string apply_voice_commands(std::string_view text);

}  // namespace sorvantel
