/*
 * Tests the model catalogue: the fixed order and fields of MODELS, each entry's download
 * addresses, find_model's exact id lookup, and find_installed's search of the models folder inside
 * a temporary data folder. The Parakeet address checks depend on the build setting
 * SORVANTEL_MODEL_ARCHIVE_HOST. With a host, each Parakeet entry names one archive there; without
 * one, it names the hub's files one by one. The find_installed cases build a tree of folders,
 * files and links, then compare the result, taken relative to the models folder, with the expected
 * one.
 */
#include "models/catalogue.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::TempDataDir;
using testing::write_text;

// Indices into MODELS in catalogue order, which the first test pins.
constexpr std::size_t PARAKEET_V3 = 0;
constexpr std::size_t PARAKEET_V2 = 1;
constexpr std::size_t MOONSHINE = 2;

// Whether this build names a host for the Parakeet archives (a build setting).
constexpr bool HAS_ARCHIVE_HOST = std::string_view(SORVANTEL_MODEL_ARCHIVE_HOST).size() > 0;
// Addresses on this hub are compared as whole paths after the host; addresses elsewhere only by
// their ending.
constexpr std::string_view DEFAULT_HUB = "https://huggingface.co";

// Checks a `Files` source against the URL paths and names it must have.
void expect_files(const ModelInfo& model, const std::vector<std::pair<std::string_view, std::string_view>>& expected) {
    // Labels every failure below with the model's id.
    SCOPED_TRACE(model.id);
    // The source must be the per-file kind; the ASSERT ends this check early if it is an archive.
    const auto* source = std::get_if<ModelSource::Files>(&model.source.kind);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->files.size(), expected.size());
    // Files are checked in catalogue order. Each must be https and end in its path, and on the
    // default hub nothing but that path may follow the host.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [path, name] = expected[i];
        const auto url = source->files[i].url;
        EXPECT_TRUE(url.starts_with("https://")) << url;
        EXPECT_TRUE(url.ends_with(path)) << url;
        if (url.starts_with(DEFAULT_HUB)) {
            EXPECT_EQ(url.substr(DEFAULT_HUB.size()), path);
        }
        EXPECT_EQ(source->files[i].name, name);
    }
    // The check file is the first file downloaded.
    EXPECT_EQ(source->files[0].name, model.check_file);
}

// Pins id, label, detail, folder, check file and size for each model in page order. The size is
// the number the download announcement prints, for example "(478 MB)".
TEST(Catalogue, HoldsTheThreeModelsInPageOrder) {
    struct Expected {
        std::string_view id, label, detail, dir, check_file;
        std::uint32_t size_mb;
    };
    const Expected expected[] = {
        {"parakeet-v3", "Corvel", "Best accuracy. 25 languages.", "parakeet-tdt-0.6b-v3-int8", "encoder-model.int8.onnx", 478},
        {"parakeet-v2", "Corvel Lite", "Tuned for English.", "parakeet-tdt-0.6b-v2-int8", "encoder-model.int8.onnx", 478},
        {"moonshine-base", "Tellin", "Lowest latency. English.", "moonshine-base", "encoder_model.onnx", 70},
    };
    for (std::size_t i = 0; i < MODELS.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(MODELS[i].id, expected[i].id);
        EXPECT_EQ(MODELS[i].label, expected[i].label);
        EXPECT_EQ(MODELS[i].detail, expected[i].detail);
        EXPECT_EQ(MODELS[i].dir, expected[i].dir);
        EXPECT_EQ(MODELS[i].check_file, expected[i].check_file);
        EXPECT_EQ(MODELS[i].size_mb, expected[i].size_mb);
    }
}

