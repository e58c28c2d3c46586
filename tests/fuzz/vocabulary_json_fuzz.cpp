// Feeds arbitrary bytes as vocabulary.json: the reader must never throw or
// crash, and what it accepts is saved as a text that reads back the same.

#include <cstddef>
#include <cstdint>

#include "fuzz_require.hpp"
#include "postprocess/vocabulary_file.hpp"

using sorvantel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vocabulary = sorvantel::parse_vocabulary(sorvantel::fuzz::as_text(data, size));
    if (!vocabulary) return 0;
    auto again = sorvantel::parse_vocabulary(sorvantel::vocabulary_to_text(*vocabulary));
    require(again.has_value() && again->custom == vocabulary->custom && again->learned == vocabulary->learned,
            "a saved vocabulary reads back the same");
    return 0;
}
