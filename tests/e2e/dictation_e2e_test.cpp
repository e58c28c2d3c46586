#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/page_access.hpp"
#include "e2e/tray_bus.hpp"
#include "support/background_program.hpp"
#include "support/clipboard_tools.hpp"
#include "support/desktop_tools.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::eventually;
using testing::OtherClipboardOwner;
using testing::PageAccess;
using testing::read_text;
using testing::TrayBus;
using testing::visible_window;

constexpr auto START_LIMIT = 30s;  // model load and warm-up on a busy machine included
constexpr auto STEP_LIMIT = 15s;
constexpr auto POLL = 50ms;  // between two looks of eventually()
constexpr auto TOOL_LIMIT = 10s;  // for one run of a desktop tool
// The hold key of the default settings (right_option) as xdotool names it.
constexpr const char* HOLD_KEY = "Alt_R";
const std::string READY_STATUS = "Ready. Hold right \u2325 to dictate.";
const std::string CLIPBOARD_BEFORE = "what the user had copied";
const std::string DICTATED = "hello, world.";
// Half a second of the probe's 16 kHz 16-bit mono: the moment after the last word.
constexpr std::uintmax_t QUIET_AFTER_BYTES = 16000;
// The second model of the test as the page lists it, and what it hears.
const std::string SECOND_MODEL_ID = "moonshine-base";
const std::string SECOND_MODEL_LABEL = "Tellin";
const std::string DICTATED_SECOND = "Hold to talk, caf\u00e9 \u2615";

testing::ProgramResult run_tool(std::vector<std::string> argv) {
    testing::ProgramOptions options;
    options.timeout = TOOL_LIMIT;
    return testing::run_program(argv, options);
}

std::optional<std::string> clipboard_text() { return testing::clipboard_text(TOOL_LIMIT); }

// The text after "| " of the last summary line "{secs}s audio -> {ms}ms | {text}".
std::optional<std::string> last_summary(const std::string& log) {
    const std::string marker = "ms | ";
    std::optional<std::string> found;
    std::size_t line_start = 0;
    while (line_start < log.size()) {
        std::size_t line_end = log.find('\n', line_start);
        if (line_end == std::string::npos) break;  // a line still being written
        const std::string line = log.substr(line_start, line_end - line_start);
        const std::size_t at = line.find(marker);
        if (line.find("s audio -> ") != std::string::npos && at != std::string::npos)
            found = line.substr(at + marker.size());
        line_start = line_end + 1;
    }
    return found;
}

// One session bus for the whole binary, with a runtime folder of its own: the
// accessibility library keeps the connection of its first use for the life of
// the process, so the bus, and the accessibility bus it starts, outlive every
// test. Its address, or nothing when it never came up.
const std::optional<std::string>& shared_bus() {
    static const testing::TempDir dir;
    static const std::optional<std::string> address = [] {
        fs::permissions(dir.path(), fs::perms::owner_all);
        testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
        const std::string bus = "unix:path=" + (dir / "bus").string();
        static const BackgroundProgram daemon(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
            dir / "dbus.log");
        if (!eventually([] { return fs::exists(dir / "bus"); }, STEP_LIMIT, POLL)) return std::optional<std::string>();
        return std::optional(bus);
    }();
    return address;
}

