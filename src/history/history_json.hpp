#pragma once

#include <nlohmann/json.hpp>

#include "history/entry.hpp"

namespace sorvantel {

// The entry for the settings page: "audio_secs" is the float widened to a
// double (1.1 shows as 1.100000023841858), null when not finite; texts that
// are not valid UTF-8 carry U+FFFD so the page's JSON can always be written.
nlohmann::json entry_to_json(const Entry& entry);

nlohmann::json stats_to_json(const Stats& stats);

}  // namespace sorvantel
