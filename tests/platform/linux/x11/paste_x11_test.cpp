#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "paste/paste.hpp"
#include "platform/linux/x11/clipboard.hpp"
#include "platform/linux/x11/foreground_app.hpp"
#include "platform/linux/x11/key_injector.hpp"
#include "postprocess/app_class.hpp"
#include "support/background_program.hpp"
#include "support/clipboard_tools.hpp"
#include "support/desktop_tools.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::OtherClipboardOwner;
constexpr auto APP = platform::PasteTarget::Application;
constexpr auto TERMINAL = platform::PasteTarget::Terminal;

// Polls `probe` until it gives `expected` or the time is up; returns the last value.
template <typename Probe>
auto wait_for(Probe probe, const decltype(probe())& expected, std::chrono::milliseconds limit = 10s) {
    decltype(probe()) value{};
    (void)testing::eventually([&] { return (value = probe()) == expected; }, limit, 20ms);
    return value;
}

std::optional<std::string> clipboard_via_xclip() { return testing::clipboard_text(5s); }

// A real GTK text window focused by a real window manager on this test's own display.
class PasteIntoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::shared_window_manager_ready()) << "the window manager never started";
        window_.emplace(std::vector<std::string>{TEXT_WINDOW, text_file_.string()});
        ASSERT_TRUE(testing::focus_window_of(window_->pid(), 30s)) << "the text window never became the active window";
        ASSERT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("")), "");
    }

    std::optional<std::string> window_text() const {
        if (!std::filesystem::exists(text_file_)) return std::nullopt;
        return testing::read_text(text_file_);
    }

    // Owns the clipboard from another process, as another application would.
    void put_on_clipboard_elsewhere(const std::string& text) {
        other_owner_.emplace(dir_.path(), text);
        ASSERT_EQ(wait_for(clipboard_via_xclip, std::optional(text)), text);
    }

    testing::TempDir dir_;
    std::filesystem::path text_file_ = dir_ / "window.txt";
    std::unique_ptr<platform::ForegroundApp> foreground_ = platform::x11::make_foreground_app();
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    std::unique_ptr<platform::KeyInjector> keys_ = platform::x11::make_key_injector(platform::KEY_RIGHT_ALT);
    std::optional<BackgroundProgram> window_;
    std::optional<OtherClipboardOwner> other_owner_;
};

TEST_F(PasteIntoWindow, TextArrivesAndThePreviousClipboardTextComesBack) {
    put_on_clipboard_elsewhere("what was there before");
    const std::string dictated = "  Hello, w\u00F6rld \u2014 line one\nline two ";
    auto pasted = paste_text(dictated, APP, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(dictated)), dictated);
    EXPECT_EQ(clipboard_via_xclip(), "what was there before");
}

TEST_F(PasteIntoWindow, LongTextsTravelInPiecesBothWays) {
    std::string before(600'000, 'b');
    std::string dictated;
    for (int i = 0; dictated.size() < 400'000; ++i) dictated += "word" + std::to_string(i) + " ";
    put_on_clipboard_elsewhere(before);
    auto pasted = paste_text(dictated, APP, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    auto text = wait_for([&] { return window_text(); }, std::optional(dictated));
    EXPECT_TRUE(text == dictated) << "the window holds " << (text ? text->size() : 0) << " bytes";
    EXPECT_TRUE(clipboard_via_xclip() == before);
}

TEST_F(PasteIntoWindow, EmptyClipboardKeepsTheDictatedText) {
    auto pasted = paste_text("only this", APP, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("only this")), "only this");
    EXPECT_EQ(clipboard_via_xclip(), "only this");
}

std::string test_image() { return testing::read_text(std::filesystem::path(SORVANTEL_SOURCE_DIR) / "src/ui/tray_icon.png"); }

std::optional<std::string> image_on_clipboard() { return testing::selection_bytes("clipboard", "image/png", 5s); }

TEST_F(PasteIntoWindow, AnImageOnTheClipboardComesBackAfterEachPaste) {
    const std::string png = test_image();
    other_owner_.emplace(dir_.path(), png, "/dev/null", "clipboard", "image/png");
    ASSERT_TRUE(wait_for(image_on_clipboard, std::optional(png)) == png);
    // The second paste saves the image from the program itself.
    for (const char* text : {"one", " two"}) ASSERT_TRUE(paste_text(text, APP, *clipboard_, *keys_).has_value());
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("one two")), "one two");
    EXPECT_TRUE(image_on_clipboard() == png) << "the image did not come back";
}