// A desktop of the test's own on the display scripts/with-display gave it.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        fs::create_directories(home_);
        fs::create_directories(ARTIFACT_DIR);

        ASSERT_TRUE(shared_bus().has_value()) << "no session bus";

        testing::write_text(dir_ / "sound.pa",
                            "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                (runtime_ / "pulse-native").string() +
                                "\n"
                                "load-module module-null-sink sink_name=speaker\n"
                                "set-default-sink speaker\n"
                                "set-default-source speaker.monitor\n");
        sound_server_.emplace(std::vector<std::string>{"pulseaudio", "-n", "-F", (dir_ / "sound.pa").string(),
                                                       "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                                       "--log-target=stderr"},
                              dir_ / "pulseaudio.log");
        ASSERT_TRUE(eventually([] { return run_tool({"/usr/bin/pactl", "info"}).exit_code == 0; }, STEP_LIMIT, POLL))
            << read_text(dir_ / "pulseaudio.log");

        ASSERT_TRUE(testing::shared_window_manager_ready()) << "the window manager never started";
        target_.emplace(std::vector<std::string>{TEXT_WINDOW, target_text_.string()}, dir_ / "target.log");
        focus_target();

        clipboard_manager_.emplace(std::vector<std::string>{CLIPBOARD_MANAGER, (dir_ / "manager.ready").string()},
                                   dir_ / "manager.log");
        ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "manager.ready"); }, STEP_LIMIT, POLL));
        clipboard_owner_.emplace(dir_.path(), CLIPBOARD_BEFORE, dir_ / "xclip.log");
        ASSERT_TRUE(eventually([] { return clipboard_text() == CLIPBOARD_BEFORE; }, STEP_LIMIT, POLL));

        // Both speech-model fixtures in one folder: their file names differ.
        fs::create_directories(models_);
        for (const char* fixture : {"fixtures/parakeet/model", "fixtures/moonshine/base"})
            for (const auto& file : fs::directory_iterator(fs::path(SORVANTEL_BUILD_DIR) / fixture))
                fs::create_symlink(file.path(), models_ / file.path().filename());
    }

    std::vector<std::string> program_argv(const std::vector<std::string>& extra_args = {}) const {
        std::vector<std::string> argv{testing::sorvantel_binary().string(), "--model-dir", models_.string(),
                                      "--no-sound"};
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        return argv;
    }

    // Starts the program and waits until its tray menu shows `status`.
    void start_program(const std::vector<std::string>& extra_args = {}, const std::string& status = READY_STATUS) {
        program_.emplace(program_argv(extra_args), dir_ / "sorvantel.log");
        tray_.emplace(bus_address());
        ASSERT_TRUE(eventually([&] { return tray_->attach(program_->pid()); }, START_LIMIT, POLL))
            << "no tray item on the bus\n" << log();
        ASSERT_TRUE(eventually([&] { return status_item() == status; }, START_LIMIT, POLL))
            << "status: " << status_item().value_or("(none)") << "\n" << log();
    }

    std::optional<std::string> status_item() {
        auto entries = tray_->menu();
        if (entries.empty()) return std::nullopt;
        return entries.front().label;
    }

    std::string log() const { return read_text(dir_ / "sorvantel.log"); }
    std::string bus_address() const { return shared_bus().value_or(""); }

    void screenshot(const std::string& name) {
        (void)run_tool({SCREENSHOT, (fs::path(ARTIFACT_DIR) / (name + ".png")).string()});
    }

    // One per test: the accessibility library is set up once per process.
    PageAccess& page_access() {
        if (!page_) page_.emplace(program_->pid());
        return *page_;
    }

    // The settings window's id for xdotool, once it is mapped.
    std::optional<std::string> program_window() { return visible_window(program_->pid()); }

    // The settings window alone, once its page is painted.
    bool screenshot_page(const std::string& name) {
        const auto window = program_window();
        return window &&
               run_tool({SCREENSHOT, (fs::path(ARTIFACT_DIR) / (name + ".png")).string(), *window}).exit_code == 0;
    }

    // Opens the page's settings and clicks the model's row with the mouse, as
    // a user does, until the program has loaded that model. The controls are
    // found through the accessibility bus, so the click lands wherever the
    // page laid the row out; clicking the chosen row again changes nothing.
    void choose_model_on_page(const std::string& label, const std::string& id) {
        PageAccess& page = page_access();
        std::optional<testing::ScreenRect> row;
        const auto reveal_row = [&] { return (row = page.reveal(label)).has_value(); };
        // The gear button switches between the two views of the page.
        ASSERT_TRUE(eventually(
            [&] { return reveal_row() || (page.press("Settings") && eventually(reveal_row, 3s, POLL)); }, STEP_LIMIT,
            POLL))
            << "no row \"" << label << "\" on the page";
        const std::string loaded = id + " loaded in ";
        ASSERT_TRUE(eventually(
            [&] {
                const auto window = program_window();
                if (!window || !reveal_row()) return false;
                (void)run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", *window});
                (void)run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(row->x + row->width / 2),
                                std::to_string(row->y + row->height / 2), "click", "1"});
                return eventually([&] { return log().find(loaded) != std::string::npos; }, 3s, POLL);
            },
            START_LIMIT, POLL))
            << log();
    }

    void focus_target() {
        ASSERT_TRUE(testing::focus_window_of(target_->pid(), STEP_LIMIT)) << "the text window never got the focus back";
    }

    // Holds the key while the recording plays into the microphone, and lets it
    // go a moment after the last word, as people do. Nothing of the program
    // shows when the end of the sound has reached it, so a recording of the
    // test's own on the same source stands in: once it has been given the
    // quiet after the sound, the program's stream has been given it too.
    void dictate(const fs::path& wav) {
        // The ready status only means the model has loaded; the microphone
        // opens beside it, and what plays before its stream runs is lost.
        ASSERT_TRUE(eventually([&] { return log().find("\nmic: open\n") != std::string::npos; }, STEP_LIMIT, POLL))
            << log();
        const fs::path heard = dir_ / "heard.raw";
        const BackgroundProgram probe({"/usr/bin/parec", "-d", "speaker.monitor", "--raw", "--format=s16le",
                                       "--rate=16000", "--channels=1", "--latency-msec=20", heard.string()},
                                      dir_ / "parec.log");
        const auto heard_bytes = [&] {
            std::error_code error;
            const auto size = fs::file_size(heard, error);
            return error ? std::uintmax_t{0} : size;
        };
        // A null sink that plays nothing is slow to deliver its first audio.
        ASSERT_TRUE(eventually([&] { return heard_bytes() > 0; }, STEP_LIMIT, POLL)) << read_text(dir_ / "parec.log");
        ASSERT_EQ(run_tool({"/usr/bin/xdotool", "keydown", HOLD_KEY}).exit_code, 0);
        ASSERT_TRUE(eventually([&] { return tray_->title() == "Sorvantel (recording)"; }, STEP_LIMIT, POLL));
        ASSERT_EQ(run_tool({"/usr/bin/paplay", "-d", "speaker", wav.string()}).exit_code, 0);
        const auto played = heard_bytes();
        ASSERT_TRUE(eventually([&] { return heard_bytes() >= played + QUIET_AFTER_BYTES; }, STEP_LIMIT, POLL));
        ASSERT_EQ(run_tool({"/usr/bin/xdotool", "keyup", HOLD_KEY}).exit_code, 0);
    }

    testing::TempDir dir_;
    fs::path runtime_ = dir_ / "runtime";
    fs::path home_ = dir_ / "home";
    fs::path models_ = dir_ / "models";
    fs::path data_ = dir_ / "data";
    fs::path target_text_ = dir_ / "target.txt";
    testing::ScopedEnv env_home_{"HOME", home_.string()};
    testing::ScopedEnv env_data_{"XDG_DATA_HOME", data_.string()};
    testing::ScopedEnv env_config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    testing::ScopedEnv env_cache_{"XDG_CACHE_HOME", (dir_ / "cache").string()};
    testing::ScopedEnv env_runtime_{"XDG_RUNTIME_DIR", runtime_.string()};
    testing::ScopedEnv env_bus_{"DBUS_SESSION_BUS_ADDRESS", bus_address()};
    testing::ScopedEnv env_sound_{"PULSE_SERVER", "unix:" + runtime_.string() + "/pulse-native"};
    // Declared in start order, so they stop in reverse.
    std::optional<BackgroundProgram> sound_server_;
    std::optional<BackgroundProgram> target_;
    std::optional<BackgroundProgram> clipboard_manager_;
    std::optional<OtherClipboardOwner> clipboard_owner_;
    std::optional<BackgroundProgram> program_;
    std::optional<TrayBus> tray_;
    std::optional<PageAccess> page_;
};

