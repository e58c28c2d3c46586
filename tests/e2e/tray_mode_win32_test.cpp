// The real sorvantel.exe in tray mode under Wine, as a user runs it: copied
// into a folder of its own with the stand-in WebView2 runtime's loader beside
// it (tests/webview2_standin; Wine has no WebView2 Runtime), on a desktop of
// its own (scripts/wine-desktop) beside Wine's notepad, with the null sink of
// scripts/with-pulse as the microphone and the synthetic Parakeet model
// installed as the catalogue's two Parakeet models. The test acts as the page
// through the stand-in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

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
const std::string READY_SCRIPT = "setStatus && setStatus('Ready. Hold right \u2325 to dictate.')";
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
        for (const char* file : {"sorvantel.exe", "onnxruntime.dll", "rnnoise.dll"}) fs::copy_file(build / file, dir_ / file);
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
    void post(const json& message) { EXPECT_EQ(act({{"command", "post_message"}, {"text", message.dump()}}, "web_message")["delivered"], true); }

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
        ASSERT_TRUE(SetWindowPos(tray, HWND_TOPMOST, 0, GetSystemMetrics(SM_CYSCREEN) - (tray_place.bottom - tray_place.top),
                                 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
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
        EXPECT_TRUE(eventually([] { return shown_tray_icon() == nullptr; }, STEP_LIMIT, POLL))
            << "the icon is still in the notification area";
        // The window and its web view were released on the way out.
        EXPECT_TRUE(standin_.find("closed"));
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

}  // namespace
}  // namespace sorvantel