TEST_F(PasteIntoWindow, EnterArrives) {
    auto sent = send_enter(*keys_);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("\n")), "\n");
}

TEST_F(PasteIntoWindow, ForegroundExecutableIsTheWindowsProgram) {
    EXPECT_EQ(foreground_->executable_path(), std::filesystem::canonical(TEXT_WINDOW).string());
}

struct TerminalCase {
    std::string name;
    std::vector<std::string> command;  // runs the program that follows it
    friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
};

// A terminal running cat, which writes what the terminal hands it to a file.
class PasteIntoTerminal : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::shared_window_manager_ready()) << "the window manager never started";
        std::vector<std::string> argv = GetParam().command;
        const std::string script = "stty -icanon -echo && : > '" + ready_.string() + "' && exec cat > '" +
                                   typed_.string() + "'";
        argv.insert(argv.end(), {"sh", "-c", script});
        terminal_.emplace(argv, dir_ / "terminal.log");
        ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(ready_); }, 30s, 20ms))
            << testing::read_text(dir_ / "terminal.log");
        ASSERT_TRUE(testing::focus_window_of(terminal_->pid(), 30s)) << "the terminal never became the active window";
    }

    std::optional<std::string> typed() const { return testing::read_text(typed_); }

    testing::TempDir dir_;
    std::filesystem::path ready_ = dir_ / "ready";
    std::filesystem::path typed_ = dir_ / "typed.txt";
    std::unique_ptr<platform::ForegroundApp> foreground_ = platform::x11::make_foreground_app();
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    std::unique_ptr<platform::KeyInjector> keys_ = platform::x11::make_key_injector(platform::KEY_RIGHT_ALT);
    std::optional<BackgroundProgram> terminal_;
    std::optional<OtherClipboardOwner> clipboard_before_;
    std::optional<OtherClipboardOwner> primary_before_;
};

TEST_P(PasteIntoTerminal, TextArrivesAndBothSelectionsComeBack) {
    EXPECT_EQ(foreground_app_class(*foreground_), AppClass::CodeOrTerminal);
    clipboard_before_.emplace(dir_.path(), "clipboard before", "/dev/null", "clipboard");
    primary_before_.emplace(dir_.path(), "primary before", "/dev/null", "primary");
    const auto primary = [] { return testing::selection_bytes("primary", "UTF8_STRING", 5s); };
    ASSERT_EQ(wait_for(clipboard_via_xclip, std::optional<std::string>("clipboard before")), "clipboard before");
    ASSERT_EQ(wait_for(primary, std::optional<std::string>("primary before")), "primary before");

    auto pasted = paste_text("echo dictated", TERMINAL, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(wait_for([&] { return typed(); }, std::optional<std::string>("echo dictated")), "echo dictated");
    EXPECT_EQ(clipboard_via_xclip(), "clipboard before");
    EXPECT_EQ(primary(), "primary before");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PasteIntoTerminal,
    ::testing::Values(TerminalCase{"xterm", {"xterm", "-e"}},
                      // A VTE terminal, on its own rather than through a running instance.
                      TerminalCase{"xfce4_terminal", {"xfce4-terminal", "--disable-server", "-x"}}),
    [](const auto& info) { return info.param.name; });

struct KeyboardCase {
    std::string name;
    std::vector<std::string> layouts;  // setxkbmap's -layout, the first one in use
    platform::KeyCode hold_key;
    friend void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }
};