TEST_F(Desktop, DictationReachesTheFocusedWindowWithEitherModelAndTheTrayQuits) {
    start_program();
    auto menu = tray_->menu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].label, "Open Sorvantel");
    EXPECT_EQ(menu[2].label, "");
    EXPECT_EQ(menu[3].label, "Quit Sorvantel");
    EXPECT_EQ(tray_->title(), "Sorvantel");

    focus_target();
    dictate(fs::path(SORVANTEL_BUILD_DIR) / "fixtures/parakeet/hello_world.wav");
    ASSERT_TRUE(eventually([&] { return last_summary(log()).has_value(); }, STEP_LIMIT, POLL)) << log();
    EXPECT_EQ(last_summary(log()), DICTATED) << log();
    EXPECT_TRUE(eventually([&] { return read_text(target_text_) == DICTATED; }, STEP_LIMIT, POLL))
        << "window: " << read_text(target_text_) << "\n" << log();
    screenshot("desktop_after_dictation");
    // An artifact only: under a heavy load the web process may paint late.
    if (!eventually([&] { return screenshot_page("settings_page"); }, STEP_LIMIT, POLL))
        std::cerr << "note: the settings page was not painted in time for its screenshot\n";
    EXPECT_TRUE(eventually([] { return clipboard_text() == CLIPBOARD_BEFORE; }, STEP_LIMIT, POLL));
    const std::string history = read_text(data_ / "sorvantel/history.jsonl");
    EXPECT_NE(history.find("\"text\":\"" + DICTATED + "\""), std::string::npos) << history;

    choose_model_on_page(SECOND_MODEL_LABEL, SECOND_MODEL_ID);
    EXPECT_TRUE(eventually([&] { return status_item() == SECOND_MODEL_LABEL + " ready."; }, STEP_LIMIT, POLL)) << log();
    EXPECT_NE(read_text(data_ / "sorvantel/settings.json").find("\"model\": \"" + SECOND_MODEL_ID + "\""),
              std::string::npos);
    focus_target();
    dictate(fs::path(SORVANTEL_BUILD_DIR) / "fixtures/moonshine/tone.wav");
    ASSERT_TRUE(eventually([&] { return last_summary(log()) == DICTATED_SECOND; }, STEP_LIMIT, POLL)) << log();
    EXPECT_TRUE(eventually([&] { return read_text(target_text_) == DICTATED + DICTATED_SECOND; }, STEP_LIMIT, POLL))
        << "window: " << read_text(target_text_) << "\n" << log();
    // The page's history, open since the model was chosen, shows both
    // dictations without a reload.
    for (const std::string& text : {DICTATED, DICTATED_SECOND})
        EXPECT_TRUE(eventually([&] { return page_access().reveal(text).has_value(); }, STEP_LIMIT, POLL))
            << "no history row \"" << text << "\" on the page";
    // Shows the page too, with the second model chosen.
    screenshot("desktop_after_second_dictation");

    // Under load the reply to a click can be late though the click arrived:
    // the click counts once the program has ended.
    std::optional<int> exit_code;
    EXPECT_TRUE(eventually(
        [&] {
            (void)tray_->click("Quit Sorvantel");
            exit_code = program_->wait_for_exit(2s);
            return exit_code.has_value();
        },
        STEP_LIMIT, POLL))
        << log();
    EXPECT_EQ(exit_code, 0) << log();
    // The program served the user's text; the clipboard manager keeps it now.
    EXPECT_EQ(clipboard_text(), CLIPBOARD_BEFORE);
}

