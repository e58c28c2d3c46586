#pragma once

#include <string>
#include <string_view>

namespace sorvantel {

// Spoken "scratch that" / "strike that" (any case) delete the sentence being
// dictated: everything back to the previous ".", "!" or "?" goes together
// with the phrase. A text without either phrase comes back unchanged.
std::string apply_scratch_commands(std::string_view text);

}  // namespace sorvantel