// Moonshine is always fetched file by file; its tokenizer's path lies under a different repository
// from its two model files.
TEST(Catalogue, DownloadAddressesAreHttpsWithTheCataloguePaths) {
    expect_files(MODELS[MOONSHINE],
                 {{"/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/encoder_model.onnx",
                   "encoder_model.onnx"},
                  {"/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/decoder_model_merged.onnx",
                   "decoder_model_merged.onnx"},
                  {"/UsefulSensors/moonshine-base/resolve/main/tokenizer.json", "tokenizer.json"}});

    const std::pair<std::size_t, std::string_view> parakeets[] = {{PARAKEET_V3, "v3"}, {PARAKEET_V2, "v2"}};
    for (const auto& [index, version] : parakeets) {
        const ModelInfo& model = MODELS[index];
        // Only one branch runs in a given build, chosen by whether the build names an archive
        // host.
        if (HAS_ARCHIVE_HOST) {
            const auto* source = std::get_if<ModelSource::Archive>(&model.source.kind);
            ASSERT_NE(source, nullptr) << model.id;
            // The "/" after the host makes the host match in full, not merely as the start of a
            // longer name.
            EXPECT_TRUE(source->url.starts_with(std::string("https://") + SORVANTEL_MODEL_ARCHIVE_HOST + "/"));
            EXPECT_TRUE(source->url.ends_with(fmt::format("/parakeet-{}-int8.tar.gz", version))) << source->url;
        } else {
            // Without an archive host the hub serves the same files one by one.
            const auto repo = fmt::format("/istupakov/parakeet-tdt-0.6b-{}-onnx/resolve/main/", version);
            // The four files in catalogue order, encoder first, since it is the check file and
            // expect_files wants the check file first.
            const std::vector<std::string> paths = {repo + "encoder-model.int8.onnx",
                                                    repo + "decoder_joint-model.int8.onnx", repo + "nemo128.onnx",
                                                    repo + "vocab.txt"};
            expect_files(model, {{paths[0], "encoder-model.int8.onnx"},
                                 {paths[1], "decoder_joint-model.int8.onnx"},
                                 {paths[2], "nemo128.onnx"},
                                 {paths[3], "vocab.txt"}});
        }
    }
}

// Lookup is by exact id only. A different case, surrounding blanks, a shorter id, the empty string
// or a label all give nullptr.
TEST(FindModel, MatchesIdsExactly) {
    EXPECT_EQ(find_model("parakeet-v3"), &MODELS[PARAKEET_V3]);
    EXPECT_EQ(find_model("parakeet-v2"), &MODELS[PARAKEET_V2]);
    EXPECT_EQ(find_model("moonshine-base"), &MODELS[MOONSHINE]);
    for (std::string_view id : {"Parakeet-V3", " parakeet-v3", "parakeet-v3 ", "moonshine", "", "Corvel"})
        EXPECT_EQ(find_model(id), nullptr) << '"' << id << '"';
}

// One thing to create inside the data folder before the lookup.
struct Item {
    // What each Item makes: a folder, a file holding "x", or a symbolic link.
    enum Kind { Folder, File, Link } kind;
    fs::path path;    // relative to the data folder
    // Used only by Link; the other kinds leave it empty.
    fs::path target;  // Link: relative to the data folder
};

struct InstalledCase {
    std::string name;
    std::vector<Item> items;
    std::size_t model;
    // nullopt means the model must not be found at all.
    std::optional<fs::path> expected;  // relative to the models folder
    friend void PrintTo(const InstalledCase& c, std::ostream* os) { *os << c.name; }
};

class FindInstalled : public ::testing::TestWithParam<InstalledCase> {};

// Builds the case's tree under a fresh temporary data folder, then compares find_installed's
// answer with the expectation made absolute under the models folder.
TEST_P(FindInstalled, FindsTheModelFolder) {
    const auto& c = GetParam();
    TempDataDir data;
    for (const auto& item : c.items) {
        const auto path = data.data() / item.path;
        // Parents are made first so a file or link can be placed at any depth.
        fs::create_directories(path.parent_path());
        switch (item.kind) {
            case Item::Folder: fs::create_directories(path); break;
            case Item::File: write_text(path, "x"); break;
            // The link's target is an absolute path inside the data folder.
            case Item::Link: fs::create_symlink(data.data() / item.target, path); break;
        }
    }
    const auto models = data.data() / MODELS_DIR;
    std::optional<fs::path> expected;
    if (c.expected) expected = models / *c.expected;
    EXPECT_EQ(find_installed(MODELS[c.model]), expected);
}

const std::string V3_CHECK = "encoder-model.int8.onnx";
const std::string MOON_CHECK = "encoder_model.onnx";

#ifdef _WIN32
// Windows names ignore case, so the exact folder's check finds it already.
const fs::path MIXED_CASE_HIT = "moonshine-base";
#else
// On a case-sensitive system the hit keeps the folder's own mixed-case spelling.
const fs::path MIXED_CASE_HIT = "Moonshine-Base";
#endif

