// Feeds arbitrary bytes as vocab.txt: the reader must never crash or allocate
// by an id beyond its limit, and the tokens it keeps are valid UTF-8.

#include <cstddef>
#include <cstdint>

#include "decode/tokens.hpp"
#include "fuzz_require.hpp"
#include "text/unicode.hpp"

using sorvantel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vocabulary = kestrune::decode::parse_vocab(sorvantel::fuzz::as_text(data, size));
    if (!vocabulary) {
        require(!vocabulary.error().description.empty(), "a refusal says why");
        return 0;
    }
    require(!vocabulary->tokens.empty(), "the list holds at least id 0");
    for (const std::string& token : vocabulary->tokens)
        require(kestrune::text::is_valid_utf8(token), "every token is valid UTF-8");
    if (vocabulary->blank)
        require(*vocabulary->blank >= 0 && static_cast<std::size_t>(*vocabulary->blank) < vocabulary->tokens.size(),
                "the blank id is one of the list's ids");
    return 0;
}
