/*
 * Checks that each of the three data-folder writers (settings, vocabulary, history) creates the
 * folder with mode 0700 and the file with 0600, and leaves the modes of an existing folder and
 * file alone. Each DataFile pairs a file name with a closure that runs its writer. The fixture's
 * TempDataDir gives the folder, and file() joins it with the parameter's name. On Windows both
 * tests skip.
 */
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "history/history.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
#ifndef _WIN32
using testing::file_mode;
#endif
using testing::TempDataDir;
using testing::write_text;

// Each writer of a file in the data folder.
struct DataFile {
    std::string name;
    friend void PrintTo(const DataFile& f, std::ostream* os) { *os << f.name; }
    // Runs the writer under test. One test calls it twice to show that a rewrite keeps 0600.
    std::function<void()> write;
};

class DataFiles : public ::testing::TestWithParam<DataFile> {
protected:
    fs::path file() const { return data.data() / GetParam().name; }
    TempDataDir data;
};

TEST_P(DataFiles, NewFileAndNewFolderAreTheUsersAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits";
#else
    GetParam().write();
    EXPECT_EQ(file_mode(data.data()), 0700u);
    EXPECT_EQ(file_mode(file()), 0600u);
    // A second write must not widen the mode of a file that the first write created.
    GetParam().write();
    EXPECT_EQ(file_mode(file()), 0600u);
#endif
}

TEST_P(DataFiles, ExistingFileAndFolderKeepTheirModes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits";
#else
    // The folder and file are made first with looser modes, 0750 and 0640. That way a writer that
    // resets modes to 0700 or 0600 fails the test.
    fs::create_directories(data.data());
    ::chmod(data.data().c_str(), 0750);
    write_text(file(), "");
    ::chmod(file().c_str(), 0640);
    GetParam().write();
    EXPECT_EQ(file_mode(data.data()), 0750u);
    EXPECT_EQ(file_mode(file()), 0640u);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Writers, DataFiles,
    ::testing::Values(DataFile{"settings.json", [] { save_settings(Settings{}); }},
                      DataFile{"vocabulary.json",
                               [] {
                                   Vocabulary v;
                                   save_vocabulary(v);
                               }},
                      DataFile{"history.jsonl", [] { append_history(Entry{.ts = 1, .app = "", .text = "hello", .audio_secs = 1.0f, .latency_ms = 1}); }}),
    [](const auto& info) {
        // Test names may not contain dots, so "settings.json" becomes "settings_json".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

}  // namespace
}  // namespace sorvantel