// The first of `layouts` in use; `option` as the only option.
void set_layouts(const std::vector<std::string>& layouts, const std::string& option = "") {
    std::string joined;
    for (const auto& layout : layouts) joined += (joined.empty() ? "" : ",") + layout;
    std::vector<std::string> argv{"/usr/bin/setxkbmap", "-layout", joined, "-option", ""};
    if (!option.empty()) argv.insert(argv.end(), {"-option", option});
    auto result = testing::run_program(argv);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// The paste keys under keyboards where the plain lookup of Control and V fails.
class PasteWithKeyboard : public PasteIntoWindow, public ::testing::WithParamInterface<KeyboardCase> {
protected:
    void TearDown() override { set_layouts({"us"}); }
};

TEST_P(PasteWithKeyboard, TextArrives) {
    set_layouts(GetParam().layouts);
    keys_ = platform::x11::make_key_injector(GetParam().hold_key);
    auto pasted = paste_text("typed under " + GetParam().name, APP, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    const std::string expected = "typed under " + GetParam().name;
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(expected)), expected);
    // Once the borrowed keycode is empty again, the next paste finds it again.
    keys_.reset();
    keys_ = platform::x11::make_key_injector(GetParam().hold_key);
    ASSERT_TRUE(paste_text("!", APP, *clipboard_, *keys_).has_value());
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(expected + "!")), expected + "!");
}

// A Control key that only stood in for another key would type the V.
TEST_F(PasteIntoWindow, WithoutAControlKeyBesideTheHoldKeyNothingIsSent) {
    set_layouts({"us"}, "ctrl:rctrl_ralt");
    keys_ = platform::x11::make_key_injector(platform::KEY_LEFT_CONTROL);
    auto pasted = paste_text("never typed", APP, *clipboard_, *keys_);
    set_layouts({"us"});
    ASSERT_FALSE(pasted.has_value());
    EXPECT_EQ(pasted.error(), "XTest injected 0 of 4 events");
    // Keys reach the window in the order they were sent: once the Enter is
    // there, so is anything the paste typed.
    ASSERT_TRUE(send_enter(*keys_).has_value());
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("\n")), "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keyboards, PasteWithKeyboard,
    ::testing::Values(KeyboardCase{"left_control_hold_key", {"us"}, platform::KEY_LEFT_CONTROL},
                      KeyboardCase{"russian_first", {"ru", "us"}, platform::KEY_RIGHT_ALT},
                      KeyboardCase{"greek_only", {"gr"}, platform::KEY_RIGHT_ALT}),
    [](const auto& info) { return info.param.name; });

// Only a clipboard that misses what it waits for runs into this.
constexpr std::chrono::milliseconds LIMIT_NEVER_REACHED = 60s;

// The clipboard on its own.
class ClipboardX11 : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    testing::TempDir dir_;
};

TEST_F(ClipboardX11, OurOwnTextCanBeSavedAndPutBack) {
    ASSERT_TRUE(clipboard_->set_text("set by us \u00E9", APP).has_value());
    auto saved = clipboard_->save(APP);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(clipboard_->set_text("in between", APP).has_value());
    ASSERT_TRUE(clipboard_->restore(std::move(saved)).has_value());
    EXPECT_EQ(clipboard_via_xclip(), "set by us \u00E9");
}

TEST_F(ClipboardX11, ASetThatTimedOutIsNeverCarriedOutLater) {
    ASSERT_TRUE(clipboard_->set_text("before", APP).has_value());
    const auto server = testing::display_server_pid();
    ASSERT_TRUE(server.has_value()) << "no Xvfb beside the test";
    // With the display stopped, whichever set the owner thread takes first is
    // under way and the other waits behind it; both time out before the
    // display goes on.
    ::kill(*server, SIGSTOP);
    std::expected<void, std::string> first;
    std::thread first_caller([&] { first = clipboard_->set_text("first", APP); });
    auto second = clipboard_->set_text("second", APP);
    first_caller.join();
    ::kill(*server, SIGCONT);
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(second.has_value());
    // The hand-over queues behind the set still under way and, with no
    // clipboard manager running, changes nothing: once it is back, a late set
    // would have happened.
    clipboard_->hand_over(LIMIT_NEVER_REACHED);
    EXPECT_EQ(clipboard_via_xclip(), "before");
}

