/*
 * Exercises replace_file_atomically on Linux, which saves by writing a temporary next to the
 * target and then replacing the target. Threads saving with PRIVATE_FILE_MODE while another thread
 * creates files under the umask show that neither kind of creation changes the other's mode, and
 * that the umask ends unchanged. Forked savers killed mid-save leave temporaries named
 * ".<name>.tmp-…", which the next save removes. Look-alike names, and a temporary still held open,
 * are kept. In a folder made immutable, an existing file is rewritten in place with its mode, and
 * a new one cannot be made.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_descriptor.hpp"
#include "base/temporary_file.hpp"
#include "base/text_file.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The umask can only be read by setting it, so it is restored at once. Call it only while no other
// test thread creates files.
mode_t current_umask() {
    // Only the test reads it this way; the program never touches it.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST(AtomicFile, ConcurrentCreationNeverWidensAnyFileMode) {
    TempDir dir;
    const mode_t mask_before = current_umask();
    constexpr int SAVERS = 4;
    constexpr int FILES = 300;
    // Tells the creating thread when every saver has finished.
    std::atomic<int> savers_left = SAVERS;
    // Counts failed saves and any file whose mode differs from the one expected.
    std::atomic<int> wrong_modes = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < SAVERS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < FILES; ++i) {
                // A name per thread keeps the savers from contending for one target.
                const fs::path file = dir / ("saved-" + std::to_string(t));
                if (!replace_file_atomically(file, "text", PRIVATE_FILE_MODE).has_value() ||
                    file_mode(file) != PRIVATE_FILE_MODE)
                    ++wrong_modes;
                ::unlink(file.c_str());
            }
            --savers_left;
        });
    // Files created meanwhile by other code get the process's umask.
    threads.emplace_back([&] {
        const fs::path file = dir / "other";
        while (savers_left > 0) {
            // O_EXCL with 0666 makes a fresh file whose mode is 0666 minus the umask; with a umask
            // of 022 that is 0644.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) ::close(fd);
            // Any other mode means the umask differed while this file was being created.
            if (file_mode(file) != (0666 & ~mask_before)) ++wrong_modes;
            ::unlink(file.c_str());
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong_modes, 0);
    // The umask must end exactly as it began.
    EXPECT_EQ(current_umask(), mask_before);
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(AtomicFile, SavesKilledHalfWayLeaveNothingBehindTheNextSave) {
    TempDir dir;
    const fs::path file = dir / "history.jsonl";
    // One-megabyte texts make each save long enough that a kill often lands in the middle of
    // writing.
    const std::string old_text(1 << 20, 'o');
    const std::string new_text(1 << 20, 'n');
    ASSERT_TRUE(replace_file_atomically(file, old_text).has_value());
    // A fixed seed gives the same kill delays on every run.
    std::mt19937 random(7);
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        // The child saves until it is killed and never returns to the test.
        if (saver == 0) {
            for (;;) (void)replace_file_atomically(file, new_text);
        }
        // The child is killed after 0.5 to 20 milliseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(500, 20000)(random)));
        ::kill(saver, SIGKILL);
        ::waitpid(saver, nullptr, 0);
    }
    // The leftovers are counted before the next save only for the failure message.
    const auto left = names_starting(dir.path(), ".history.jsonl.tmp-");
    ASSERT_TRUE(replace_file_atomically(file, old_text).has_value());
    EXPECT_TRUE(names_starting(dir.path(), ".history.jsonl.tmp-").empty()) << left.size() << " were left";
    // Despite the kills, the file holds the complete old text from the last save.
    EXPECT_EQ(read_text(file), old_text);
}

TEST(AtomicFile, TemporaryOfALiveSaveAndOtherFilesAreKept) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // An open temporary from create_temporary stands for a save still in progress.
    auto live = create_temporary(dir.path(), "settings.json");
    ASSERT_TRUE(live.has_value());
    const std::string live_name = fs::path(live->path).filename().string();
    // These names only resemble a temporary of settings.json or belong to another file, so every
    // save must keep them.
    for (const char* other : {".settings.json.tmp-", ".settings.json.tmp-a-longer-name", ".vocabulary.json.tmp-abcdef"})
        write_text(dir / other, "not a temporary of settings.json");

    ASSERT_TRUE(replace_file_atomically(file, "{}").has_value());
    EXPECT_TRUE(fs::exists(live->path));
    // Four dot names: the live temporary plus the three look-alikes.
    EXPECT_EQ(names_starting(dir.path(), ".").size(), 4u);

    live->fd.close();  // the save that held it is gone
    ASSERT_TRUE(replace_file_atomically(file, "{}").has_value());
    EXPECT_FALSE(fs::exists(live->path)) << live_name;
    // Once nothing holds it open, the temporary counts as a leftover; only the three look-alikes
    // stay.
    EXPECT_EQ(names_starting(dir.path(), ".").size(), 3u);
}

// Makes a folder refuse new entries, root included, for the life of the object.
class ImmutableFolder {
public:
    // The flags are read first so the destructor can restore exactly them. set_ stays false if
    // either ioctl fails, for example when the file system or user cannot set the flag.
    explicit ImmutableFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (::ioctl(fd_.get(), FS_IOC_GETFLAGS, &flags_) != 0) return;
        int immutable = flags_ | FS_IMMUTABLE_FL;
        set_ = ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &immutable) == 0;
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    // The old flags are restored only when they were changed.
    ~ImmutableFolder() {
        if (set_) ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &flags_);
    }
    bool set() const { return set_; }

private:
    FileDescriptor fd_;
    // The folder's flags as they were before FS_IMMUTABLE_FL was added.
    int flags_ = 0;
    bool set_ = false;
};

TEST(AtomicFile, FolderThatRefusesNewFilesIsWrittenInPlace) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    write_text(file, "old text, longer than the new one");
    ::chmod(file.c_str(), 0640);
    // Declared after dir, so it is destroyed first and the flag is lifted before TempDir removes
    // the folder.
    const ImmutableFolder immutable(dir.path());
    if (!immutable.set()) GTEST_SKIP() << "this file system or user cannot make a folder immutable";

    // No temporary can be created here, so the existing file is written directly. The new text is
    // shorter, so the read also shows the old tail was cut.
    ASSERT_TRUE(replace_file_atomically(file, "new text").has_value());
    EXPECT_EQ(read_text(file), "new text");
    EXPECT_EQ(file_mode(file), 0640u);
    // A file that is not there cannot be made either.
    EXPECT_FALSE(replace_file_atomically(dir / "vocabulary.json", "{}").has_value());
}

}  // namespace
}  // namespace sorvantel
