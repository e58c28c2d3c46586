// The real sorvantel.exe in tray mode under Wine, as a user runs it: copied
// into a folder of its own with the stand-in WebView2 runtime's loader beside
// it (tests/webview2_standin; Wine has no WebView2 Runtime), on a desktop of
// its own (scripts/wine-desktop) beside Wine's notepad, with the null sink of
// scripts/with-pulse as the microphone and the synthetic Parakeet model
// installed as the catalogue's two Parakeet models. The test acts as the page
// through the stand-in, holds the key with xdotool and plays the fixture into
// the sink.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio_capture.hpp"
#include "platform/windows/wasapi/wasapi_host.hpp"
#include "support/eventually.hpp"
#include "support/program_data_dir.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_desktop.hpp"
#include "webview2_standin/standin_channel.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;
using testing::WebView2Standin;

constexpr auto START_LIMIT = 90s;  // Wine's start-up and the model's load on a busy machine
constexpr auto STEP_LIMIT = 20s;
constexpr auto POLL = 50ms;
// Right Alt, the hold key of the default settings, by its keycode in the test display's keymap.
constexpr const char* HOLD_KEY = "108";
const std::string READY_SCRIPT = "setStatus && setStatus('Ready. Hold right \u2325 to dictate.')";
const std::string DICTATED = "hello, world.";
const fs::path FIXTURES = fs::path(SORVANTEL_BUILD_DIR) / "fixtures" / "parakeet";
// The catalogue's two Parakeet models: the default and the one the page switches to.
constexpr const char* DEFAULT_MODEL_DIR = "parakeet-tdt-0.6b-v3-int8";
constexpr const char* SECOND_MODEL_DIR = "parakeet-tdt-0.6b-v2-int8";
constexpr const char* SECOND_MODEL_ID = "parakeet-v2";
constexpr const char* SECOND_MODEL_READY = "setStatus && setStatus('Corvel Lite ready.')";

// The program with the DLLs it loads, in a folder of its own beside the
// stand-in's loader.
class ProgramFolder {
public:
    ProgramFolder() {
        const fs::path build = SORVANTEL_BUILD_DIR;
        for (const char* file : {"sorvantel.exe", "onnxruntime.dll", "rnnoise.dll"}) {
            fs::copy_file(build / file, dir_ / file);
        }
        fs::copy_file(fs::path(STANDIN_LOADER), dir_ / "WebView2Loader.dll");
    }
    fs::path exe() const { return dir_ / "sorvantel.exe"; }

private:
    testing::TempDir dir_;
};

void install_models(const fs::path& data) {
    for (const char* dir : {DEFAULT_MODEL_DIR, SECOND_MODEL_DIR}) {
        fs::create_directories(data / "models" / dir);
        fs::copy(FIXTURES / "model", data / "models" / dir);
    }
}

// The icon in Wine's notification area (a window of Wine's own tray window,
// as the X server has no tray); nothing while there is none.
HWND shown_tray_icon() {
    const HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    if (tray == nullptr) return nullptr;
    const HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr);
    return icon != nullptr && IsWindowVisible(icon) ? icon : nullptr;
}

HWND settings_window() { return FindWindowW(L"Sorvantel.Window", L"Sorvantel"); }

