// The paste under keyboard layouts whose first layout is not Latin or moves
// the letters, into applications of each kind of key handling: GTK and Qt
// match Ctrl+V by the symbol, Chromium by the physical key, xterm pastes with
// Shift+Insert.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paste/paste.hpp"
#include "platform/linux/x11/clipboard.hpp"
#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/key_injector.hpp"
#include "platform/linux/x11/keymap.hpp"
#include "support/background_program.hpp"
#include "support/desktop_tools.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

enum class App { Gtk, Qt, Chromium, Xterm, KeyReader };

struct LayoutCase {
    App app;
    std::string layouts;  // setxkbmap's -layout, the first one in use
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layouts; }
};

// Chromium's text area goes to the window title, percent-encoded so that no
// space is lost there, once the area has the focus and after every change.
constexpr const char* PAGE = R"(<!doctype html>
<meta charset="utf-8"><title>loading</title>
<textarea autofocus></textarea>
<script>
const area = document.querySelector("textarea");
const show = () => { document.title = "typed:" + encodeURIComponent(area.value) + ":end"; };
area.addEventListener("focus", show);
area.addEventListener("input", show);
if (document.hasFocus() && document.activeElement === area) show();
</script>
)";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// encodeURIComponent undone; nothing for a malformed text.
std::optional<std::string> percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hex_digit(text[i + 1]) < 0 || hex_digit(text[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
        i += 2;
    }
    return out;
}

std::optional<xkb_layout_index_t> layout_in_use() {
    auto connection = platform::x11::connect_to_display();
    if (!connection) return std::nullopt;
    auto keyboard = platform::x11::load_core_keyboard(connection->get());
    if (!keyboard) return std::nullopt;
    return xkb_state_serialize_layout(keyboard->state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
}

class PasteUnderLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::shared_window_manager_ready()) << "the window manager never started";
        auto set = testing::run_program({"/usr/bin/setxkbmap", "-layout", GetParam().layouts, "-option", ""});
        ASSERT_EQ(set.exit_code, 0) << set.err;
        start_app();
        ASSERT_TRUE(testing::focus_window_of(app_->pid(), 60s)) << "the window never became the active window\n" << testing::read_text(app_->output());
        ASSERT_TRUE(testing::eventually([&] { return typed() == ""; }, 30s, 20ms))
            << "the text field never got the focus\n" << testing::read_text(app_->output());
        // A key pressed and let go just before, as the hold key always is.
        auto shift = testing::run_program({"/usr/bin/xdotool", "key", "Shift_L"});
        ASSERT_EQ(shift.exit_code, 0) << shift.err;
    }

    void start_app() {
        const auto log = dir_ / "app.log";
        switch (GetParam().app) {
            case App::Gtk: app_.emplace(std::vector<std::string>{TEXT_WINDOW, typed_.string()}, log); break;
            case App::Qt:
                // Debian's own interpreter, which has Debian's PyQt5.
                app_.emplace(std::vector<std::string>{"/usr/bin/python3", QT_TEXT_WINDOW, typed_.string()}, log);
                break;
            case App::Chromium: {
                const auto page = dir_ / "page.html";
                testing::write_text(page, PAGE);
                // Headful, on the test's own display; no network of its own.
                std::vector<std::string> argv{"/usr/bin/chromium", "--user-data-dir=" + (dir_ / "profile").string()};
                argv.insert(argv.end(), {"--no-sandbox", "--disable-gpu", "--disable-background-networking",
                                         "--disable-component-update", "--no-first-run", "--no-default-browser-check",
                                         "--password-store=basic", "--ozone-platform=x11"});
                argv.push_back("--app=file://" + page.string());
                app_.emplace(argv, log);
                break;
            }
            case App::Xterm: {
                // cat writes what the terminal hands it to a file.
                const std::string script = "stty -icanon -echo && : > '" + typed_.string() + "' && exec cat > '" +
                                           typed_.string() + "'";
                app_.emplace(std::vector<std::string>{"xterm", "-e", "sh", "-c", script}, log);
                break;
            }
            case App::KeyReader: app_.emplace(std::vector<std::string>{KEY_WINDOW, typed_.string()}, log); break;
        }
    }

    // The text field's content; for key_window, the symbols of the key
    // presses, separated by spaces.
    std::optional<std::string> typed() const {
        if (GetParam().app != App::Chromium) {
            if (!std::filesystem::exists(typed_)) return std::nullopt;
            return testing::read_text(typed_);
        }
        const auto window = testing::visible_window(app_->pid());
        if (!window) return std::nullopt;
        const auto title = testing::run_program({"/usr/bin/xdotool", "getwindowname", *window});
        const auto start = title.out.find("typed:");
        const auto end = title.out.find(":end", start);
        if (title.exit_code != 0 || start == std::string::npos || end == std::string::npos) return std::nullopt;
        return percent_decoded(title.out.substr(start + 6, end - start - 6));
    }

    testing::TempDir dir_;
    std::filesystem::path typed_ = dir_ / "typed.txt";
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    std::unique_ptr<platform::KeyInjector> keys_ = platform::x11::make_key_injector(platform::KEY_RIGHT_ALT);
    std::optional<testing::BackgroundProgram> app_;
};

