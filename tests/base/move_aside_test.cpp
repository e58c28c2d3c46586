/*
 * Tests move_aside, which renames a file to its own name plus a suffix and returns the new path.
 * Three rounds recreate the file and move it each time. They show that the first free name is
 * taken (suffix, then .1, then .2) and that no earlier name is overwritten. A missing source comes
 * back as no_such_file_or_directory.
 */
#include "base/move_aside.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(MoveAside, TakesTheFirstFreeNameAndNeverReplacesOne) {
    TempDir dir;
    const fs::path file = dir / "history.jsonl";
    const fs::path names[] = {dir / "history.jsonl.unreadable", dir / "history.jsonl.unreadable.1",
                              dir / "history.jsonl.unreadable.2"};
    // Each generation writes distinct text, so the reads at the end prove that no earlier moved
    // file was replaced.
    for (int generation = 0; generation < 3; ++generation) {
        write_text(file, "generation " + std::to_string(generation));
        const auto kept = move_aside(file, ".unreadable");
        ASSERT_TRUE(kept.has_value()) << kept.error().message();
        EXPECT_EQ(*kept, names[generation]);
    }
    EXPECT_FALSE(fs::exists(file));
    for (int generation = 0; generation < 3; ++generation)
        EXPECT_EQ(read_text(names[generation]), "generation " + std::to_string(generation));
}

TEST(MoveAside, NothingToMoveIsNoSuchFile) {
    TempDir dir;
    const auto kept = move_aside(dir / "vocabulary.json", ".unreadable");
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace sorvantel
