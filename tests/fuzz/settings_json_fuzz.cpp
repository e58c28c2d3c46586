// Feeds arbitrary bytes as settings.json: the reader must never throw or
// crash, and what it accepts is saved as a text that reads back the same.

#include <cstddef>
#include <cstdint>

#include "fuzz_require.hpp"
#include "settings/settings.hpp"

using sorvantel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = sorvantel::parse_settings(sorvantel::fuzz::as_text(data, size));
    if (!settings) return 0;
    auto again = sorvantel::parse_settings(sorvantel::settings_to_text(*settings));
    require(again.has_value() && *again == *settings, "saved settings read back the same");
    return 0;
}
