/*
 * Tests the data the settings page is built from. page_models_json lists the catalogue in order
 * and marks a model downloaded when its check file exists in the data folder. ModulePageSources
 * reads dictionary pairs from the shared vocabulary and history from the history store.
 */
#include <gtest/gtest.h>

#include "history/history.hpp"
#include "models/catalogue.hpp"
#include "postprocess/vocabulary.hpp"
#include "support/temp_dir.hpp"
#include "ui/module_page_sources.hpp"
#include "ui/page_models.hpp"

namespace sorvantel {
namespace {

// Only the third catalogue entry gets its check file, so only it reads as downloaded.
TEST(PageModels, CatalogueInOrderWithInstalledModelsMarked) {
    testing::TempDataDir data;
    const ModelInfo& moonshine = MODELS[2];
    testing::write_text(data.data() / "models" / std::string(moonshine.dir) / std::string(moonshine.check_file), "x");
    EXPECT_EQ(page_models_json().dump(),
              R"([{"detail":"Best accuracy. 25 languages.","downloaded":false,"id":"parakeet-v3","label":"Corvel","size_mb":478},)"
              R"({"detail":"Tuned for English.","downloaded":false,"id":"parakeet-v2","label":"Corvel Lite","size_mb":478},)"
              R"({"detail":"Lowest latency. English.","downloaded":true,"id":"moonshine-base","label":"Tellin","size_mb":70}])");
}

TEST(ModulePageSources, ReadsTheProgramsOwnStores) {
    testing::TempDataDir data;
    auto vocabulary = std::make_shared<SharedVocabulary>();
    vocabulary->value.custom = {{"b", "B"}, {"a", "A"}};
    ModulePageSources sources(vocabulary);

    // No order is promised for the pairs, so they are sorted before comparing.
    auto pairs = sources.dictionary_pairs();
    std::ranges::sort(pairs);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "A"}, {"b", "B"}}));

    // An empty history still gives all four stats keys, each at zero.
    const PageHistory empty = sources.history(20);
    EXPECT_EQ(empty.recent, nlohmann::json::array());
    EXPECT_EQ(empty.stats,
              (nlohmann::json{{"avg_latency_ms", 0}, {"dictations", 0}, {"words", 0}, {"words_per_minute", 0}}));
    append_history(Entry{.ts = 1, .app = "", .text = "older one", .audio_secs = 1.0f, .latency_ms = 100});
    append_history(Entry{.ts = 2, .app = "", .text = "newest", .audio_secs = 1.0f, .latency_ms = 300});
    // The limit of 1 keeps only the newest entry in recent, while the stats still count both
    // dictations.
    const PageHistory two = sources.history(1);
    ASSERT_EQ(two.recent.size(), 1u);
    EXPECT_EQ(two.recent[0].at("text"), "newest");
    EXPECT_EQ(two.stats.at("dictations"), 2);
}

}  // namespace
}  // namespace sorvantel
