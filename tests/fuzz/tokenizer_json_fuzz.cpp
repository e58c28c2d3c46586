// Feeds arbitrary bytes as tokenizer.json: the reader must never throw or
// crash, every refusal is a Config error, and the text of any token ids is
// valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "fuzz_require.hpp"
#include "onnx/moonshine/tokenizer.hpp"
#include "text/unicode.hpp"

using sorvantel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tokenizer = kestrune::onnx::moonshine::parse_tokenizer(sorvantel::fuzz::as_text(data, size));
    if (!tokenizer) {
        require(std::holds_alternative<kestrune::EngineError::Config>(tokenizer.error().value()),
                "a refused tokenizer.json is a Config error");
        return 0;
    }
    require(!tokenizer->id_to_token.empty(), "an accepted tokenizer has a vocabulary");
    // Every known id, then every special one, as one text: the byte tokens
    // and pieces join into valid UTF-8 whatever they hold.
    std::vector<std::int64_t> ids;
    for (const auto& [id, text] : tokenizer->id_to_token) ids.push_back(id);
    for (const std::uint32_t id : tokenizer->special_ids) ids.push_back(id);
    require(kestrune::text::is_valid_utf8(kestrune::onnx::moonshine::tokens_to_text(*tokenizer, ids)),
            "the text of the tokens is valid UTF-8");
    return 0;
}
