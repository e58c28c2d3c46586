/*
 * Tests pasting dictated text and sending Enter into a focused notepad, using the program's
 * Windows clipboard, key injector and foreground-app backends. Helpers read and fill the clipboard
 * as another application would, opening it for each look. Each paste test puts some content on the
 * clipboard, pastes, reads notepad's text, and then checks that the earlier content came back with
 * every form in its order. One test checks the foreground process's executable path instead.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/windows/wide_text.hpp"
#include "paste/paste.hpp"
#include "platform/windows/win32/clipboard.hpp"
#include "platform/windows/win32/foreground_app.hpp"
#include "platform/windows/win32/key_injector.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
// Pastes into an application, as opposed to any other PasteTarget.
constexpr auto APP = platform::PasteTarget::Application;

using Bytes = std::vector<std::byte>;

// The clipboard as another application sees it, opened for each look.
class ClipboardScope {
public:
    // Retries every 10 ms for up to 5 s, since another process may be holding the clipboard open;
    // open_ keeps the last try's result.
    ClipboardScope() {
        (void)testing::eventually([&] { return (open_ = OpenClipboard(nullptr) != FALSE); }, 5s, 10ms);
    }
    ~ClipboardScope() {
        // Closes only what this scope opened.
        if (open_) CloseClipboard();
    }
    bool open() const { return open_; }

private:
    bool open_ = false;
};

// Null when the clipboard cannot be opened, the form is absent or its memory cannot be locked.
std::optional<Bytes> clipboard_bytes(UINT format) {
    ClipboardScope scope;
    if (!scope.open()) return std::nullopt;
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const std::byte*>(GlobalLock(data));
    if (bytes == nullptr) return std::nullopt;
    // Copies the whole block, which may be larger than what was put there.
    Bytes copy(bytes, bytes + GlobalSize(data));
    GlobalUnlock(data);
    return copy;
}

std::optional<std::wstring> clipboard_text() {
    auto bytes = clipboard_bytes(CF_UNICODETEXT);
    if (!bytes) return std::nullopt;
    // An odd trailing byte is dropped by the integer division.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
    // Cuts at the first null, dropping the terminator and anything after it; with no null, npos
    // keeps everything.
    return text.substr(0, text.find(L'\0'));
}

Bytes wide_bytes(const std::wstring& text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.c_str());
    // Counts the terminating null: L"ab" gives 3 wide characters, 6 bytes.
    return Bytes(begin, begin + (text.size() + 1) * sizeof(wchar_t));
}

// Puts these forms on the clipboard, in this order, as another application would.
void put_on_clipboard(const std::vector<std::pair<UINT, Bytes>>& forms) {
    ClipboardScope scope;
    ASSERT_TRUE(scope.open());
    // Emptying first leaves only the listed forms; an empty list leaves the clipboard empty.
    ASSERT_TRUE(EmptyClipboard());
    for (const auto& [format, bytes] : forms) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(memory, nullptr);
        std::copy(bytes.begin(), bytes.end(), static_cast<std::byte*>(GlobalLock(memory)));
        GlobalUnlock(memory);
        // On success the clipboard holds the memory, so it is not freed here.
        ASSERT_NE(SetClipboardData(format, memory), nullptr);
    }
}

// A 1x1 device-independent bitmap, one blue pixel.
Bytes tiny_picture() {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // The header is followed by one 32-bit pixel of four bytes.
    Bytes bytes(sizeof header + 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    // In a 32-bit BI_RGB pixel the first byte is blue, so only blue is set.
    bytes[sizeof header] = std::byte{0xFF};
    return bytes;
}

// Wine's notepad with the focus, and the program's Windows backends.
class PasteIntoNotepad : public ::testing::Test {
protected:
    void SetUp() override {
        notepad_ = testing::Notepad::start_focused(30s);
        ASSERT_NE(notepad_, nullptr) << "notepad never had the focus";
    }

    // The notepad's text once it equals `expected`, or the last one seen.
    std::string notepad_text_once(const std::string& expected) {
        std::string text;
        (void)testing::eventually([&] { return (text = notepad_->text()) == expected; }, 10s, 20ms);
        return text;
    }

    std::unique_ptr<testing::Notepad> notepad_;
    std::unique_ptr<platform::Clipboard> clipboard_ = platform::win32::make_clipboard();
    std::unique_ptr<platform::KeyInjector> keys_ = platform::win32::make_key_injector();
};

TEST_F(PasteIntoNotepad, TextArrivesAndThePreviousClipboardTextComesBack) {
    put_on_clipboard({{CF_UNICODETEXT, wide_bytes(L"what was there before")}});
    // Leading and trailing spaces, a CR LF line break, non-ASCII letters and a character outside
    // the Basic Multilingual Plane, which takes two UTF-16 units.
    const std::string dictated = "  Hello, w\u00F6rld \u2014 line one\r\nline two \U0001F600 ";
    auto pasted = paste_text(dictated, APP, *clipboard_, *keys_);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_EQ(notepad_text_once(dictated), dictated);
    // The text that was there before the paste is back.
    EXPECT_EQ(clipboard_text(), L"what was there before");
}

TEST_F(PasteIntoNotepad, PicturesAndOtherFormsComeBackInTheirOrder) {
    // A registered form that no other application knows, so only a faithful restore brings it
    // back.
    const UINT private_form = RegisterClipboardFormatW(L"Sorvantel test form");
    const Bytes private_bytes{std::byte{0}, std::byte{1}, std::byte{0xFE}, std::byte{0xFF}};
    const Bytes picture_bytes = tiny_picture();
    // The private form goes in first, the picture second.
    put_on_clipboard({{private_form, private_bytes}, {CF_DIB, picture_bytes}});
    ASSERT_TRUE(paste_text("text", APP, *clipboard_, *keys_).has_value());
    EXPECT_EQ(notepad_text_once("text"), "text");

    EXPECT_EQ(clipboard_bytes(private_form), private_bytes);
    auto picture = clipboard_bytes(CF_DIB);
    ASSERT_TRUE(picture.has_value());
    // The system may round the size up.
    ASSERT_GE(picture->size(), picture_bytes.size());
    // Compares the picture's prefix, ignoring any rounding at the end.
    EXPECT_TRUE(std::equal(picture_bytes.begin(), picture_bytes.end(), picture->begin())) << "the picture changed";
    // The pasted text must not remain as an extra form.
    EXPECT_EQ(clipboard_text(), std::nullopt) << "no text was there before";
    ClipboardScope scope;
    ASSERT_TRUE(scope.open());
    // Enumeration from 0 yields the first form on the clipboard.
    EXPECT_EQ(EnumClipboardFormats(0), private_form) << "the owner's first form comes first again";
}

TEST_F(PasteIntoNotepad, AnEmptyClipboardIsLeftHoldingTheText) {
    put_on_clipboard({});
    // With nothing to restore, the pasted text stays on the clipboard.
    ASSERT_TRUE(paste_text("dictated", APP, *clipboard_, *keys_).has_value());
    EXPECT_EQ(notepad_text_once("dictated"), "dictated");
    EXPECT_EQ(clipboard_text(), L"dictated");
}

TEST_F(PasteIntoNotepad, EnterArrives) {
    ASSERT_TRUE(paste_text("sent", APP, *clipboard_, *keys_).has_value());
    auto sent = send_enter(*keys_);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    // Notepad turns the Enter into a CR LF line break after the pasted text.
    EXPECT_EQ(notepad_text_once("sent\r\n"), "sent\r\n");
}

TEST_F(PasteIntoNotepad, TheForegroundProcessIsNotepadsExecutable) {
    std::array<wchar_t, MAX_PATH> system{};
    // The length returned excludes the terminating null.
    const UINT length = GetSystemDirectoryW(system.data(), system.size());
    ASSERT_GT(length, 0u);
    std::wstring expected = std::wstring(system.data(), length) + L"\\notepad.exe";
    auto path = platform::win32::make_foreground_app()->executable_path();
    ASSERT_TRUE(path.has_value());
    // Windows compares paths without regard to case.
    auto lower = [](std::string text) {
        // Lowers byte by byte, which changes only ASCII letters in UTF-8 text.
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // .value() throws if the conversion fails.
    EXPECT_EQ(lower(*path), lower(windows::to_utf8(expected).value()));
}

}  // namespace
}  // namespace sorvantel
