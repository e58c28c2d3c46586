#pragma once

#include <memory>

#include "ui/page_sources.hpp"
#include "postprocess/shared_vocabulary.hpp"

namespace sorvantel {

// The page's data from the program's own stores: the shared vocabulary, the
// history file and the local language-model server.
class ModulePageSources : public PageSources {
public:
    explicit ModulePageSources(std::shared_ptr<SharedVocabulary> vocabulary) : vocabulary_(std::move(vocabulary)) {}

    std::vector<std::pair<std::string, std::string>> dictionary_pairs() override;
    PageHistory history(std::size_t count) override;
    nlohmann::json speech_models() override;
    std::vector<std::string> llm_models() override;

private:
    std::shared_ptr<SharedVocabulary> vocabulary_;
};

}  // namespace sorvantel
