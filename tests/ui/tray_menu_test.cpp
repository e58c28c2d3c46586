/*
 * Runs build_tray_menu against a fake menu that records each append as text. The tests check the
 * order and text of the four entries, the ids of the returned items, and that the first failing
 * append ends the build with its own error. The settings window's fixed options are checked as
 * well. The fake's menu items all write into one shared UiRecord.
 */
#include <gtest/gtest.h>

#include "ui/tray_menu.hpp"
#include "ui_doubles.hpp"

namespace sorvantel {
namespace {

// Records what is appended; the append numbered `fail_at` (from 0) fails.
class FakeTrayMenu : public platform::TrayMenu {
public:
    // Items get " (disabled)" appended when not enabled, and separators are recorded as "---".
    std::vector<std::string> entries;
    // -1 never equals an append number, so by default no append fails.
    int fail_at = -1;

    std::expected<std::shared_ptr<platform::MenuItem>, std::string> append_item(std::string_view text,
                                                                                bool enabled) override {
        if (next() == fail_at) return std::unexpected("no room");
        entries.push_back(std::string(text) + (enabled ? "" : " (disabled)"));
        // The id follows the entry count after the push, and separators count too. With status,
        // open, separator and quit, the last item gets "id4".
        return std::make_shared<testing::FakeMenuItem>(record, "id" + std::to_string(entries.size()));
    }
    std::expected<void, std::string> append_separator() override {
        if (next() == fail_at) return std::unexpected("no room");
        entries.emplace_back("---");
        return {};
    }
    void set_click_handler(ClickHandler) override {}

private:
    // Post-increment numbers the first append 0, to match `fail_at`. Items and separators share
    // one count.
    int next() { return appends_++; }
    int appends_ = 0;
    std::shared_ptr<testing::UiRecord> record = std::make_shared<testing::UiRecord>();
};

TEST(TrayMenu, EntriesInOrderWithTheirTexts) {
    FakeTrayMenu menu;
    const auto items = build_tray_menu(menu);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(menu.entries, (std::vector<std::string>{"Loading model ... (disabled)", "Open Sorvantel", "---",
                                                      "Quit Sorvantel"}));
    // Status "id1" and open "id2"; the separator takes the third place, so quit is "id4".
    EXPECT_EQ(items->status->id(), "id1");
    EXPECT_EQ(items->open_id, "id2");
    EXPECT_EQ(items->quit_id, "id4");
}

TEST(TrayMenu, TheFirstFailingAppendIsTheError) {
    // The build is made to fail at each of the four appends in turn. The entries recorded before
    // the failure equal `fail_at`, which shows the build stops at the first error instead of going
    // on past it.
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        FakeTrayMenu menu;
        menu.fail_at = fail_at;
        const auto items = build_tray_menu(menu);
        ASSERT_FALSE(items.has_value()) << fail_at;
        EXPECT_EQ(items.error(), "no room");
        EXPECT_EQ(menu.entries.size(), static_cast<std::size_t>(fail_at));
    }
}

TEST(SettingsWindow, FixedSizeAndVisible) {
    const auto options = settings_window_options();
    EXPECT_EQ(options.title, "Sorvantel");
    EXPECT_EQ(options.width, 430);
    EXPECT_EQ(options.height, 620);
    EXPECT_FALSE(options.resizable);
    EXPECT_TRUE(options.visible);
}

}  // namespace
}  // namespace sorvantel
