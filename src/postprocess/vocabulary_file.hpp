#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "postprocess/vocabulary.hpp"

namespace sorvantel {

// vocabulary.json in the data folder, or an empty vocabulary when it is
// missing or unreadable (nothing reported). Never writes; an unreadable file
// is marked to be kept aside by the next save.
Vocabulary load_vocabulary();

// Strict reader of the file's text: one JSON object (or an array of at most
// two maps) with "custom" and "learned" each at most once, string values and
// counts from 0 to 4294967295, nothing but white space after it.
std::expected<Vocabulary, std::string> parse_vocabulary(std::string_view text);

// The exact text save_vocabulary writes: two-space indented JSON, "custom"
// then "learned", no line break after the final brace.
std::string vocabulary_to_text(const Vocabulary& vocabulary);

// Writes vocabulary.json atomically (creating the data folder); failures are
// ignored and the next save tries again. Moves an unreadable file found at
// load aside first, as vocabulary.json.unreadable or, when that is taken, as
// the next free vocabulary.json.unreadable.N; writes nothing while that fails.
void save_vocabulary(Vocabulary& vocabulary);

}  // namespace sorvantel