TEST_F(ClipboardX11, AtTheEndAClipboardManagerKeepsEveryForm) {
    BackgroundProgram manager({CLIPBOARD_MANAGER, (dir_ / "manager.ready").string()}, dir_ / "manager.log");
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir_ / "manager.ready"); }, 10s, 20ms));
    const std::string png = test_image();
    std::optional<OtherClipboardOwner> owner(std::in_place, dir_.path(), png, "/dev/null", "clipboard", "image/png");
    ASSERT_TRUE(wait_for(image_on_clipboard, std::optional(png)) == png);
    auto saved = clipboard_->save(APP);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(clipboard_->set_text("dictated", APP).has_value());
    ASSERT_TRUE(clipboard_->restore(std::move(saved)).has_value());

    clipboard_->hand_over(3s);
    clipboard_.reset();  // the program ends
    EXPECT_TRUE(image_on_clipboard() == png) << "the image went with the program";
}

TEST_F(ClipboardX11, EmptyClipboardSavesNothing) { EXPECT_EQ(clipboard_->save(APP), nullptr); }

// The waits below end on what another application does; xclip, started just
// before, needs a moment to start, so the wait is under way when it acts.
// Their limit is far beyond what any machine takes, so that only a wait that
// misses the event runs into it.
TEST_F(ClipboardX11, WaitForFetchEndsOnceAnotherApplicationFetched) {
    ASSERT_TRUE(clipboard_->set_text("fetch me", APP).has_value());
    const auto mark = clipboard_->fetch_count();
    BackgroundProgram reader({"xclip", "-o", "-selection", "clipboard"});
    const auto start = Clock::now();
    clipboard_->wait_for_fetch(mark, LIMIT_NEVER_REACHED);
    EXPECT_LT(Clock::now() - start, LIMIT_NEVER_REACHED) << "the fetch did not end the wait";
    EXPECT_GT(clipboard_->fetch_count(), mark) << "the wait ended before the fetch";
    EXPECT_EQ(reader.wait_for_exit(LIMIT_NEVER_REACHED), 0);
}

TEST_F(ClipboardX11, WaitForFetchGivesUpAtTheLimit) {
    ASSERT_TRUE(clipboard_->set_text("nobody reads this", APP).has_value());
    const auto mark = clipboard_->fetch_count();
    constexpr auto limit = 200ms;
    const auto start = Clock::now();
    clipboard_->wait_for_fetch(mark, limit);
    // A lower bound only, which no load can break: the wait ran its limit.
    EXPECT_GE(Clock::now() - start, limit);
    EXPECT_EQ(clipboard_->fetch_count(), mark);
}

TEST_F(ClipboardX11, WaitForFetchEndsWhenAnotherApplicationTakesTheClipboard) {
    ASSERT_TRUE(clipboard_->set_text("ours for now", APP).has_value());
    const auto mark = clipboard_->fetch_count();
    OtherClipboardOwner other(dir_.path(), "theirs");
    const auto start = Clock::now();
    clipboard_->wait_for_fetch(mark, LIMIT_NEVER_REACHED);
    EXPECT_LT(Clock::now() - start, LIMIT_NEVER_REACHED) << "losing the clipboard did not end the wait";
    EXPECT_EQ(clipboard_->fetch_count(), mark);
    EXPECT_EQ(wait_for(clipboard_via_xclip, std::optional<std::string>("theirs")), "theirs");
}

}  // namespace
}  // namespace sorvantel
