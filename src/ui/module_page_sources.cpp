/*
 * Supplies the settings page's data: dictionary pairs copied under the vocabulary's mutex, recent
 * history and its statistics as JSON, and both model lists.
 */
#include "ui/module_page_sources.hpp"

#include "history/history.hpp"
#include "history/history_json.hpp"
#include "postprocess/polish.hpp"
#include "ui/page_models.hpp"

namespace sorvantel {

std::vector<std::pair<std::string, std::string>> ModulePageSources::dictionary_pairs() {
    // The lock covers only the copy, so the caller sorts and sends the pairs without holding it.
    std::lock_guard lock(vocabulary_->mutex);
    return sorvantel::dictionary_pairs(vocabulary_->value);
}

PageHistory ModulePageSources::history(std::size_t count) {
    const HistorySnapshot snapshot = history_snapshot(count);
    nlohmann::json entries = nlohmann::json::array();
    // Each entry is turned into JSON in snapshot order.
    for (const Entry& entry : snapshot.recent) entries.push_back(entry_to_json(entry));
    return PageHistory{.recent = std::move(entries), .stats = stats_to_json(snapshot.stats)};
}

nlohmann::json ModulePageSources::speech_models() { return page_models_json(); }

std::vector<std::string> ModulePageSources::llm_models() { return list_llm_models(); }

}  // namespace sorvantel