HWND open_menu() {
    const HWND menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

json settings_file(const fs::path& data) {
    return json::parse(testing::read_text(data / "settings.json"), nullptr, false);
}

// The test's own recording of the null sink's monitor, which is the default
// microphone of every program here. The sound server hands every recording
// of a source the same audio at the same time, so what this one has heard the
// program's recording has been given too.
class MonitorProbe {
public:
    static std::unique_ptr<MonitorProbe> start() {
        auto host = platform::wasapi::make_audio_host();
        if (!host) return nullptr;
        auto device = (*host)->default_input_device();
        if (!device) return nullptr;
        auto config = device->default_input_config();
        if (!config) return nullptr;
        std::unique_ptr<MonitorProbe> probe(new MonitorProbe(config->sample_rate));
        auto stream = (*host)->build_input_stream(
            *device, *config,
            [probe = probe.get(), channels = config->channels](std::span<const float> interleaved) {
                probe->take(interleaved, channels);
            },
            [](const platform::AudioError&) {});
        if (!stream || !(*stream)->play()) return nullptr;
        probe->host_ = std::move(*host);
        probe->stream_ = std::move(*stream);
        return probe;
    }

    // Frames heard so far, and the end of the last loud one.
    std::uint64_t frames() const { return frames_; }
    std::uint64_t last_loud_end() const { return last_loud_end_; }
    std::uint64_t frames_of(std::chrono::milliseconds duration) const {
        return static_cast<std::uint64_t>(sample_rate_) * static_cast<std::uint64_t>(duration.count()) / 1000;
    }

private:
    explicit MonitorProbe(std::uint32_t sample_rate) : sample_rate_(sample_rate) {}

    void take(std::span<const float> interleaved, std::uint16_t channels) {
        constexpr float LOUD = 0.1f;  // the fixture peaks at 0.5; the sink is silent otherwise
        const bool loud = std::ranges::any_of(interleaved, [](float sample) { return std::fabs(sample) > LOUD; });
        frames_ += interleaved.size() / channels;
        if (loud) last_loud_end_ = frames_.load();
    }

    std::uint32_t sample_rate_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> last_loud_end_{0};
    std::unique_ptr<platform::AudioHost> host_;
    std::unique_ptr<platform::InputStream> stream_;
};

// The sound server's recordings: true when there is exactly one, the
// program's, and it is running (Wine starts a recording corked and uncorks it
// when the program starts its capture).
bool only_the_programs_recording_runs() {
    const auto listing = testing::host_program("/usr/bin/pactl", {"list", "source-outputs"});
    if (!listing) return false;
    std::size_t recordings = 0;
    std::size_t running = 0;
    for (std::size_t at = listing->find("Source Output #"); at != std::string::npos;
         at = listing->find("Source Output #", at + 1))
        ++recordings;
    for (std::size_t at = listing->find("Corked: no"); at != std::string::npos; at = listing->find("Corked: no", at + 1))
        ++running;
    return recordings == 1 && running == 1;
}

class TrayModeUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        install_models(data_.data());
        notepad_ = testing::Notepad::start_focused(START_LIMIT);
        ASSERT_NE(notepad_, nullptr) << "notepad never had the focus";
        program_ = std::make_unique<testing::RunningProgram>(std::vector<std::string>{folder_.exe().string(), "--no-sound"},
                                                             program_options());
    }

    void TearDown() override {
        for (const char* kind : {"unsupported", "wrong_thread", "used_after_close", "error", "unreadable"}) {
            EXPECT_EQ(standin_.records(kind), std::vector<json>{}) << kind;
        }
        if (!HasFailure()) return;
        std::cerr << "the program's log:\n" << (program_ ? program_->err() : "") << "\nthe stand-in's records:\n";
        for (const auto& record : standin_.records()) {
            if (record["record"] != "navigate_to_string") std::cerr << record.dump() << "\n";
        }
    }

    testing::ProgramOptions program_options() const {
        testing::ProgramOptions options;
        options.env[WebView2Standin::VARIABLE] = standin_.name();
        options.timeout = START_LIMIT;
        return options;
    }

    // The first record of `kind` from `from` on that `matches`, waiting for it.
    std::optional<WebView2Standin::Found> await(std::string_view kind, std::size_t from = 0,
                                                const std::function<bool(const json&)>& matches = nullptr,
                                                std::chrono::milliseconds limit = STEP_LIMIT) const {
        std::optional<WebView2Standin::Found> found;
        eventually(
            [&] {
                for (auto at = standin_.find(kind, from); at; at = standin_.find(kind, at->index + 1)) {
                    if (!matches || matches(at->record)) {
                        found = at;
                        return true;
                    }
                }
                return false;
            },
            limit, POLL);
        return found;
    }

    // The script the program ran in the page, from `from` on, that starts with `start`.
    std::optional<WebView2Standin::Found> await_script(const std::string& start, std::size_t from = 0,
                                                       std::chrono::milliseconds limit = STEP_LIMIT) const {
        return await(
            "script", from, [&](const json& record) { return record["script"].get<std::string>().starts_with(start); },
            limit);
    }

    std::size_t now() const { return standin_.records().size(); }

    // Acts as the page and waits for the stand-in's record of what the program decided.
    json act(const json& command, std::string_view answer) {
        const std::size_t from = now();
        EXPECT_TRUE(standin_.send(command)) << command;
        const auto found = await(answer, from);
        EXPECT_TRUE(found.has_value()) << "no " << answer << " after " << command;
        return found ? found->record : json();
    }

    // A message the page posts through window.ipc.postMessage.
    void post(const json& message) {
        EXPECT_EQ(act({{"command", "post_message"}, {"text", message.dump()}}, "web_message")["delivered"], true);
    }

    // The page, handed over and its navigation allowed, has loaded; the
    // program is ready to dictate.
    void load_page() {
        ASSERT_TRUE(await("navigate_to_string", 0, nullptr, START_LIMIT)) << "no page was handed over";
        const auto starting = await("navigation_starting");
        ASSERT_TRUE(starting.has_value());
        ASSERT_EQ(starting->record["cancel"], false);
        ASSERT_EQ(act({{"command", "complete_navigation"}}, "navigation_completed")["success"], true);
        ASSERT_TRUE(await_script(READY_SCRIPT, 0, START_LIMIT)) << "never ready";
    }

    // "Quit Sorvantel" from the icon's menu: a right click on the icon, then
    // a click on the menu's last item.
    void quit_from_tray() {
        const HWND icon = shown_tray_icon();
        ASSERT_NE(icon, nullptr) << "no icon in the notification area";
        // Without a window manager every window opens in the top left
        // corner, over Wine's tray window: the tray goes to the bottom edge
        // of the screen, in front, as a taskbar would be.
        const HWND tray = GetParent(icon);
        RECT tray_place{};
        ASSERT_TRUE(GetWindowRect(tray, &tray_place));
        const int top = GetSystemMetrics(SM_CYSCREEN) - (tray_place.bottom - tray_place.top);
        ASSERT_TRUE(SetWindowPos(tray, HWND_TOPMOST, 0, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
        ASSERT_TRUE(
            eventually([&] { return GetWindowRect(tray, &tray_place) && tray_place.top == top; }, STEP_LIMIT, POLL));
        RECT place{};
        ASSERT_TRUE(GetWindowRect(icon, &place));
        const std::string x = std::to_string((place.left + place.right) / 2);
        const std::string y = std::to_string((place.top + place.bottom) / 2);
        ASSERT_TRUE(testing::xdotool({"mousemove", x, y, "click", "3"}));
        ASSERT_TRUE(eventually([] { return open_menu() != nullptr; }, STEP_LIMIT, POLL)) << "no menu opened";
        // "Quit Sorvantel" is the last item, just above the menu's lower border.
        RECT menu{};
        ASSERT_TRUE(GetWindowRect(open_menu(), &menu));
        ASSERT_TRUE(testing::xdotool({"mousemove", std::to_string((menu.left + menu.right) / 2),
                                      std::to_string(menu.bottom - 8), "click", "1"}));
        EXPECT_EQ(program_->wait_for_exit(STEP_LIMIT), std::optional<int>(0));
        // The microphone's stream went before the process ended.
        EXPECT_NE(program_->err().find("\nmic: closed\n"), std::string::npos);
        EXPECT_TRUE(eventually([] { return shown_tray_icon() == nullptr; }, STEP_LIMIT, POLL))
            << "the icon is still in the notification area";
        // The window and its web view were released on the way out.
        EXPECT_TRUE(await("closed"));
    }

    testing::ProgramDataDir data_;
    ProgramFolder folder_;
    WebView2Standin standin_;
    std::unique_ptr<testing::Notepad> notepad_;
    std::unique_ptr<testing::RunningProgram> program_;
};

TEST_F(TrayModeUnderWine, StartsUpAnswersThePageRefusesWhatItMustAndQuitsFromTheTray) {
    const auto page = await("navigate_to_string", 0, nullptr, START_LIMIT);
    ASSERT_TRUE(page.has_value()) << "no page was handed over";
    // The window came up before the web view, which fills it.
    const auto controller = standin_.find("controller");
    ASSERT_TRUE(controller.has_value());
    EXPECT_EQ(controller->record["parent"],
              (json{{"window", true}, {"title", "Sorvantel"}, {"visible", true}, {"width", 430}, {"height", 620}}));
    EXPECT_EQ(controller->record["in_private"], true);
    const auto bridge = standin_.find("document_script");
    ASSERT_TRUE(bridge.has_value());
    EXPECT_LT(bridge->index, page->index);
    // Both placeholders filled: the hold key read from the settings, and the state.
    const std::string html = page->record["html"];
    EXPECT_EQ(html.find("__KEY__"), std::string::npos);
    EXPECT_EQ(html.find("__STATE__"), std::string::npos);
    EXPECT_NE(html.find("<kbd id=\"hold-key\">right \u2325</kbd>"), std::string::npos);
    EXPECT_NE(html.find("JSON.parse('{\"models\":[{\"detail\":"), std::string::npos);
    EXPECT_NE(html.find("\"open_at_login\":false,\"settings\":{"), std::string::npos);

    EXPECT_TRUE(eventually([] { return shown_tray_icon() != nullptr; }, START_LIMIT, POLL)) << "no tray icon";
    ASSERT_NO_FATAL_FAILURE(load_page());

    // The page's first messages, each answered by a script call.
    const std::size_t asked = now();
    post({{"cmd", "get_models"}});
    post({{"cmd", "get_dictionary"}});
    post({{"cmd", "get_history"}});
    EXPECT_TRUE(await_script("window.setModels && setModels([", asked));
    EXPECT_TRUE(await_script("window.setDictionary && setDictionary([])", asked));
    EXPECT_TRUE(await_script("window.setHistory && setHistory({\"recent\":[],\"stats\":{", asked));

    // A model switch, its status scripts in order, and the setting kept.
    const std::size_t switched = now();
    post({{"cmd", "model"}, {"id", SECOND_MODEL_ID}});
    const auto loading = await_script("setState('loading')", switched);
    ASSERT_TRUE(loading.has_value());
    const auto ready = await_script(SECOND_MODEL_READY, loading->index, START_LIMIT);
    ASSERT_TRUE(ready.has_value());
    const auto stored = await_script("window.setSettings && setSettings(", ready->index);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(stored->record["script"].get<std::string>().find("\"model\":\"parakeet-v2\""), std::string::npos);
    EXPECT_TRUE(await_script("setState('idle')", stored->index));
    EXPECT_EQ(settings_file(data_.data()).value("model", ""), SECOND_MODEL_ID);

    post({{"cmd", "set"}, {"key", "remove_fillers"}, {"value", false}});
    EXPECT_EQ(settings_file(data_.data()).value("remove_fillers", true), false);

    // The page goes nowhere else, opens no window, loads no frame and gets no permission.
    EXPECT_EQ(act({{"command", "navigate"}, {"uri", "https://example.com/"}}, "navigation_starting")["cancel"], true);
    const json new_window = act({{"command", "new_window"}, {"uri", "https://example.com/"}}, "new_window");
    EXPECT_EQ(new_window["handled"], true);
    EXPECT_EQ(new_window["given_a_window"], false);
    EXPECT_EQ(act({{"command", "frame_navigation"}, {"uri", "https://example.com/"}}, "navigation_starting")["cancel"],
              true);
    EXPECT_EQ(act({{"command", "permission"}, {"kind", 1}}, "permission")["state"], 2);  // the microphone: denied

    // Closed, the window only hides; a second start shows it again and leaves.
    const HWND window = settings_window();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(window) == FALSE; }, STEP_LIMIT, POLL));
    testing::ProgramOptions second = program_options();
    second.timeout = START_LIMIT;
    const auto again = testing::run_program({folder_.exe().string(), "--no-sound"}, second);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find("Sorvantel is already running: showing its window."), std::string::npos) << again.err;
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; }, STEP_LIMIT, POLL));

    quit_from_tray();
}

