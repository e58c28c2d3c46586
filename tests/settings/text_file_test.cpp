/*
 * Checks that replace_file_atomically creates each file with PRIVATE_FILE_MODE while several
 * threads save at once. A further thread keeps creating files the plain way and expects the mode
 * the starting umask gives. The mask must be the same at the end, so the mode must never come from
 * changing the process-wide umask.
 */
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/text_file.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// umask can only be read by setting it, so it is set and put back at once, briefly changing the
// mask for every thread.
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
    std::atomic<int> savers_left = SAVERS;
    std::atomic<int> wrong_modes = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < SAVERS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < FILES; ++i) {
                const fs::path file = dir / ("saved-" + std::to_string(t));
                if (!replace_file_atomically(file, "text", PRIVATE_FILE_MODE).has_value() ||
                    mode_of(file) != PRIVATE_FILE_MODE)
                    ++wrong_modes;
                ::unlink(file.c_str());
            }
            --savers_left;
        });
    // Files created meanwhile by other code get the process's umask.
    threads.emplace_back([&] {
        const fs::path file = dir / "other";
        while (savers_left > 0) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) ::close(fd);
            // If a saver changed the process umask while this file was being created, the file
            // would get another mode, for example 0644 or 0600 instead of 0666 & ~mask.
            if (mode_of(file) != (0666 & ~mask_before)) ++wrong_modes;
            ::unlink(file.c_str());
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong_modes, 0);
    // Once all threads are done, the mask must be back to its starting value.
    EXPECT_EQ(current_umask(), mask_before);
}

}  // namespace
}  // namespace sorvantel
