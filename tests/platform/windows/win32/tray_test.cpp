/*
 * Tests the Win32 tray under Wine. The icon must sit in the notification area at small-icon size,
 * leave it before its window is destroyed, show each tooltip change, come back when the taskbar is
 * recreated, and turn menu commands into click-handler calls with item ids. The fixture
 * TrayIconTest builds a menu of three items and a separator plus an icon, then keeps the Win32
 * icon for its window and handle. Helpers read back what the shell and GDI hold: icon presence,
 * icon bitmaps and menu items. Further tests cover running inside Win32EventLoop, refusing a
 * foreign menu type, RGBA-to-BGRA conversion with alpha-weighted shrinking, and tooltip cutting.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include "base/windows/wide_text.hpp"
#include "platform/event_loop.hpp"
#include "platform/windows/win32/event_loop.hpp"
#include "platform/windows/win32/icon_image.hpp"
#include "platform/windows/win32/tray.hpp"
#include "platform/windows/win32/tray_icon.hpp"
#include "platform/windows/win32/tray_menu.hpp"
#include "platform/windows/win32/tray_text.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using platform::RgbaImage;
using platform::win32::Win32TrayIcon;

// A failed creation is recorded as a test failure, and the helper still dereferences the result.
RgbaImage image_of(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    auto image = RgbaImage::create(std::move(rgba), width, height);
    EXPECT_TRUE(image.has_value());
    return std::move(*image);
}

// An opaque image of one colour.
RgbaImage plain_image(std::uint32_t size) {
    std::vector<std::uint8_t> rgba;
    // Four bytes per pixel with alpha 0xFF; a size of 64 gives 4096 pixels, or 16384 bytes.
    for (std::uint32_t i = 0; i < size * size; ++i) rgba.insert(rgba.end(), {0x20, 0xC0, 0xB0, 0xFF});
    return image_of(std::move(rgba), size, size);
}

// Dispatches every message already queued for this thread and returns once the queue is empty,
// without waiting for more.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Whether the notification area holds the icon: it accepts a change that
// changes nothing only for an icon it has.
bool shell_has_icon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = Win32TrayIcon::ICON_ID;
    // No uFlags are set, so NIM_MODIFY changes nothing and succeeds only if the shell knows this
    // window and id pair.
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// A bitmap's pixels as 32-bit BGRA, rows top to bottom.
BitmapPixels read_bitmap(HBITMAP bitmap) {
    BITMAP shape{};
    GetObjectW(bitmap, sizeof(shape), &shape);
    BitmapPixels pixels{shape.bmWidth, shape.bmHeight, {}};
    // Room for 32-bit output, 4 bytes a pixel, whatever the bitmap's own depth.
    pixels.bgra.resize(static_cast<std::size_t>(shape.bmWidth) * shape.bmHeight * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shape.bmWidth;
    // A negative height asks GetDIBits for top-down rows.
    info.bmiHeader.biHeight = -shape.bmHeight;
    info.bmiHeader.biPlanes = 1;
    // Asking for 32-bit BI_RGB expands even the 1-bit mask to 4 bytes a pixel, so a mask pixel
    // reads as 0 or 255 in its first byte.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // GetDIBits needs a device context for the conversion; the screen's is borrowed and released
    // straight after.
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(shape.bmHeight), pixels.bgra.data(), &info,
                               DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows copied; fewer than the height means the read failed.
    EXPECT_EQ(rows, shape.bmHeight);
    return pixels;
}

struct IconBitmaps {
    BitmapPixels colour;
    BitmapPixels mask;
};

std::optional<IconBitmaps> read_icon(HICON icon) {
    ICONINFO info{};
    // GetIconInfo hands back new copies of the colour and mask bitmaps, which the caller must
    // delete, as the two calls below do.
    if (!GetIconInfo(icon, &info)) return std::nullopt;
    IconBitmaps bitmaps{read_bitmap(info.hbmColor), read_bitmap(info.hbmMask)};
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmaps;
}

struct ReadItem {
    std::string text;  // as the menu holds it
    bool separator;
    bool disabled;
    UINT command;
};

ReadItem read_item(HMENU menu, UINT position) {
    // Text longer than 255 characters would be cut to fit this buffer.
    std::array<wchar_t, 256> text{};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    info.dwTypeData = text.data();
    // cch counts wide characters, not bytes.
    info.cch = text.size();
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
    return ReadItem{windows::to_utf8(text.data()).value_or("(not UTF-16)"), (info.fType & MFT_SEPARATOR) != 0,
                    (info.fState & MFS_DISABLED) != 0, info.wID};
}

// The program's menu, its texts with access-key marks, and its icon.
class TrayIconTest : public ::testing::Test {
protected:
    // The false flag leaves the status item disabled, as the menu test expects, while the other
    // items are enabled. The texts carry ampersands, non-ASCII letters and a four-byte emoji to
    // test escaping and conversion.
    void SetUp() override {
        auto menu = platform::win32::create_win32_tray_menu();
        ASSERT_TRUE(menu.has_value()) << menu.error();
        menu_ = *menu;
        auto status = menu_->append_item("Loading model ...", false);
        auto open = menu_->append_item("Open & Close", true);
        ASSERT_TRUE(menu_->append_separator().has_value());
        auto quit = menu_->append_item("&&Quit Grüße 🎙&", true);
        ASSERT_TRUE(status && open && quit);
        items_ = {*status, *open, *quit};
        // Records every id passed to the handler, in order, for later comparison.
        menu_->set_click_handler([this](const std::string& id) { clicked_.push_back(id); });

        auto icon = platform::win32::create_win32_tray_icon(
            {.tooltip = "Sorvantel", .image = plain_image(64), .menu = menu_});
        ASSERT_TRUE(icon.has_value()) << icon.error();
        icon_ = std::move(*icon);
        // The cast reaches the Win32-only window() and icon(); a null result means the factory
        // returned some other type.
        win32_icon_ = dynamic_cast<Win32TrayIcon*>(icon_.get());
        ASSERT_NE(win32_icon_, nullptr);
    }

    // The cast gives null for a menu that is not a Win32TrayMenu.
    HMENU menu_handle() const { return std::dynamic_pointer_cast<platform::win32::Win32TrayMenu>(menu_)->handle(); }

    std::shared_ptr<platform::TrayMenu> menu_;
    std::vector<std::shared_ptr<platform::MenuItem>> items_;
    std::vector<std::string> clicked_;
    std::unique_ptr<platform::TrayIcon> icon_;
    // Points into icon_ without owning it, so it dangles once icon_ is reset.
    Win32TrayIcon* win32_icon_ = nullptr;
};

// Whether the notification area still held the icon when its window was
// being destroyed: Wine drops the icons of a destroyed window itself, Windows
// shows them until the pointer passes over them.
WNDPROC watched_procedure = nullptr;
// Empty until watch_destroy sees WM_DESTROY; the test resets it first, so an empty value means the
// window was never destroyed.
std::optional<bool> icon_when_window_went;

// Subclass procedure: it notes the shell's state at WM_DESTROY and passes every message on to the
// saved original procedure, so the window still behaves as before.
LRESULT CALLBACK watch_destroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) icon_when_window_went = shell_has_icon(window);
    return CallWindowProcW(watched_procedure, window, message, wparam, lparam);
}

TEST_F(TrayIconTest, IsInTheNotificationAreaAtSmallIconSizeUntilReleased) {
    const HWND window = win32_icon_->window();
    EXPECT_TRUE(shell_has_icon(window));
    auto bitmaps = read_icon(win32_icon_->icon());
    ASSERT_TRUE(bitmaps.has_value());
    EXPECT_EQ(bitmaps->colour.width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(bitmaps->colour.height, GetSystemMetrics(SM_CYSMICON));

    const HICON handle = win32_icon_->icon();
    icon_when_window_went.reset();
    // SetWindowLongPtrW returns the previous procedure, which watch_destroy forwards to.
    watched_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watch_destroy)));
    // Destroying the icon object must remove the icon from the shell, then destroy its window and
    // the icon handle.
    icon_.reset();
    EXPECT_EQ(icon_when_window_went, std::optional<bool>(false))
        << "still in the notification area when its window went";
    EXPECT_FALSE(shell_has_icon(window));
    EXPECT_FALSE(IsWindow(window));
    ICONINFO info{};
    // GetIconInfo fails on a destroyed icon handle.
    EXPECT_FALSE(GetIconInfo(handle, &info)) << "the icon handle is still alive";
}

// The text of the tooltip that Wine's notification area shows while the
// pointer rests on the icon; empty while none shows.
std::string shown_tooltip() {
    // Walks every top-level tooltip window and returns the text of the first visible one.
    for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
         tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
        if (!IsWindowVisible(tip)) continue;
        std::array<wchar_t, 256> text{};
        // Sent, not GetWindowTextW: the tooltip belongs to Wine's explorer.
        SendMessageW(tip, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        return windows::to_utf8(text.data()).value_or("(not UTF-16)");
    }
    return "";
}

TEST_F(TrayIconTest, TheTooltipOverTheIconFollowsEachChange) {
    // Without a tray of the X server, Wine's explorer keeps the icons in a
    // window of its own, one child window each.
    const HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    ASSERT_NE(tray, nullptr) << "no tray window";
    const HWND shown_icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr);
    ASSERT_NE(shown_icon, nullptr) << "no icon in the tray window";
    RECT place{};
    ASSERT_TRUE(GetWindowRect(shown_icon, &place));
    // The centre of the icon's window in screen coordinates, as xdotool expects.
    const std::string x = std::to_string((place.left + place.right) / 2);
    const std::string y = std::to_string((place.top + place.bottom) / 2);
    // 40 pixels past the icon's right edge: off the icon.
    const std::string beside = std::to_string(place.right + 40);  // still in the tray window

    const std::string pair = "\U0001F399";
    struct Case {
        std::string tooltip;
        std::string shown;
    };
    const std::array<Case, 3> cases{{
        {"Sorvantel (recording)", "Sorvantel (recording)"},
        {"Sorvantel & " + pair, "Sorvantel & " + pair},
        {std::string(126, 'a') + pair, std::string(126, 'a')},  // the pair would not fit whole
    }};
    for (const auto& c : cases) {
        auto changed = icon_->set_tooltip(c.tooltip);
        ASSERT_TRUE(changed.has_value()) << changed.error();
        // Off the icon and back, so that the tooltip shows afresh.
        ASSERT_TRUE(testing::xdotool({"mousemove", beside, y, "sleep", "0.3", "mousemove", x, y}));
        std::string seen;
        // seen keeps the last text read for the failure message; polls every 50 ms for up to 10 s.
        EXPECT_TRUE(testing::eventually([&] { return (seen = shown_tooltip()) == c.shown; }, 10s, 50ms))
            << "shown: " << seen;
    }
}

TEST_F(TrayIconTest, ComesBackWhenTheTaskbarIsMadeAgain) {
    const HWND window = win32_icon_->window();
    // As when Explorer ends: its icons are gone with it.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = Win32TrayIcon::ICON_ID;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(shell_has_icon(window));

    // TaskbarCreated is the registered message the shell broadcasts when it builds the taskbar.
    // The message is sent, not posted, so the icon has been added again by the time the check
    // runs.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell_has_icon(window));
}

TEST_F(TrayIconTest, MenuHoldsTheItemsInOrderWithAmpersandsShownAsThemselves) {
    // The text changes after creation, so the escaping must also apply to set_text, not only to
    // append_item.
    items_[0]->set_text("Downloading 50% & more");
    const HMENU menu = menu_handle();
    // Three items plus the separator.
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    // Each ampersand is doubled so the menu shows it as a character instead of an access-key mark;
    // "&&Quit" becomes "&&&&Quit". Commands are numbered 1 to 3 in order, and the separator has 0.
    const std::array<ReadItem, 4> expected{{
        {"Downloading 50% && more", false, true, 1},
        {"Open && Close", false, false, 2},
        {"", true, false, 0},
        {"&&&&Quit Grüße 🎙&&", false, false, 3},
    }};
    for (UINT position = 0; position < expected.size(); ++position) {
        const ReadItem item = read_item(menu, position);
        EXPECT_EQ(item.separator, expected[position].separator) << position;
        // For a separator only the type is compared.
        if (!item.separator) {
            EXPECT_EQ(item.disabled, expected[position].disabled) << position;
            EXPECT_EQ(item.command, expected[position].command) << position;
            EXPECT_EQ(item.text, expected[position].text) << position;
        }
    }
}

TEST_F(TrayIconTest, ACommandForAnItemCallsTheClickHandlerWithItsId) {
    const HWND window = win32_icon_->window();
    // An item's id is the decimal form of its command number; a high word of 0 marks the command
    // as coming from a menu.
    for (const auto& item : items_) SendMessageW(window, WM_COMMAND, MAKEWPARAM(std::stoi(item->id()), 0), 0);
    // 99 belongs to no item, so it must not reach the handler.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(99, 0), 0);  // no item of the menu
    EXPECT_EQ(clicked_, (std::vector<std::string>{items_[0]->id(), items_[1]->id(), items_[2]->id()}));
}

// The menu's window while it is open, seen from a timer of the menu's own loop.
HWND open_menu_seen = nullptr;

// Runs from the menu's own modal loop, since the test thread is blocked while the menu is open.
// "#32768" is the system class of popup menu windows. The timer is killed only once the menu is
// visible, so the keys are posted exactly once.
void CALLBACK choose_second_item(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup == nullptr || !IsWindowVisible(popup)) return;
    KillTimer(nullptr, timer);
    open_menu_seen = popup;
    PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(TrayIconTest, ARightClickOpensTheMenuWhoseChoiceReachesTheClickHandler) {
    open_menu_seen = nullptr;
    // A thread timer with no window, every 50 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, choose_second_item);
    ASSERT_NE(timer, 0u);
    // What the shell sends under version 4 after a right click at (10, 10).
    SendMessageW(win32_icon_->window(), Win32TrayIcon::CALLBACK_MESSAGE, MAKEWPARAM(10, 10),
                 MAKELPARAM(WM_CONTEXTMENU, Win32TrayIcon::ICON_ID));
    // The call returns once the menu has closed; the timer is killed in case the menu never
    // opened.
    KillTimer(nullptr, timer);
    // Delivers anything the menu choice left in this thread's queue, so the handler has run before
    // the check.
    pump_messages();
    EXPECT_NE(open_menu_seen, nullptr) << "no menu opened";
    EXPECT_EQ(clicked_, (std::vector<std::string>{items_[1]->id()}));
}

// What the test posts to end the run.
struct Quit {};

TEST(TrayInTheEventLoop, AChoiceInTheLoopsMenuReachesTheHandlerWhileTheLoopRuns) {
    auto loop = platform::win32::Win32EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    auto menu = (*loop)->create_tray_menu();
    ASSERT_TRUE(menu.has_value()) << menu.error();
    auto quit = (*menu)->append_item("Quit Sorvantel", true);
    ASSERT_TRUE(quit.has_value()) << quit.error();
    // The proxy is copied into the handler and the give-up thread; both post Quit to the loop from
    // wherever they run.
    platform::Proxy proxy = (*loop)->proxy();
    std::string clicked;
    (*menu)->set_click_handler([&](const std::string& id) {
        clicked = id;
        proxy.post(Quit{});
    });
    // Ends a run whose click never comes.
    std::jthread give_up([proxy](std::stop_token stop) {
        for (int waited = 0; waited < 200 && !stop.stop_requested(); ++waited) std::this_thread::sleep_for(50ms);
        if (!stop.stop_requested()) proxy.post(Quit{});
    });

    std::unique_ptr<platform::TrayIcon> icon;
    (*loop)->run([&](platform::LoopEvent event, platform::ControlFlow& control) {
        if (std::holds_alternative<platform::loop_event::Started>(event)) {
            // The icon is made on Started, on the loop's own thread, and kept in icon so it lives
            // until run returns.
            auto made =
                (*loop)->create_tray_icon({.tooltip = "Sorvantel", .image = plain_image(16), .menu = *menu});
            ASSERT_TRUE(made.has_value()) << made.error();
            icon = std::move(*made);
            const HWND window = dynamic_cast<Win32TrayIcon&>(*icon).window();
            EXPECT_TRUE(shell_has_icon(window));
            // Posted, not sent, so the command travels through the running loop's dispatch as a
            // real menu choice would.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(std::stoi((*quit)->id()), 0), 0);
        }
        // Quit, from the handler or from the give-up thread, ends the run with code 0.
        if (platform::posted_event<Quit>(event) != nullptr) control.exit(0);
    });
    // Stops the give-up thread so it posts nothing to a loop that has finished.
    give_up.request_stop();
    EXPECT_EQ(clicked, (*quit)->id());
}

TEST(TrayIconMenu, MustComeFromTheWin32Tray) {
    // A TrayMenu that is not a Win32TrayMenu, which the icon factory must refuse.
    struct OtherMenu : platform::TrayMenu {
        std::expected<std::shared_ptr<platform::MenuItem>, std::string> append_item(std::string_view, bool) override {
            return std::unexpected("no");
        }
        std::expected<void, std::string> append_separator() override { return {}; }
        void set_click_handler(ClickHandler) override {}
    };
    auto icon = platform::win32::create_win32_tray_icon(
        {.tooltip = "Sorvantel", .image = plain_image(16), .menu = std::make_shared<OtherMenu>()});
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error(), "the tray menu does not belong to this event loop");
}

TEST(TrayIconImage, PixelsBecomeBgraWithStraightAlphaAndTheMaskMarksTransparentOnes) {
    // Red opaque, green half transparent, blue almost transparent, white transparent.
    const RgbaImage image = image_of({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 1, 255, 255, 255, 0}, 2, 2);
    // The requested size is 16 × 16, but the colour bitmap keeps the image's 2 × 2.
    auto icon = platform::win32::make_icon(image, 16, 16);
    ASSERT_TRUE(icon.has_value()) << icon.error();
    auto bitmaps = read_icon(icon->get());
    ASSERT_TRUE(bitmaps.has_value());
    EXPECT_EQ(bitmaps->colour.width, 2);
    EXPECT_EQ(bitmaps->colour.height, 2);
    // R and B swap places and alpha stays as given, with no premultiplying: green at alpha 128
    // keeps 255. The fully transparent white pixel becomes all zero.
    EXPECT_EQ(bitmaps->colour.bgra,
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 1, 0, 0, 0, 0}));
    // One bit a pixel, the rows padded; only the last pixel is see-through.
    BitmapPixels mask = bitmaps->mask;
    ASSERT_EQ(mask.width, 2);
    ASSERT_EQ(mask.height, 2);
    // A black mask pixel, first byte 0 after read_bitmap's expansion, marks a pixel drawn from the
    // colour bitmap.
    auto opaque = [&](std::size_t pixel) { return mask.bgra[pixel * 4] == 0; };
    EXPECT_TRUE(opaque(0) && opaque(1) && opaque(2));
    // Only alpha 0 is see-through in the mask; alpha 1 still counts as opaque.
    EXPECT_FALSE(opaque(3));
}

TEST(TrayIconImage, ShrinksByAveragingWeightedByAlpha) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 16> box;  // the 2 x 2 source pixels, RGBA
        std::array<std::uint8_t, 4> shrunk;  // the one icon pixel, BGRA
    };
    // Case 1: colour is weighted by alpha, so the two transparent pixels add nothing and white
    // stays 255, while alpha averages 510 / 4 = 127.5, rounded to 128. Case 2: each channel
    // averages over four opaque pixels, so R 200/4 = 50, G 100/4 = 25 and B 40/4 = 10, giving BGRA
    // 10, 25, 50, 255. Case 3: zero total weight gives all zero.
    const std::array<Case, 3> cases{{
        {"transparent pixels lend no colour", {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
         {255, 255, 255, 128}},
        {"opaque pixels average", {200, 0, 0, 255, 0, 100, 0, 255, 0, 0, 40, 255, 0, 0, 0, 255}, {10, 25, 50, 255}},
        {"all transparent", {9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0}, {0, 0, 0, 0}},
    }};
    for (const auto& c : cases) {
        // A 4 x 4 image: the case's box in the top-left quarter, opaque black elsewhere.
        std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
        // Sets every alpha to 255 over zero colour, so everything outside the box is opaque black.
        for (std::size_t pixel = 0; pixel < 16; ++pixel) rgba[pixel * 4 + 3] = 255;
        for (std::size_t row = 0; row < 2; ++row)
            for (std::size_t byte = 0; byte < 8; ++byte) rgba[row * 16 + byte] = c.box[row * 8 + byte];
        // Shrinking 4 × 4 to 2 × 2 makes each output pixel the average of one 2 × 2 block.
        auto pixels = platform::win32::icon_pixels(image_of(std::move(rgba), 4, 4), 2, 2);
        ASSERT_TRUE(pixels.has_value()) << pixels.error();
        EXPECT_EQ(pixels->width, 2);
        EXPECT_EQ(pixels->height, 2);
        const std::vector<std::uint8_t> first(pixels->bgra.begin(), pixels->bgra.begin() + 4);
        EXPECT_EQ(first, std::vector<std::uint8_t>(c.shrunk.begin(), c.shrunk.end())) << c.name;
        // The second output pixel comes from the top-right block, which is all opaque black.
        EXPECT_EQ(std::vector<std::uint8_t>(pixels->bgra.begin() + 4, pixels->bgra.begin() + 8),
                  (std::vector<std::uint8_t>{0, 0, 0, 255}))
            << c.name;
    }
}

TEST(TrayText, TooltipsAreCutAtACharacterBoundary) {
    // 127 UTF-16 units are kept.
    constexpr std::size_t units = 127;
    const std::string pair = "\U0001F399";  // two UTF-16 units
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    const std::array<Case, 6> cases{{
        {"short", "Sorvantel (recording)", "Sorvantel (recording)"},
        {"exactly full", std::string(units, 'a'), std::string(units, 'a')},
        {"one too long", std::string(units + 1, 'a'), std::string(units, 'a')},
        {"a pair that would be split", std::string(units - 1, 'a') + pair, std::string(units - 1, 'a')},
        {"a pair that fits", std::string(units - 2, 'a') + pair + "b", std::string(units - 2, 'a') + pair},
        {"bytes that are not UTF-8", "a\xFF" "b", "a\uFFFD" "b"},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(windows::to_utf8(platform::win32::tooltip_text(c.text, units)), c.kept) << c.name;
}

}  // namespace
}  // namespace sorvantel