TEST_F(TrayModeUnderWine, TheHeldKeyTypesTheFixturesTextIntoNotepadAndThePageShowsItInTheHistory) {
    ASSERT_NO_FATAL_FAILURE(load_page());
    // The program's window came to the front at start-up: notepad takes the focus back.
    ASSERT_TRUE(eventually(
        [&] {
            SetForegroundWindow(notepad_->window());
            return GetForegroundWindow() == notepad_->window();
        },
        STEP_LIMIT, POLL));
    // A null sink that plays nothing is slow to send its first audio: the key
    // waits until the program's recording has been given more than its
    // pre-buffer (300 ms) since it started.
    ASSERT_TRUE(eventually(only_the_programs_recording_runs, START_LIMIT, POLL)) << "the program records nothing";
    const auto probe = MonitorProbe::start();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(eventually([&] { return probe->frames() >= probe->frames_of(1s); }, START_LIMIT, POLL))
        << "no audio reaches the recordings";

    const auto recording = [&](std::size_t from) { return await_script("setState('recording')", from, 2s).has_value(); };
    // The hook is installed on its own thread: the first presses may come before it.
    ASSERT_TRUE(eventually(
        [&] {
            const std::size_t pressed = now();
            if (!testing::xdotool({"keydown", HOLD_KEY})) return false;
            if (recording(pressed)) return true;
            (void)testing::xdotool({"keyup", HOLD_KEY});
            (void)await_script("setState('idle')", pressed, 2s);
            return false;
        },
        STEP_LIMIT, 0ms));
    const std::uint64_t held_from = probe->frames();
    const fs::path wav = FIXTURES / "hello_world.wav";
    ASSERT_TRUE(PlaySoundW(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    // Let go once the recordings have been given the whole fixture and some quiet after it.
    ASSERT_TRUE(eventually(
        [&] {
            const auto loud_end = probe->last_loud_end();
            return loud_end > held_from && probe->frames() >= loud_end + probe->frames_of(300ms);
        },
        STEP_LIMIT, POLL))
        << "the fixture never reached the recordings";
    const std::size_t released = now();
    ASSERT_TRUE(testing::xdotool({"keyup", HOLD_KEY}));

    std::string text;
    EXPECT_TRUE(eventually([&] { return (text = notepad_->text()) == DICTATED; }, STEP_LIMIT, POLL))
        << "notepad: " << text;
    std::string entries;
    EXPECT_TRUE(eventually(
        [&] {
            entries = testing::read_text(data_.data() / "history.jsonl");
            return entries.find("\"text\":\"" + DICTATED + "\"") != std::string::npos;
        },
        STEP_LIMIT, POLL))
        << entries;
    const auto history = await_script("window.setHistory && setHistory({\"recent\":[{", released);
    ASSERT_TRUE(history.has_value()) << "the page was not told";
    EXPECT_NE(history->record["script"].get<std::string>().find("\"text\":\"" + DICTATED + "\""), std::string::npos);

    quit_from_tray();
}

}  // namespace
}  // namespace sorvantel
