/*
 * Tests reading and writing the settings file and finding its data folder. Each load case writes
 * settings.json into a TempDataDir and expects load_settings to return the file's values or plain
 * defaults, never a mix of the two. The save tests check the exact text, the escaping, replacement
 * through links, and that failures are swallowed. settings_to_value is checked for its key order.
 * The data folder rules are tested per platform: the roaming folder on Windows and the XDG rules
 * elsewhere.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "base/text_file.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDataDir;
using testing::write_text;

// The exact text save_settings writes for default Settings: two-space indent, keys in field order
// rather than sorted, and no line feed after the closing brace. The same field order decides which
// member each element of an array file fills.
const std::string DEFAULTS_TEXT =
    "{\n"
    "  \"learn_vocabulary\": true,\n"
    "  \"context_aware\": true,\n"
    "  \"sounds\": true,\n"
    "  \"model\": \"parakeet-v3\",\n"
    "  \"key\": \"right_option\",\n"
    "  \"prebuffer_ms\": 300,\n"
    "  \"min_utterance_ms\": 150,\n"
    "  \"remove_fillers\": true,\n"
    "  \"voice_commands\": true,\n"
    "  \"auto_send\": false,\n"
    "  \"save_history\": true,\n"
    "  \"denoise\": false,\n"
    "  \"polish\": false,\n"
    "  \"polish_model\": \"\"\n"
    "}";

// Starts from default Settings and applies one lambda, so each expected value names only the
// fields it changes.
Settings with(auto&& change) {
    Settings s;
    change(s);
    return s;
}

// name becomes the test's name, and PrintTo prints only the name, so a failing case shows it
// instead of the file's raw bytes.
struct LoadCase {
    std::string name;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
    std::string file;
    Settings expected;
};

// The cases set the reading rules. Any fault gives all defaults: a duplicate key even with equal
// values, a number with a fraction or exponent, a negative number, a number above 2^64-1, a value
// of the wrong type, a byte order mark, bytes that are not UTF-8, a NUL, text after the object, or
// a top level that is neither an object nor an array. Unknown keys are ignored with any value,
// even repeated, and keys match only in their exact case. Trailing white space is allowed.
std::vector<LoadCase> load_cases() {
    const Settings defaults;
    const Settings sounds_off = with([](Settings& s) { s.sounds = false; });
    return {
        {"empty_file", "", defaults},
        {"only_white_space", " \t\r\n", defaults},
        {"empty_object", "{}", defaults},
        {"one_member", R"({"sounds": false})", sounds_off},
        {"wrong_case_key_ignored", R"({"Sounds": false, "sounds": false})", sounds_off},
        {"unknown_key_any_value", R"({"other": [1, {"a": null}], "sounds": false})", sounds_off},
        {"unknown_key_twice_is_fine", R"({"x": 1, "x": 2, "sounds": false})", sounds_off},
        {"duplicate_key_equal_values", R"({"sounds": false, "sounds": false})", defaults},
        {"duplicate_key_resets_correct_members", R"({"denoise": true, "key": "f13", "key": "f14"})", defaults},
        {"number_with_fraction", R"({"denoise": true, "prebuffer_ms": 300.0})", defaults},
        {"number_with_exponent", R"({"denoise": true, "prebuffer_ms": 3e2})", defaults},
        {"negative_number", R"({"denoise": true, "prebuffer_ms": -1})", defaults},
        {"number_as_string", R"({"denoise": true, "prebuffer_ms": "300"})", defaults},
        {"number_too_large", R"({"denoise": true, "prebuffer_ms": 18446744073709551616})", defaults},
        {"largest_number", R"({"prebuffer_ms": 18446744073709551615})",
         with([](Settings& s) { s.prebuffer_ms = 18446744073709551615u; })},
        {"bool_as_null", R"({"denoise": true, "sounds": null})", defaults},
        {"bool_as_string", R"({"denoise": true, "sounds": "false"})", defaults},
        {"text_as_number", R"({"denoise": true, "model": 3})", defaults},
        {"small_and_large_values_kept", R"({"prebuffer_ms": 5, "min_utterance_ms": 99999})",
         with([](Settings& s) {
             s.prebuffer_ms = 5;
             s.min_utterance_ms = 99999;
         })},
        {"array_one_element", "[false]", with([](Settings& s) { s.learn_vocabulary = false; })},
        {"array_empty", "[]", defaults},
        {"array_fourteen", R"([false,false,false,"m","k",1,2,false,false,true,false,true,true,"p"])",
         with([](Settings& s) {
             // The array fills members in DEFAULTS_TEXT order: element 6 (1) goes to prebuffer_ms
             // and element 7 (2) to min_utterance_ms. A fifteenth element, as in array_fifteen,
             // gives defaults.
             s.learn_vocabulary = s.context_aware = s.sounds = false;
             s.model = "m";
             s.key = "k";
             s.prebuffer_ms = 1;
             s.min_utterance_ms = 2;
             s.remove_fillers = s.voice_commands = false;
             s.auto_send = true;
             s.save_history = false;
             s.denoise = s.polish = true;
             s.polish_model = "p";
         })},
        {"array_fifteen", R"([false,false,false,"m","k",1,2,false,false,true,false,true,true,"p",1])", defaults},
        {"array_wrong_type", R"([1])", defaults},
        {"byte_order_mark", "\xEF\xBB\xBF{\"sounds\": false}", defaults},
        {"not_utf8", "{\"model\": \"\xFF\", \"sounds\": false}", defaults},
        {"nul_then_garbage", std::string(R"({"key":"zzz"})") + '\0' + "{garbage", defaults},
        {"second_object", R"({"sounds": false} {})", defaults},
        {"stray_comma", R"({"sounds": false},)", defaults},
        {"trailing_white_space", "{\"sounds\": false}\n \n", sounds_off},
        {"not_an_object", "true", defaults},
        {"escapes_decoded", R"({"polish_model": "a\"\tb\u00e9"})",
         with([](Settings& s) { s.polish_model = "a\"\tb\xC3\xA9"; })},
    };
}

class LoadSettings : public ::testing::TestWithParam<LoadCase> {};

// The file goes into the temporary data folder that load_settings then reads. Each case's expected
// value is compared whole, so a partly applied file would fail.
TEST_P(LoadSettings, ReadsFileStrictly) {
    TempDataDir dir;
    write_text(dir.data() / "settings.json", GetParam().file);
    EXPECT_EQ(load_settings(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadSettings, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return info.param.name; });

// Loading only reads: a missing file does not make it create the data folder.
TEST(LoadSettings, MissingFileGivesDefaultsAndCreatesNothing) {
    TempDataDir dir;
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_FALSE(fs::exists(dir.data()));
}

TEST(LoadSettings, UnreadableFileGivesDefaults) {
    TempDataDir dir;
    fs::create_directories(dir.data() / "settings.json");  // a folder cannot be read as a file
    EXPECT_EQ(load_settings(), Settings{});
}

TEST(LoadSettings, DeviceLinkAndHugeFileGiveDefaults) {
    TempDataDir dir;
    const fs::path file = dir.data() / "settings.json";
    fs::create_directories(dir.data());
#ifndef _WIN32  // Windows has no device files
    // A link to /dev/zero is not a regular file and reads without end; loading must give defaults
    // rather than keep reading it.
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(load_settings(), Settings{});
    fs::remove(file);
#endif

    std::string huge = R"({"sounds": false})";
    // One byte over MAX_TEXT_FILE_BYTES. Trailing spaces alone are accepted, so the sounds-off
    // object would load if it were shorter. Getting defaults here shows the size limit was
    // applied.
    huge.resize(MAX_TEXT_FILE_BYTES + 1, ' ');
    write_text(file, huge);
    EXPECT_EQ(load_settings(), Settings{});
}

TEST(LoadSettings, FifoGivesDefaultsWithoutWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs in the file system are POSIX's";
#else
    TempDataDir dir;
    const fs::path file = dir.data() / "settings.json";
    fs::create_directories(dir.data());
    // Opening a FIFO for reading blocks until a writer opens it, so a loader that opens it the
    // usual way would wait here.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Should loading wait for a writer, one comes after a while, so the test
    // fails instead of hanging.
    std::promise<void> loaded;
    // The writer waits up to 5 s for loading to finish. Only if it has not finished does the
    // writer write, which releases a loader stuck in open; the sounds-off text it writes then
    // makes the expectation fail.
    std::thread writer([&file, done = loaded.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            write_text(file, R"({"sounds": false})");
    });
    const Settings settings = load_settings();
    // Wakes the writer at once, so join does not wait out the full 5 s.
    loaded.set_value();
    writer.join();
    EXPECT_EQ(settings, Settings{});
#endif
}

TEST(SaveSettings, DefaultsFileTextIsExact) {
    TempDataDir dir;
    save_settings(Settings{});
    const std::string text = read_text(dir.data() / "settings.json");
    EXPECT_EQ(text, DEFAULTS_TEXT);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);  // 16 lines, no line feed after "}"
}

TEST(SaveSettings, RoundTripsEveryField) {
    TempDataDir dir;
    Settings changed = with([](Settings& s) {
        s.learn_vocabulary = false;
        s.model = "moonshine-base";
        s.key = "f20";
        // The extremes: the largest 64-bit value and zero must both survive a write and a read.
        s.prebuffer_ms = 18446744073709551615u;
        s.min_utterance_ms = 0;
        s.auto_send = true;
        s.polish = true;
        s.polish_model = "llama3:8b";
    });
    save_settings(changed);
    EXPECT_EQ(load_settings(), changed);
}

TEST(SaveSettings, EscapesTextExactly) {
    Settings s;
    s.polish_model = "a\"\t\xC3\xA9\\\x01\b\f\n\r";
    const std::string text = settings_to_text(s);
    EXPECT_NE(text.find("  \"polish_model\": \"a\\\"\\t\xC3\xA9\\\\\\u0001\\b\\f\\n\\r\"\n}"), std::string::npos) << text;
}

TEST(SaveSettings, ReplacesLinkTargetAndKeepsLink) {
#ifdef _WIN32
    GTEST_SKIP() << "libstdc++ makes no symbolic links on Windows";
#endif
    TempDataDir dir;
    fs::create_directories(dir.data());
    const fs::path real = dir.root() / "dotfiles" / "settings.json";
    write_text(real, "{}");
    // The link is relative to the data folder. Saving must write through it to
    // dotfiles/settings.json and keep the link itself, not put a plain file in its place.
    fs::create_symlink("../dotfiles/settings.json", dir.data() / "settings.json");
    save_settings(with([](Settings& s) { s.sounds = false; }));
    EXPECT_TRUE(fs::is_symlink(dir.data() / "settings.json"));
    EXPECT_FALSE(load_settings().sounds);
    EXPECT_NE(read_text(real).find("\"sounds\": false"), std::string::npos);
}

TEST(SaveSettings, ReplacesALinkToAnythingButAFileAndNotWhatItLeadsTo) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links and FIFOs as POSIX has them";
#else
    TempDataDir dir;
    fs::create_directories(dir.data());
    const fs::path fifo = dir.root() / "elsewhere" / "fifo";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to a FIFO is replaced itself, so saving never opens the FIFO, which would block.
    fs::create_symlink(fifo, dir.data() / "settings.json");
    save_settings(with([](Settings& s) { s.sounds = false; }));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // symlink_status looks at the entry itself rather than what it leads to, so this checks that
    // the link became a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.data() / "settings.json")));
    EXPECT_FALSE(load_settings().sounds);
#endif
}

// Two saves in a row: any temporary file used for the replacement must be renamed or removed,
// leaving settings.json as the data folder's only entry.
TEST(SaveSettings, LeavesNoTemporaryFiles) {
    TempDataDir dir;
    save_settings(Settings{});
    save_settings(Settings{});
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.data())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(SaveSettings, UnwritableFolderIsIgnored) {
    TempDataDir dir;
    // A plain file sits where the data folder should be, so neither the folder nor settings.json
    // can be made. Saving drops the error and loading gives defaults.
    write_text(dir.data(), "a file where the data folder should be");
    save_settings(Settings{});  // must neither throw nor crash
    EXPECT_EQ(load_settings(), Settings{});
}

TEST(AtomicFile, FailureKeepsOldContents) {
    TempDataDir dir;
    const fs::path file = dir.root() / "f.txt";
    write_text(file, "old");
    // With a missing parent folder, replacement fails and returns no value. A successful
    // replacement returns a value, and the file then holds only the new text.
    EXPECT_FALSE(replace_file_atomically(dir.root() / "missing" / "f.txt", "new").has_value());
    ASSERT_TRUE(replace_file_atomically(file, "new").has_value());
    EXPECT_EQ(read_text(file), "new");
}

// Unlike the file text, which follows field order, the value sorts its keys by byte. dump gives
// compact JSON with no spaces.
TEST(SettingsValue, KeysComeOutInByteOrder) {
    EXPECT_EQ(settings_to_value(Settings{}).dump(),
              R"({"auto_send":false,"context_aware":true,"denoise":false,"key":"right_option",)"
              R"("learn_vocabulary":true,"min_utterance_ms":150,"model":"parakeet-v3","polish":false,)"
              R"("polish_model":"","prebuffer_ms":300,"remove_fillers":true,"save_history":true,)"
              R"("sounds":true,"voice_commands":true})");
}

#ifdef _WIN32
// data_dir is expected at root/sorvantel, so on Windows TempDataDir's root serves as the roaming
// folder.
TEST(DataDir, IsSorvantelInTheRoamingFolder) {
    TempDataDir dir;
    EXPECT_EQ(data_dir(), dir.root() / "sorvantel");
    save_settings(with([](Settings& s) { s.sounds = false; }));
    EXPECT_NE(read_text(dir.root() / "sorvantel" / "settings.json").find("\"sounds\": false"), std::string::npos);
}

// Back in the folder it started in when it goes.
class ScopedCurrentFolder {
public:
    // Records the current folder before changing it. Copying is deleted, so only one destructor
    // puts the folder back.
    explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(DataDir, WithoutARoamingFolderIsSorvantelInTheCurrentFolder) {
    TempDataDir dir;
    // The roaming folder does not exist, so data_dir falls back to the relative ./sorvantel, which
    // resolves under the current folder set just below.
    dir.set_roaming_folder(dir.root() / "no such folder");
    const fs::path current = dir.root() / "current";
    fs::create_directories(current);
    const ScopedCurrentFolder in(current);
    EXPECT_EQ(data_dir(), fs::path(".") / "sorvantel");
    save_settings(with([](Settings& s) { s.sounds = false; }));
    EXPECT_NE(read_text(current / "sorvantel" / "settings.json").find("\"sounds\": false"), std::string::npos);
    EXPECT_FALSE(load_settings().sounds);
    // Nothing was written to TempDataDir's usual data folder.
    EXPECT_FALSE(fs::exists(dir.data()));
}
#else
// The nothing and empty cases show that unset and empty variables are treated alike.
struct DataDirCase {
    std::string name;
    friend void PrintTo(const DataDirCase& c, std::ostream* os) { *os << c.name; }
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected;
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, FollowsXdgRules) {
    testing::ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdg_data_home);
    testing::ScopedEnv home("HOME", GetParam().home);
    EXPECT_EQ(data_dir(), fs::path(GetParam().expected));
}

// XDG_DATA_HOME counts only when it is absolute; otherwise HOME/.local/share is used. Without
// either, the folder is sorvantel under the current folder.
INSTANTIATE_TEST_SUITE_P(Cases, DataDir,
                         ::testing::Values(DataDirCase{"xdg", "/x/data", "/home/u", "/x/data/sorvantel"},
                                           DataDirCase{"relative_xdg_ignored", "rel", "/home/u", "/home/u/.local/share/sorvantel"},
                                           DataDirCase{"home", std::nullopt, "/home/u", "/home/u/.local/share/sorvantel"},
                                           DataDirCase{"nothing", std::nullopt, std::nullopt, "./sorvantel"},
                                           DataDirCase{"empty", "", "", "./sorvantel"}),
                         [](const auto& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace sorvantel
