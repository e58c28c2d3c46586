/*
 * Tests a settings file that exists but cannot be read. load_settings_file returns defaults with
 * unreadable set, and SharedSettings keeps that flag. Its first change_and_save moves the file
 * aside to settings.json.unreadable, or to the first free numbered name, and returns a status
 * text; later saves write in place and return none. A change that returns false saves nothing and
 * moves nothing. A file gone before the first save is neither kept nor reported.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "base/text_file.hpp"
#include "settings/shared_settings.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDataDir;
using testing::write_text;

// The status text the first save returns, naming through path_text the place the file was moved
// to.
std::string moved_status(const fs::path& kept) {
    return "Settings could not be read; they were moved to " + path_text(kept) + " and the defaults are in use.";
}

// The settings as the program holds them after loading the data folder's file.
SharedSettings loaded_settings() {
    LoadedSettings loaded = load_settings_file();
    return SharedSettings(std::move(loaded.settings), loaded.unreadable);
}

// The change returns true, which asks for a save; the result is the status text that save
// produced, if any.
std::optional<std::string> turn_sounds_off(SharedSettings& settings) {
    return settings.change_and_save([](Settings& s) {
        s.sounds = false;
        return true;
    });
}

struct UnreadableCase {
    std::string name;
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
    std::string file;
};

// Valid JSON padded to one byte over the limit, so only its size makes it unreadable.
std::string over_the_size_limit() {
    std::string text = R"({"sounds": false, "key": "f13"})";
    text.resize(MAX_TEXT_FILE_BYTES + 1, ' ');
    return text;
}

class UnreadableSettings : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSettings, AreMovedAsideByTheFirstSaveWithOneStatus) {
    TempDataDir dir;
    const fs::path file = dir.data() / "settings.json";
    const fs::path kept = dir.data() / "settings.json.unreadable";
    write_text(file, GetParam().file);

    const LoadedSettings loaded = load_settings_file();
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_EQ(loaded.settings, Settings{});

    SharedSettings settings(loaded.settings, loaded.unreadable);
    EXPECT_EQ(turn_sounds_off(settings), moved_status(kept));
    // EXPECT_TRUE prints only the message on failure, which keeps the oversized file's contents
    // out of the log.
    EXPECT_TRUE(read_text(kept) == GetParam().file) << "the file kept aside is not the user's file";
    EXPECT_FALSE(load_settings().sounds);

    // Later saves write over the new file and keep nothing more aside.
    EXPECT_EQ(settings.change_and_save([](Settings& s) {
        s.polish = true;
        return true;
    }),
              std::nullopt);
    EXPECT_TRUE(load_settings().polish);
    EXPECT_TRUE(read_text(kept) == GetParam().file);
    // A second copy kept aside would be numbered .1, as EarlierFilesKeptAsideStay shows.
    EXPECT_FALSE(fs::exists(dir.data() / "settings.json.unreadable.1"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettings,
    ::testing::Values(UnreadableCase{"trailing_comma", "{\n  \"sounds\": false,\n  \"key\": \"f13\",\n}"},
                      UnreadableCase{"not_utf8", "{\"key\": \"f\xFF\"}"},
                      UnreadableCase{"nul_byte", std::string("{\"key\": \"f13\"}\0", 15)},
                      UnreadableCase{"wrong_type", R"({"sounds": "no"})"},
                      UnreadableCase{"over_the_size_limit", over_the_size_limit()}),
    [](const auto& info) { return info.param.name; });

TEST(UnreadableSettings, WhatCannotBeReadAsAFileIsMovedAsideToo) {
    TempDataDir dir;
    // A folder with an entry inside cannot be read as a file. It is moved whole under the
    // unreadable name, keeping its contents.
    fs::create_directories(dir.data() / "settings.json" / "inside");
    SharedSettings settings = loaded_settings();
    EXPECT_EQ(turn_sounds_off(settings), moved_status(dir.data() / "settings.json.unreadable"));
    EXPECT_TRUE(fs::is_directory(dir.data() / "settings.json.unreadable" / "inside"));
    EXPECT_FALSE(load_settings().sounds);
}

TEST(UnreadableSettings, EarlierFilesKeptAsideStay) {
    TempDataDir dir;
    write_text(dir.data() / "settings.json.unreadable", "first");
    write_text(dir.data() / "settings.json", "second,");
    SharedSettings settings = loaded_settings();
    // The unreadable name is already taken, so the first free numbered name, .1, is used and the
    // earlier file is left untouched.
    EXPECT_EQ(turn_sounds_off(settings), moved_status(dir.data() / "settings.json.unreadable.1"));
    EXPECT_EQ(read_text(dir.data() / "settings.json.unreadable"), "first");
    EXPECT_EQ(read_text(dir.data() / "settings.json.unreadable.1"), "second,");
}

TEST(UnreadableSettings, OnlyASaveMovesTheFile) {
    TempDataDir dir;
    write_text(dir.data() / "settings.json", "{,}");
    SharedSettings settings = loaded_settings();
    // The change reports false, so nothing is saved and the unreadable file stays where it was.
    EXPECT_EQ(settings.change_and_save([](Settings&) { return false; }), std::nullopt);
    EXPECT_EQ(read_text(dir.data() / "settings.json"), "{,}");
    EXPECT_FALSE(fs::exists(dir.data() / "settings.json.unreadable"));

    // Gone before the first save: nothing to keep and nothing to say.
    fs::remove(dir.data() / "settings.json");
    EXPECT_EQ(turn_sounds_off(settings), std::nullopt);
    EXPECT_FALSE(load_settings().sounds);
    EXPECT_FALSE(fs::exists(dir.data() / "settings.json.unreadable"));
}

TEST(ReadableSettings, AreSavedInPlace) {
    // A missing file and a valid one both load as readable. The missing one gives defaults, so key
    // ends up as right_option.
    for (const std::optional<std::string>& file : {std::optional<std::string>(), std::optional<std::string>(R"({"key": "f13"})")}) {
        TempDataDir dir;
        if (file) write_text(dir.data() / "settings.json", *file);
        const LoadedSettings loaded = load_settings_file();
        EXPECT_FALSE(loaded.unreadable);
        SharedSettings settings(loaded.settings, loaded.unreadable);
        EXPECT_EQ(turn_sounds_off(settings), std::nullopt);
        EXPECT_FALSE(fs::exists(dir.data() / "settings.json.unreadable"));
        EXPECT_FALSE(load_settings().sounds);
        EXPECT_EQ(load_settings().key, file ? "f13" : "right_option");
    }
}

}  // namespace
}  // namespace sorvantel
