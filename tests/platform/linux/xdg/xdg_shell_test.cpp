/*
 * Tests the Linux XDG shell that make_shell returns and the os-release parser. open_url must hand
 * a link to the first xdg-open found on PATH as a single argument that no shell has interpreted.
 * executable_path must be the resolved path of the running binary. os_version must contain the
 * kernel's name and release. os_release_value must read a single key from os-release text.
 */
#include "platform/linux/xdg/shell.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

TEST(XdgShell, OpenUrlHandsTheLinkOverAsOneArgumentWithoutAShell) {
    testing::TempDir bin;
    const auto record = bin / "args";
    // The fake xdg-open writes its argument count and first argument to a partial file and then
    // renames it, so the record appears only once it is complete and the poll below never reads
    // half a file.
    testing::write_text(bin / "xdg-open",
                        "#!/bin/sh\n{ echo \"$#\"; printf '%s' \"$1\"; } > \"" + (bin / "partial").string() +
                            "\"\nmv \"" + (bin / "partial").string() + "\" \"" + record.string() + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // Only this directory and the system bin directories are searched, so the fake opener is found
    // before any other.
    testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

    // The command substitution, backticks, quotes, & and ~ would run commands or split the link if
    // it went through a shell. The record "1\n" followed by the link shows that one untouched
    // argument arrived, and the absence of a pwned file shows nothing ran.
    const std::string link = "mailto:a@b.c?subject=x%20y&body=$(touch pwned); `id` \"q\" 'a' & rm -rf ~";
    platform::xdg::make_shell()->open_url(link);
    (void)testing::eventually([&] { return std::filesystem::exists(record); }, 5s, 10ms);
    EXPECT_EQ(testing::read_text(record), "1\n" + link);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(XdgShell, ExecutablePathIsThisProgram) {
    // canonical follows the /proc/self/exe link, so the shell must return the resolved file path
    // and not the link itself.
    EXPECT_EQ(platform::xdg::make_shell()->executable_path(), std::filesystem::canonical("/proc/self/exe").string());
}

TEST(XdgShell, OsVersionNamesTheKernel) {
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    auto version = platform::xdg::make_shell()->os_version();
    ASSERT_TRUE(version.has_value());
    // Only containment is checked: the sysname, a space and the release must appear somewhere in
    // the returned text.
    EXPECT_NE(version->find(std::string(system.sysname) + " " + system.release), std::string::npos) << *version;
}

struct OsReleaseCase {
    std::string name;
    std::string text;
    std::optional<std::string> value;
    // Printing only the name makes a failure show which case broke.
    friend void PrintTo(const OsReleaseCase& c, std::ostream* os) { *os << c.name; }
};

class OsRelease : public ::testing::TestWithParam<OsReleaseCase> {};

TEST_P(OsRelease, PrettyName) { EXPECT_EQ(platform::xdg::os_release_value(GetParam().text, "PRETTY_NAME"), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OsRelease,
    ::testing::Values(OsReleaseCase{"double_quoted", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                                    "Debian GNU/Linux 12 (bookworm)"},
                      OsReleaseCase{"single_quoted", "PRETTY_NAME='Arch $Linux'", "Arch $Linux"},
                      OsReleaseCase{"bare", "PRETTY_NAME=Alpine", "Alpine"},
                      OsReleaseCase{"escapes", "PRETTY_NAME=\"A \\\"B\\\" \\$C \\\\ \\n\"", "A \"B\" $C \\ \\n"},
                      OsReleaseCase{"longer_key_is_another_key", "PRETTY_NAME_X=no\n", std::nullopt},
                      OsReleaseCase{"absent", "NAME=Debian\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
