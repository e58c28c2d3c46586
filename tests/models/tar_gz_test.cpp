/*
 * Drives unpack_tar_gz with archives built in memory by make_tar_gz and served through
 * MemoryStream into a fresh TempDir, then checks what it leaves on disk. The tests cover a normal
 * unpack with times and modes, names with non-ASCII bytes, errors from the stream itself, and zero
 * padding after the gzip data. Two tables follow: damaged or non-gzip streams with their exact
 * messages, and entries that reach outside the destination or outside the named top folder. Those
 * entries must be refused with nothing written. The third argument names the top folder entries
 * must lie in; entries under any other folder are refused.
 */
#include "models/tar_gz.hpp"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.hpp"
#include "memory_stream.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::make_tar_gz;
using testing::modification_time;
using testing::MemoryStream;
using testing::read_text;
using testing::TarEntry;
using testing::TempDir;

// Gives every path below `folder`, relative and with forward slashes, sorted so the comparison
// does not depend on the order of the directory walk.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UnpackTarGz, WritesFilesAndFoldersWithArchiveTimesAndNoArchivePermissions) {
    TempDir dest;
    MemoryStream archive(make_tar_gz({
        {TarEntry::Folder, "./", "", 0700},
        {TarEntry::Folder, "model", "", 0700},
        {TarEntry::File, "model/encoder.onnx", "weights", 04777, 1'234'567'890},
        {TarEntry::File, "model/sub/vocab.txt", "a\nb\n", 0000},
    }), 7);  // small reads: entries and blocks straddle them
    ASSERT_EQ(unpack_tar_gz(archive, dest.path(), "model"), (std::expected<void, std::string>{}));

    // The "./" entry adds nothing of its own, and the archive has no folder entry for "model/sub",
    // so that folder is made for vocab.txt.
    EXPECT_EQ(listing(dest.path()), (std::vector<std::string>{"model", "model/encoder.onnx", "model/sub", "model/sub/vocab.txt"}));
    EXPECT_EQ(read_text(dest / "model/encoder.onnx"), "weights");
    EXPECT_EQ(read_text(dest / "model/sub/vocab.txt"), "a\nb\n");

    // The archive's modification time for the entry, 1,234,567,890, must survive the unpack.
    EXPECT_EQ(modification_time(dest / "model/encoder.onnx"), 1'234'567'890);
#ifdef _WIN32
    // Windows files have only a read-only flag, which mode 0000 must not set.
    EXPECT_NE(fs::status(dest / "model/sub/vocab.txt").permissions() & fs::perms::owner_write, fs::perms::none);
#else
    struct stat info {};
    ASSERT_EQ(::stat((dest / "model/encoder.onnx").c_str(), &info), 0);
    // Mode 04777 from the archive would set set-user-ID, owner execute and world write; none of
    // these may reach the file.
    EXPECT_EQ(info.st_mode & (S_ISUID | S_IXUSR | S_IWOTH), 0u) << std::oct << info.st_mode;
    ASSERT_EQ(::stat((dest / "model/sub/vocab.txt").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u) << "the archive's mode 0000 must not be applied";
    // The owner bits must be exactly read and write, whatever mode the archive carries.
    EXPECT_EQ(info.st_mode & S_IRWXU, static_cast<unsigned>(S_IRUSR | S_IWUSR));
#endif
}

// Names outside any code page arrive as the archive spells them in UTF-8.
TEST(UnpackTarGz, KeepsNamesOutsideAnyCodePage) {
    TempDir dest;
    // The top folder's name also holds bytes above 0x7F and is passed as the allowed folder with
    // the same bytes.
    const std::string name = "mod\xC3\xA8le/\xE9\x8C\xB2\xE9\x9F\xB3.txt";
    MemoryStream archive(make_tar_gz({{TarEntry::File, name, "x"}}));
    const auto result = unpack_tar_gz(archive, dest.path(), "mod\xC3\xA8le");
    ASSERT_TRUE(result.has_value()) << result.error();
    // Building the path from a u8string makes the library read the bytes as UTF-8 rather than in
    // the narrow native encoding, so the lookup uses the name as the archive spelled it.
    EXPECT_EQ(read_text(dest / fs::path(std::u8string(name.begin(), name.end()))), "x");
}

TEST(UnpackTarGz, ReportsTheStreamsOwnError) {
    TempDir dest;
    const auto whole = make_tar_gz({{TarEntry::File, "model/a.bin", std::string(100'000, 'x')}});
    // This is half of an archive with 100,000 bytes of content, read in 4096-byte pieces, after
    // which the stream fails; the stream's message must win over a truncation message.
    MemoryStream archive(whole.substr(0, whole.size() / 2), 4096, "connection broken: reset by peer");
    auto result = unpack_tar_gz(archive, dest.path(), "model");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "connection broken: reset by peer");
}

// Zero bytes after the last gzip member are padding (as gzip(1) takes them),
// whether a few or more than one read's worth.
TEST(UnpackTarGz, AcceptsZeroPaddingAfterTheLastMember) {
    // 200,000 zero bytes outlast one read at MemoryStream's default of 16384 bytes, so the padding
    // spans many reads.
    for (std::size_t padding : {1u, 512u, 200'000u}) {
        SCOPED_TRACE(padding);
        TempDir dest;
        MemoryStream archive(make_tar_gz({{TarEntry::File, "model/a.bin", "weights"}}) + std::string(padding, '\0'));
        ASSERT_EQ(unpack_tar_gz(archive, dest.path(), "model"), (std::expected<void, std::string>{}));
        EXPECT_EQ(read_text(dest / "model/a.bin"), "weights");
    }
}

struct BadStreamCase {
    std::string name;
    std::function<std::string()> data;
    std::string error;
    friend void PrintTo(const BadStreamCase& c, std::ostream* os) { *os << c.name; }
};

class UnpackBadStream : public ::testing::TestWithParam<BadStreamCase> {};

TEST_P(UnpackBadStream, IsAnError) {
    TempDir dest;
    MemoryStream archive(GetParam().data());
    auto result = unpack_tar_gz(archive, dest.path(), "model");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().error);
}

std::string big_archive() {
    std::string random(300'000, '\0');
    unsigned state = 1;
    // Fills the buffer with deterministic pseudo-random bytes from seed 1, taking the high bits of
    // each step. Such bytes barely compress, so the archive stays large enough for cuts and damage
    // at fixed fractions to land inside the compressed data.
    for (auto& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    return make_tar_gz({{TarEntry::File, "model/a.bin", random}, {TarEntry::File, "model/b.bin", "b"}});
}

// The messages are compared exactly. Dropping the last 8 bytes removes the gzip trailer of CRC-32
// and length, which still counts as truncated. "garbage" after the data is read as a new member
// and fails its header check, while zeros followed by any other byte are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackBadStream,
    ::testing::Values(
        BadStreamCase{"NotGzip", [] { return std::string("<html>not an archive</html>\n"); },
                      "invalid gzip data: incorrect header check"},
        BadStreamCase{"Empty", [] { return std::string(); }, "empty download: no gzip data"},
        BadStreamCase{"PlainTarWithoutGzip",
                      [] {
                          // 1024 zero bytes with a name at the start take the shape of a bare tar
                          // header, so the gzip header check rejects them.
                          std::string tar(1024, '\0');
                          tar.replace(0, 6, "model/");
                          return tar;
                      },
                      "invalid gzip data: incorrect header check"},
        BadStreamCase{"CutOffInTheMiddle", [] { auto a = big_archive(); return a.substr(0, a.size() / 2); },
                      "truncated gzip input"},
        BadStreamCase{"CutOffBeforeTheChecksum", [] { auto a = big_archive(); return a.substr(0, a.size() - 8); },
                      "truncated gzip input"},
        BadStreamCase{"DamagedData",
                      [] {
                          auto a = big_archive();
                          // Inverts 64 bytes a third of the way in; the case expects the gzip
                          // CRC-32 to catch this, reported as a data check.
                          for (std::size_t i = a.size() / 3; i < a.size() / 3 + 64; ++i) a[i] = static_cast<char>(~a[i]);
                          return a;
                      },
                      "invalid gzip data: incorrect data check"},
        BadStreamCase{"WrongLength",
                      [] {
                          auto a = big_archive();
                          // The gzip trailer ends with the uncompressed length, least significant
                          // byte first. Flipping the lowest bit of the last byte therefore changes
                          // the length's top byte, and only the length check fails.
                          a[a.size() - 1] = static_cast<char>(a[a.size() - 1] ^ 1);
                          return a;
                      },
                      "invalid gzip data: incorrect length check"},
        BadStreamCase{"GarbageAfterTheLastMember", [] { return big_archive() + "garbage"; },
                      "invalid gzip data: incorrect header check"},
        BadStreamCase{"GarbageAfterZeroPadding", [] { return big_archive() + std::string(70'000, '\0') + "x"; },
                      "invalid gzip data: data after the zero padding of the last member"}),
    [](const auto& info) { return info.param.name; });

struct HostileCase {
    std::string name;
    // The archive's entries, given the folder that must stay untouched.
    std::function<std::vector<TarEntry>(const fs::path& outside)> entries;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class UnpackHostile : public ::testing::TestWithParam<HostileCase> {};

// The destination is root/models/staging; root/outside must stay empty.
TEST_P(UnpackHostile, IsRefusedAndWritesNothingOutside) {
    TempDir root;
    // Two levels deep, so "../../" from the destination lands in root, beside outside.
    const auto dest = root / "models" / "staging";
    const auto outside = root / "outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    MemoryStream archive(make_tar_gz(GetParam().entries(outside)));
    auto result = unpack_tar_gz(archive, dest, "model");
    ASSERT_FALSE(result.has_value());
    // Only the prefix is fixed; the rest of the message may differ from case to case.
    EXPECT_TRUE(result.error().starts_with("refused archive entry")) << result.error();
    EXPECT_TRUE(fs::is_empty(outside));
    // The whole tree is listed, so a refused unpack must also leave staging empty, including
    // anything from earlier entries.
    EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"models", "models/staging", "outside"}));
}

// The name comes from the server: on a terminal its control characters
// would clear the screen or recolour what follows.
TEST(UnpackTarGz, ShowsARefusedNameWithItsControlCharactersEscaped) {
    TempDir dest;
    // Control bytes show as \x and two upper-case hex digits while printable characters stay as
    // they are; byte 0x1B becomes the four characters \x1B.
    MemoryStream archive(make_tar_gz({{TarEntry::File, "../\x1B[2Jevil\x07", "x"}}));
    auto result = unpack_tar_gz(archive, dest.path(), "model");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "refused archive entry outside its folder: ../\\x1B[2Jevil\\x07");
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases = {
        HostileCase{"DotDotToOutside",
                    [](const fs::path&) {
                        return std::vector<TarEntry>{{TarEntry::File, "../../outside/evil", "x"}};
                    }},
        HostileCase{"DotDotInsideAPath",
                    [](const fs::path&) {
                        // The name starts inside the allowed folder, but its ".." steps still
                        // climb out of the destination.
                        return std::vector<TarEntry>{{TarEntry::File, "model/../../evil", "x"}};
                    }},
        HostileCase{"AbsolutePath",
                    [](const fs::path& outside) {
                        // An absolute name pointing straight into outside.
                        return std::vector<TarEntry>{{TarEntry::File, (outside / "evil").string(), "x"}};
                    }},
        HostileCase{"SymlinkThenWriteThroughIt",
                    [](const fs::path& outside) {
                        // A link entry to outside, then a file written through it.
                        return std::vector<TarEntry>{{TarEntry::Symlink, "link", outside.string()},
                                                     {TarEntry::File, "link/evil", "x"}};
                    }},
        HostileCase{"RelativeSymlink",
                    [](const fs::path&) {
                        // The link takes the allowed folder's own name and points two levels up,
                        // into outside.
                        return std::vector<TarEntry>{{TarEntry::Symlink, "model", "../../outside"}};
                    }},
        HostileCase{"HardLink",
                    [](const fs::path& outside) {
                        return std::vector<TarEntry>{{TarEntry::Hardlink, "model", (outside / "x").string()}};
                    }},
        HostileCase{"AnotherFolder",
                    [](const fs::path&) {
                        // Inside the destination, but under a top folder other than the one named.
                        return std::vector<TarEntry>{{TarEntry::File, "other-model/encoder.onnx", "x"}};
                    }},
        HostileCase{"Fifo",
                    [](const fs::path&) { return std::vector<TarEntry>{{TarEntry::Fifo, "model/pipe", ""}}; }}
    };
#ifdef _WIN32
    cases.insert(cases.end(), {
        // Windows reads a backslash as a separator, a drive letter as a root
        // and drops trailing dots and spaces from a name.
        HostileCase{"BackslashDotDot",
                    [](const fs::path&) {
                        return std::vector<TarEntry>{{TarEntry::File, "model\\..\\..\\evil", "x"}};
                    }},
        HostileCase{"DriveRelativePath",
                    [](const fs::path& outside) {
                        // root_name() gives only the drive part of outside, so the name is
                        // drive-relative, with no separator after the drive.
                        return std::vector<TarEntry>{{TarEntry::File, outside.root_name().string() + "evil", "x"}};
                    }},
        HostileCase{"DotDotWithTrailingSpace",
                    [](const fs::path&) {
                        return std::vector<TarEntry>{{TarEntry::File, "model/.. /.. /outside/evil", "x"}};
                    }},
        HostileCase{"DotDotWithTrailingDot",
                    [](const fs::path&) {
                        return std::vector<TarEntry>{{TarEntry::File, "model/.../.../outside/evil", "x"}};
                    }}
    });
#endif
    return cases;
}

// ValuesIn copies the list once, when the suite is registered, so the extra cases run only on
// Windows builds.
INSTANTIATE_TEST_SUITE_P(Cases, UnpackHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
