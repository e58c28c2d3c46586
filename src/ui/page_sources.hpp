#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvantel {

struct PageHistory {
    nlohmann::json recent;
    nlohmann::json stats;
};

// Where the event-loop handler reads the data it sends to the settings page.
class PageSources {
public:
    virtual ~PageSources() = default;

    // The user's dictionary as (spoken, written) pairs, in any order, copied
    // under the vocabulary's lock.
    virtual std::vector<std::pair<std::string, std::string>> dictionary_pairs() = 0;
    // From one read of the history: the newest entries as JSON objects,
    // newest first, at most `count`, and the statistics as a JSON object.
    virtual PageHistory history(std::size_t count) = 0;
    // The speech models as the page lists them (see page_models_json).
    virtual nlohmann::json speech_models() = 0;
    // The local language-model server's model names; empty on any failure.
    virtual std::vector<std::string> llm_models() = 0;
};

}  // namespace sorvantel
