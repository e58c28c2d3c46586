// The Windows form of the text files: replaced through a temporary file that
// is flushed and moved over the old one, never left behind, never shared.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "base/text_file.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sorted so comparisons do not depend on the order of directory listing.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Another program's handle on a file, with the sharing it allows.
class OpenedElsewhere {
public:
    // OPEN_ALWAYS creates the file when it is missing. On failure the handle is
    // INVALID_HANDLE_VALUE, which is_open reports.
    OpenedElsewhere(const fs::path& path, DWORD access, DWORD share)
        : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    OpenedElsewhere(const OpenedElsewhere&) = delete;
    OpenedElsewhere& operator=(const OpenedElsewhere&) = delete;
    ~OpenedElsewhere() { close(); }
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Resetting the handle lets close be called early and the destructor run without closing it
    // twice.
    void close() {
        if (is_open()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

TEST(WindowsTextFile, ReplacesNewAndExistingFilesLeavingNoTemporary) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // The first save creates the file, the second replaces it with longer text, and the third
    // shows that empty text saves as an empty file.
    ASSERT_TRUE(replace_file_atomically(file, "first").has_value());
    ASSERT_TRUE(replace_file_atomically(file, "second, longer").has_value());
    EXPECT_EQ(read_text_file(file), "second, longer");
    ASSERT_TRUE(replace_file_atomically(file, "").has_value());
    EXPECT_EQ(read_text_file(file), "");
    // Only the target remains after all three saves.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(WindowsTextFile, LeftoversOfKilledSavesGoTheTemporaryOfALiveSaveStays) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // No handle holds this temporary, so it counts as left by a killed save and must be removed.
    write_text(dir / ".settings.json.tmp-Dead01", "left by a killed save");
    const std::vector<std::string> kept = {".settings.json.tmp-", ".settings.json.tmp-a-longer-name",
                                           ".vocabulary.json.tmp-abcdef"};
    for (const auto& other : kept) write_text(dir / other, "not a temporary of settings.json");
    // A live save holds its temporary open, sharing only deletion.
    OpenedElsewhere live(dir / ".settings.json.tmp-Live01", GENERIC_WRITE, FILE_SHARE_DELETE);
    ASSERT_TRUE(live.is_open());

    // The expected listing is the look-alikes, the held temporary and the target; Dead01 is gone.
    ASSERT_TRUE(replace_file_atomically(file, "{}").has_value());
    std::vector<std::string> expected = kept;
    expected.push_back(".settings.json.tmp-Live01");
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(WindowsTextFile, AFileHeldWithoutDeleteSharingKeepsItsTextAndTheSaveFails) {
    TempDir dir;
    const fs::path file = dir / "history.jsonl";
    write_text(file, "old");
    // The reader shares reading and writing but not deletion, so the target can be neither
    // replaced nor deleted.
    OpenedElsewhere reader(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.is_open());
    const auto replaced = replace_file_atomically(file, "new");
    ASSERT_FALSE(replaced.has_value());
    // The failure carries a message, checked here only for its closing parenthesis.
    EXPECT_TRUE(replaced.error().ends_with(")")) << replaced.error();
    reader.close();
    // After the failed save, the old text is intact and no temporary is left over.
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"history.jsonl"});
}

TEST(WindowsTextFile, ReadingRefusesWhatIsNoReadableFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    write_text(dir / "locked", "held");
    // A share mode of 0 lets no other open of the file succeed until this handle closes.
    OpenedElsewhere exclusive(dir / "locked", GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.is_open());
    // A missing file, a folder, a locked file and a device each give nullopt, never an empty
    // string.
    EXPECT_EQ(read_text_file(dir / "missing"), std::nullopt);
    EXPECT_EQ(read_text_file(dir / "folder"), std::nullopt);
    EXPECT_EQ(read_text_file(dir / "locked"), std::nullopt);
    EXPECT_EQ(read_text_file("NUL"), std::nullopt);  // a device
}

}  // namespace
}  // namespace sorvantel