// Whatever WebKit would keep for the page (HSTS, media keys, local storage, a
// disk cache) stays in memory.
TEST_F(Desktop, TheSettingsPageStoresNothing) {
    start_program();
    PageAccess page(program_->pid());
    ASSERT_TRUE(eventually([&] { return page.reveal("Esc while holding cancels.").has_value(); }, STEP_LIMIT, POLL))
        << "the page was never shown";
    const std::set<std::string> own_files = {"settings.json", "vocabulary.json", "history.jsonl", "models"};
    std::vector<std::string> strangers;
    if (fs::exists(data_ / "sorvantel"))
        for (const auto& entry : fs::directory_iterator(data_ / "sorvantel"))
            if (!own_files.contains(entry.path().filename().string())) strangers.push_back(entry.path().filename());
    EXPECT_EQ(strangers, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir_ / "cache/sorvantel"));
}

// A microphone that cannot be opened is the status the user sees, in the
// tray menu with its underscores, cut short.
TEST_F(Desktop, AFailedMicrophoneIsTheStatusInTheTray) {
    const std::string device = "mic_on_the_desk_by_the_window";
    const std::string status = "Microphone unavailable: input device not found: " + device;
    ASSERT_GT(status.size(), 60u);
    start_program({"--device", device}, status.substr(0, 59) + "\u2026");
    EXPECT_NE(log().find("audio setup failed: input device not found: " + device + "\n"), std::string::npos);
}

// A second start asks the running copy to show its window, hidden by a close,
// and leaves; only one copy dictates.
TEST_F(Desktop, ASecondLaunchShowsTheRunningWindowAndLeaves) {
    start_program();
    ASSERT_TRUE(eventually([&] { return program_window().has_value(); }, STEP_LIMIT, POLL));
    const std::string window = *program_window();
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", window, "key", "alt+F4"}).exit_code, 0);
    ASSERT_TRUE(eventually([&] { return !program_window().has_value(); }, STEP_LIMIT, POLL))
        << "the window stayed: it was " << window << ", the window manager's active window is "
        << run_tool({"/usr/bin/xdotool", "getactivewindow"}).out << "and the keyboard's focus "
        << run_tool({"/usr/bin/xdotool", "getwindowfocus"}).out << log();

    testing::ProgramOptions options;
    options.timeout = STEP_LIMIT;
    const auto second = testing::run_program(program_argv(), options);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "Sorvantel is already running: showing its window.\n");
    EXPECT_TRUE(eventually([&] { return program_window().has_value(); }, STEP_LIMIT, POLL)) << log();
    EXPECT_FALSE(program_->wait_for_exit(0ms).has_value()) << "the first copy ended";
}

TEST_F(Desktop, TerminationSignalQuitsLikeTheTrayMenu) {
    start_program();
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_for_exit(STEP_LIMIT), 0) << log();
    EXPECT_FALSE(fs::exists(data_ / "sorvantel/settings.json")) << "start-up and quitting write no settings";
}

}  // namespace
}  // namespace sorvantel
