#include "ui/module_page_sources.hpp"

#include "history/history.hpp"
#include "history/history_json.hpp"
#include "postprocess/polish.hpp"

namespace sorvantel {

std::vector<std::pair<std::string, std::string>> ModulePageSources::dictionary_pairs() {
    std::lock_guard lock(vocabulary_->mutex);
    return sorvantel::dictionary_pairs(vocabulary_->value);
}

nlohmann::json ModulePageSources::recent_history(std::size_t count) {
    nlohmann::json entries = nlohmann::json::array();
    for (const Entry& entry : sorvantel::recent_history(count)) entries.push_back(entry_to_json(entry));
    return entries;
}

nlohmann::json ModulePageSources::history_stats() { return stats_to_json(sorvantel::history_stats()); }

std::vector<std::string> ModulePageSources::llm_models() { return list_llm_models(); }

}  // namespace sorvantel
