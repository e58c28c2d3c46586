#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvantel {

// Where the event-loop handler reads the data it sends to the settings page.
class PageSources {
public:
    virtual ~PageSources() = default;

    // The user's dictionary as (spoken, written) pairs, in any order, copied
    // under the vocabulary's lock.
    virtual std::vector<std::pair<std::string, std::string>> dictionary_pairs() = 0;
    // The newest history entries as JSON objects, newest first, at most `count`.
    virtual nlohmann::json recent_history(std::size_t count) = 0;
    // The history statistics as a JSON object.
    virtual nlohmann::json history_stats() = 0;
    // The local language-model server's model names; empty on any failure.
    virtual std::vector<std::string> llm_models() = 0;
};

}  // namespace sorvantel