// The cases pin the search. The model's own folder counts when it holds the check file. Otherwise
// the top level of the models folder is scanned for a folder whose lower-cased name matches, such
// as the model's folder with "-old" after it, or plain "parakeet" for either Parakeet. The
// matching folder must hold the check file as any kind of entry. Plain files, deeper folders and
// the other Parakeet's folder never count.
std::vector<InstalledCase> installed_cases() {
    std::vector<InstalledCase> cases = {
        InstalledCase{"NoModelsFolder", {}, PARAKEET_V3, std::nullopt},
        InstalledCase{"NoModelsFolderMoonshine", {}, MOONSHINE, std::nullopt},
        InstalledCase{"ModelsFolderIsAFile", {{Item::File, "models", ""}}, MOONSHINE, std::nullopt},
        InstalledCase{"ExactFolder",
                      {{Item::File, "models/parakeet-tdt-0.6b-v3-int8/" + V3_CHECK, ""}},
                      PARAKEET_V3, "parakeet-tdt-0.6b-v3-int8"},
        InstalledCase{"ExactFolderWithoutCheckFileFallsBackToListing",
                      {{Item::File, "models/parakeet-tdt-0.6b-v3-int8/vocab.txt", ""},
                       {Item::File, "models/parakeet-tdt-0.6b-v3-int8-old/" + V3_CHECK, ""}},
                      PARAKEET_V3, "parakeet-tdt-0.6b-v3-int8-old"},
        InstalledCase{"ShortNameCountsForV3", {{Item::File, "models/parakeet/" + V3_CHECK, ""}}, PARAKEET_V3,
                      "parakeet"},
        InstalledCase{"ShortNameCountsForV2", {{Item::File, "models/parakeet/" + V3_CHECK, ""}}, PARAKEET_V2,
                      "parakeet"},
        InstalledCase{"NameIsLowerCased", {{Item::File, "models/Moonshine-Base/" + MOON_CHECK, ""}}, MOONSHINE,
                      MIXED_CASE_HIT},
        InstalledCase{"MixedCaseNameIsLowerCasedInTheListing",
                      {{Item::File, "models/Moonshine-Base-Old/" + MOON_CHECK, ""}}, MOONSHINE, "Moonshine-Base-Old"},
        InstalledCase{"PlainFileIsSkipped", {{Item::File, "models/moonshine-base-notes", ""}}, MOONSHINE,
                      std::nullopt},
        InstalledCase{"V3FolderIsNoHitForV2",
                      {{Item::File, "models/parakeet-tdt-0.6b-v3-int8/" + V3_CHECK, ""}}, PARAKEET_V2,
                      std::nullopt},
        InstalledCase{"CheckFileThatIsAFolderCounts",
                      {{Item::Folder, "models/moonshine-base/" + MOON_CHECK, ""}}, MOONSHINE, "moonshine-base"},
        InstalledCase{"FoldersInsideModelFoldersAreNotSearched",
                      {{Item::File, "models/other/moonshine-base/" + MOON_CHECK, ""}}, MOONSHINE, std::nullopt},
        InstalledCase{"MatchingFolderWithoutCheckFileIsSkipped",
                      {{Item::File, "models/moonshine-base-old/tokenizer.json", ""}}, MOONSHINE, std::nullopt}
    };
#ifndef _WIN32
    // libstdc++ makes no symbolic links on Windows, and Wine no name with an
    // unpaired surrogate (its names are UTF-8 on disk); tests/base's path
    // text test shows such a name's U+FFFD.
    cases.insert(cases.end(), {
        InstalledCase{"NameThatIsNotUtf8StillMatches",
                      {{Item::File, "models/moonshine-base\xff/" + MOON_CHECK, ""}}, MOONSHINE,
                      "moonshine-base\xff"},
        InstalledCase{"LinkToFolderIsAHit",
                      {{Item::File, "elsewhere/" + MOON_CHECK, ""},
                       {Item::Link, "models/moonshine-base-link", "elsewhere"}},
                      MOONSHINE, "moonshine-base-link"},
        InstalledCase{"BrokenLinkIsSkipped", {{Item::Link, "models/moonshine-base-link", "nowhere"}}, MOONSHINE,
                      std::nullopt}
    });
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FindInstalled, ::testing::ValuesIn(installed_cases()),
                         [](const auto& info) { return info.param.name; });

// All three folders qualify. The expected answer is whichever one the directory listing yields
// first, so find_installed must follow listing order, not sorted order.
TEST(FindInstalledOrder, FirstQualifyingFolderInListingOrderWins) {
    TempDataDir data;
    const auto models = data.data() / MODELS_DIR;
    for (const char* name : {"moonshine-base-a", "moonshine-base-b", "moonshine-base-c"})
        write_text(models / name / MOON_CHECK, "x");
    std::optional<fs::path> first;
    // Takes only the first entry the iterator yields.
    for (const auto& entry : fs::directory_iterator(models)) {
        first = entry.path();
        break;
    }
    EXPECT_EQ(find_installed(MODELS[MOONSHINE]), first);
}

}  // namespace
}  // namespace sorvantel
