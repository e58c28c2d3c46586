// Feeds arbitrary bytes as history.jsonl: the reader must never throw or
// crash, the statistics never overflow, and every entry it reads is written
// as a line that reads back the same.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_require.hpp"
#include "history/history_line.hpp"

using sorvantel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = sorvantel::read_history_entries(sorvantel::fuzz::as_text(data, size));
    (void)sorvantel::compute_stats(entries);
    for (const sorvantel::Entry& entry : entries) {
        // A length beyond float's range reads as infinity and is written as null.
        if (!std::isfinite(entry.audio_secs)) continue;
        auto again = sorvantel::parse_history_line(sorvantel::entry_to_line(entry));
        require(again.has_value() && *again == entry, "a written entry reads back the same");
    }
    return 0;
}
