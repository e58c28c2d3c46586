/*
 * Tests the X11 paste path end to end. A window manager and a GTK text window are started on the
 * test's display, and paste_text or send_enter is driven through the X11 clipboard and key
 * injector. The result is read back from the file the window writes its text to. The clipboard is
 * read through a separate process to check what other applications see, above all that the
 * previous owner's text returns after a paste. Keyboard cases change the layout and the hold key,
 * and ClipboardX11 checks the clipboard alone. Every check polls, because X events arrive some
 * time after the call that causes them.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "paste/paste.hpp"
#include "platform/linux/x11/clipboard.hpp"
#include "platform/linux/x11/foreground_app.hpp"
#include "platform/linux/x11/key_injector.hpp"
#include "support/background_program.hpp"
#include "support/clipboard_tools.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::OtherClipboardOwner;

// Polls `probe` until it gives `expected` or the time is up; returns the last value.
template <typename Probe>
auto wait_for(Probe probe, const decltype(probe())& expected, std::chrono::milliseconds limit = 10s) {
    decltype(probe()) value{};
    (void)testing::eventually([&] { return (value = probe()) == expected; }, limit, 20ms);
    // Returns the last probed value rather than a bool, so an assertion on the result prints what
    // was actually seen when time runs out.
    return value;
}

// The window manager has taken over the display once it names its check window
// on the root; a window mapped before that may never be focused.
bool window_manager_ready() {
    testing::ProgramOptions options;
    options.timeout = 5s;
    // The 5 s timeout keeps one stuck xprop call from using up the 30 s wait in SetUp.
    auto result = testing::run_program({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, options);
    // A non-zero exit or output without "window id" both count as not ready yet.
    return result.exit_code == 0 && result.out.find("window id") != std::string::npos;
}

// Reads the clipboard from another process, so the result is what any other application would get.
std::optional<std::string> clipboard_via_xclip() { return testing::clipboard_text(5s); }

// A real GTK text window focused by a real window manager on this test's own display.
class PasteIntoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The window manager goes first, and SetUp waits for it before mapping the window, for the
        // reason given on window_manager_ready.
        window_manager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
        ASSERT_TRUE(wait_for(window_manager_ready, true, 30s)) << "the window manager never started";
        // The window is given text_file_ and keeps the window's text there, which is how
        // window_text sees what arrived.
        window_.emplace(std::vector<std::string>{TEXT_WINDOW, text_file_.string()});
        // canonical resolves links and relative parts, giving the form that is compared with
        // executable_path().
        auto helper = std::filesystem::canonical(TEXT_WINDOW).string();
        // Pastes and keys go to the focused window, so every test waits until the foreground
        // lookup names this helper.
        ASSERT_EQ(wait_for([&] { return foreground_->executable_path(); }, std::optional(helper), 30s), helper)
            << "the text window never became the active window";
        // Waits until the file exists and is empty, so each test starts from an empty window.
        ASSERT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("")), "");
    }

    std::optional<std::string> window_text() const {
        // Gives nullopt rather than "" while the window has not written the file yet, so "nothing
        // yet" and "empty" stay apart.
        if (!std::filesystem::exists(text_file_)) return std::nullopt;
        return testing::read_text(text_file_);
    }

    // Owns the clipboard from another process, as another application would.
    void put_on_clipboard_elsewhere(const std::string& text) {
        // emplace replaces any earlier owner, so only the latest text is held elsewhere.
        other_owner_.emplace(dir_.path(), text);
        // Waits until an outside reader sees the text, so paste_text starts with the clipboard
        // really owned by another process.
        ASSERT_EQ(wait_for(clipboard_via_xclip, std::optional(text)), text);
    }

    testing::TempDir dir_;
    // Declared after dir_ because it is built from it; member order decides which one is
    // initialised first.
    std::filesystem::path text_file_ = dir_ / "window.txt";
    std::unique_ptr<platform::ForegroundApp> foreground_ = platform::x11::make_foreground_app();
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    // The default hold key is Right Alt; PasteWithKeyboard replaces keys_ with an injector for
    // each case's key.
    std::unique_ptr<platform::KeyInjector> keys_ = platform::x11::make_key_injector(platform::KEY_RIGHT_ALT);
    // Optionals so SetUp can start these in order; members are destroyed in reverse order, so the
    // clipboard owner goes first and the window manager last.
    std::optional<BackgroundProgram> window_manager_;
    std::optional<BackgroundProgram> window_;
    std::optional<OtherClipboardOwner> other_owner_;
};

TEST_F(PasteIntoWindow, TextArrivesAndThePreviousClipboardTextComesBack) {
    put_on_clipboard_elsewhere("what was there before");
    // Leading and trailing spaces, non-ASCII characters and a newline must all arrive byte for
    // byte.
    const std::string dictated = "  Hello, w\u00F6rld \u2014 line one\nline two ";
    auto pasted = paste_text(dictated, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(dictated)), dictated);
    // After the paste, the text that another application owned before is back on the clipboard.
    EXPECT_EQ(clipboard_via_xclip(), "what was there before");
}

TEST_F(PasteIntoWindow, LongTextsTravelInPiecesBothWays) {
    // The loop appends numbered words until the text reaches at least 400000 bytes, so the pasted
    // text is not one repeated byte.
    std::string before(600'000, 'b');
    std::string dictated;
    for (int i = 0; dictated.size() < 400'000; ++i) dictated += "word" + std::to_string(i) + " ";
    put_on_clipboard_elsewhere(before);
    auto pasted = paste_text(dictated, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    auto text = wait_for([&] { return window_text(); }, std::optional(dictated));
    // EXPECT_TRUE with a size message avoids printing hundreds of kilobytes when the texts differ.
    EXPECT_TRUE(text == dictated) << "the window holds " << (text ? text->size() : 0) << " bytes";
    EXPECT_TRUE(clipboard_via_xclip() == before);
}

TEST_F(PasteIntoWindow, EmptyClipboardKeepsTheDictatedText) {
    auto pasted = paste_text("only this", *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("only this")), "only this");
    // With no earlier clipboard text to restore, the dictated text stays on the clipboard.
    EXPECT_EQ(clipboard_via_xclip(), "only this");
}

TEST_F(PasteIntoWindow, EnterArrives) {
    auto sent = send_enter(*keys_);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    // The injected Enter shows up in the window as a single newline.
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional<std::string>("\n")), "\n");
}

TEST_F(PasteIntoWindow, ForegroundExecutableIsTheWindowsProgram) {
    EXPECT_EQ(foreground_->executable_path(), std::filesystem::canonical(TEXT_WINDOW).string());
}

struct KeyboardCase {
    std::string name;
    std::vector<std::string> layouts;  // setxkbmap's -layout, the first one in use
    platform::KeyCode hold_key;
    // Lets gtest print a case by its name instead of its bytes.
    friend void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }
};

void set_layouts(const std::vector<std::string>& layouts) {
    std::string joined;
    // Joins with commas, so {"ru", "us"} becomes "ru,us".
    for (const auto& layout : layouts) joined += (joined.empty() ? "" : ",") + layout;
    auto result = testing::run_program({"/usr/bin/setxkbmap", "-layout", joined});
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// The paste keys under keyboards where the plain lookup of Control and V fails.
class PasteWithKeyboard : public PasteIntoWindow, public ::testing::WithParamInterface<KeyboardCase> {
protected:
    // Puts back the us layout so later tests on the same display start from it.
    void TearDown() override { set_layouts({"us"}); }
};

TEST_P(PasteWithKeyboard, TextArrives) {
    set_layouts(GetParam().layouts);
    // The injector is made only after the layout is set, with the case's hold key.
    keys_ = platform::x11::make_key_injector(GetParam().hold_key);
    auto pasted = paste_text("typed under " + GetParam().name, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    const std::string expected = "typed under " + GetParam().name;
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(expected)), expected);
    // Once the borrowed keycode is empty again, the next paste finds it again.
    keys_.reset();
    keys_ = platform::x11::make_key_injector(GetParam().hold_key);
    ASSERT_TRUE(paste_text("!", *clipboard_, *keys_).has_value());
    EXPECT_EQ(wait_for([&] { return window_text(); }, std::optional(expected + "!")), expected + "!");
}

INSTANTIATE_TEST_SUITE_P(
    Keyboards, PasteWithKeyboard,
    ::testing::Values(KeyboardCase{"left_control_hold_key", {"us"}, platform::KEY_LEFT_CONTROL},
                      KeyboardCase{"russian_first", {"ru", "us"}, platform::KEY_RIGHT_ALT},
                      KeyboardCase{"greek_only", {"gr"}, platform::KEY_RIGHT_ALT}),
    [](const auto& info) { return info.param.name; });

// The clipboard on its own, without a window manager.
class ClipboardX11 : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    // No window manager or window here; only the clipboard is exercised.
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::x11::make_clipboard();
    testing::TempDir dir_;
};

TEST_F(ClipboardX11, OurOwnTextCanBeReadBack) {
    ASSERT_TRUE(clipboard_->set_text("set by us \u00E9").has_value());
    auto read = clipboard_->read_text();
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, "set by us \u00E9");
    // An outside reader sees the same text while we own the clipboard.
    EXPECT_EQ(clipboard_via_xclip(), "set by us \u00E9");
}

TEST_F(ClipboardX11, EmptyClipboardReadsAsAnError) {
    auto read = clipboard_->read_text();
    ASSERT_FALSE(read.has_value());
    // With no owner on the fresh display, read_text fails with this exact message.
    EXPECT_EQ(read.error(), "the clipboard is empty");
}

TEST_F(ClipboardX11, WaitForFetchEndsOnceAnotherApplicationFetched) {
    ASSERT_TRUE(clipboard_->set_text("fetch me").has_value());
    // The fetch count before the reader starts; wait_for_fetch ends once the count goes past it.
    auto mark = clipboard_->fetch_count();
    std::thread late_reader([] {
        // The reader fetches after 300 ms, so the wait must end between the 250 ms and 2500 ms
        // bounds below, well short of its 3000 ms limit.
        std::this_thread::sleep_for(300ms);
        (void)clipboard_via_xclip();
    });
    auto start = Clock::now();
    clipboard_->wait_for_fetch(mark, 3000ms);
    auto waited = Clock::now() - start;
    late_reader.join();
    EXPECT_GT(clipboard_->fetch_count(), mark);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 2500ms);
}

TEST_F(ClipboardX11, WaitForFetchGivesUpAtTheLimit) {
    ASSERT_TRUE(clipboard_->set_text("nobody reads this").has_value());
    auto start = Clock::now();
    // With no reader, the wait runs to its 200 ms limit; 190 ms allows for clock jitter.
    clipboard_->wait_for_fetch(clipboard_->fetch_count(), 200ms);
    EXPECT_GE(Clock::now() - start, 190ms);
}

TEST_F(ClipboardX11, WaitForFetchEndsWhenAnotherApplicationTakesTheClipboard) {
    ASSERT_TRUE(clipboard_->set_text("ours for now").has_value());
    auto mark = clipboard_->fetch_count();
    std::optional<OtherClipboardOwner> other;
    std::thread taker([&] {
        std::this_thread::sleep_for(200ms);
        // Another process takes ownership after 200 ms, which must end the wait well before its
        // 5000 ms limit.
        other.emplace(dir_.path(), "theirs");
    });
    auto start = Clock::now();
    clipboard_->wait_for_fetch(mark, 5000ms);
    auto waited = Clock::now() - start;
    taker.join();
    EXPECT_LT(waited, 4000ms);
    // Confirms that the other process really holds the clipboard afterwards.
    EXPECT_EQ(wait_for(clipboard_via_xclip, std::optional<std::string>("theirs")), "theirs");
}

}  // namespace
}  // namespace sorvantel
