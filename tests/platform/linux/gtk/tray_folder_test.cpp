/*
 * Tests TrayFolder::create against a temporary runtime folder. It must remove abandoned folders
 * named sorvantel-tray-*, but keep plain files, symbolic links and their targets, other names, and
 * a folder still held by a live TrayFolder. Each call gets its own owner-only folder, which goes
 * when its TrayFolder is destroyed.
 */
#include "platform/linux/gtk/tray_folder.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using platform::gtk::TrayFolder;

TEST(TrayFolder, AtCreationOnlyAbandonedFoldersOfItsOwnNameGo) {
    testing::TempDir runtime, elsewhere;
    testing::write_text(runtime / "sorvantel-tray-old" / "sorvantel-tray.png", "left by a crash");
    testing::write_text(runtime / "sorvantel-tray-file", "not a folder");
    testing::write_text(runtime / "other" / "kept", "another program's");
    testing::write_text(elsewhere / "kept", "behind a link");
    // The link has the prefix and leads to a folder with a file in it. That file must survive, so
    // cleaning must not follow links.
    fs::create_directory_symlink(elsewhere.path(), runtime / "sorvantel-tray-link");

    auto held = TrayFolder::create(runtime.path());
    ASSERT_TRUE(held.has_value()) << held.error();
    EXPECT_FALSE(fs::exists(runtime / "sorvantel-tray-old"));
    // This second create cleans again while the first folder is held, so it has to tell a held
    // folder from an abandoned one.
    auto second = TrayFolder::create(runtime.path());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(fs::is_directory(held->path())) << "a folder held by a live copy went";
    EXPECT_NE(held->path(), second->path());
    // Exactly 0700, with no group or other bits.
    EXPECT_EQ(fs::status(second->path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(runtime / "sorvantel-tray-file"));
    EXPECT_TRUE(fs::exists(runtime / "other" / "kept"));
    EXPECT_TRUE(fs::is_symlink(runtime / "sorvantel-tray-link"));
    EXPECT_TRUE(fs::exists(elsewhere / "kept"));

    const fs::path path = held->path();
    // Assigning an error destroys the held TrayFolder, and that must remove its folder.
    held = std::unexpected(std::string());  // the copy ends
    EXPECT_FALSE(fs::exists(path));
}

TEST(TrayFolder, AMissingRuntimeFolderIsAnError) {
    testing::TempDir runtime;
    auto made = TrayFolder::create(runtime / "missing");
    ASSERT_FALSE(made.has_value());
    // The OS text and number for ENOENT follow the program's own words.
    EXPECT_EQ(made.error(), "cannot create a folder for the tray image: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace sorvantel