TEST_P(PasteUnderLayout, TextArrivesAndTheLayoutInUseStays) {
    const std::string dictated = "pasted under " + GetParam().layouts;
    const auto target =
        GetParam().app == App::Xterm ? platform::PasteTarget::Terminal : platform::PasteTarget::Application;
    auto pasted = paste_text(dictated, target, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    std::optional<std::string> seen;
    EXPECT_TRUE(testing::eventually([&] { return (seen = typed()) == dictated; }, 10s, 20ms))
        << "the text field holds " << seen.value_or("(unknown)");
    EXPECT_EQ(layout_in_use(), 0u) << "the first layout is no longer in use";
}

std::vector<LayoutCase> all_cases() {
    std::vector<LayoutCase> cases;
    for (auto app : {App::Gtk, App::Qt, App::Chromium, App::Xterm}) {
        for (const char* layouts : {"us", "ru,us", "de", "fr"}) cases.push_back({app, layouts});
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<LayoutCase>& info) {
    static constexpr const char* APPS[] = {"gtk", "qt", "chromium", "xterm", "key_reader"};
    std::string name = std::string(APPS[static_cast<int>(info.param.app)]) + "_" + info.param.layouts;
    for (char& c : name) {
        if (c == ',') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Apps, PasteUnderLayout, ::testing::ValuesIn(all_cases()), case_name);

// V arrives as "v" whatever the layout in use, also for an application
// that reads the symbol in the event's layout and nothing else.
using KeysBySymbol = PasteUnderLayout;

TEST_P(KeysBySymbol, ControlVArrivesAsControlAndV) {
    const platform::KeyStroke ctrl_v[]{{platform::KEY_CONTROL, false},
                                       {platform::KEY_V, false},
                                       {platform::KEY_V, true},
                                       {platform::KEY_CONTROL, true}};
    ASSERT_EQ(keys_->inject(ctrl_v), 4u);
    std::optional<std::string> seen;
    EXPECT_TRUE(testing::eventually([&] { return (seen = typed()) == "Shift_L Control_L v"; }, 10s, 20ms))
        << "the key presses were " << seen.value_or("(unknown)");
    EXPECT_EQ(layout_in_use(), 0u) << "the first layout is no longer in use";
}

INSTANTIATE_TEST_SUITE_P(KeyReader, KeysBySymbol,
                         ::testing::Values(LayoutCase{App::KeyReader, "us"}, LayoutCase{App::KeyReader, "ru,us"},
                                           LayoutCase{App::KeyReader, "gr,de"}),
                         case_name);

}  // namespace
}  // namespace sorvantel
