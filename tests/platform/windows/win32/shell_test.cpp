/*
 * Tests the Win32 shell: open_url must hand a link full of command-interpreter metacharacters to
 * its scheme handler unchanged and without running any of it, executable_path must name the test
 * binary, and os_version must be one line holding the real version number. TestScheme registers a
 * throwaway link scheme whose handler, url_handler.exe, writes the command line it received to the
 * file named by SORVANTEL_URL_RECORD. The test then compares that file with the link.
 */
#include "platform/windows/win32/shell.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include "base/windows/wide_text.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

// Declared by hand from ntdll; it reports the real version, while the documented version calls can
// report a lower one to a program without a compatibility manifest.
extern "C" NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW info);

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Used both as the registry key under HKEY_CLASSES_ROOT and as the link prefix in the test below;
// the two must match for the shell to find the handler.
constexpr std::wstring_view SCHEME = L"sorvantel-test";

// A link scheme of the test's own, handled by url_handler.exe, for as long as
// the object lives. Wine's shell reads the classes of the machine, not the
// user's.
class TestScheme {
public:
    // An empty "URL Protocol" value marks the key as a link scheme, the default value describes
    // it, and shell\open\command holds the command, where %1 becomes the link. The handler's path
    // is quoted so a space in the build directory keeps it one token.
    TestScheme() {
        const std::wstring key(SCHEME);
        const std::wstring command = L"\"" + fs::path(URL_HANDLER).wstring() + L"\" %1";
        set(key, L"URL Protocol", L"");
        set(key, nullptr, L"URL:Sorvantel test");
        set(key + L"\\shell\\open\\command", nullptr, command);
    }
    // Copies are forbidden because each copy's destructor would delete the one shared key.
    TestScheme(const TestScheme&) = delete;
    TestScheme& operator=(const TestScheme&) = delete;
    // RegDeleteTreeW removes the key together with its shell\open\command subkeys; its result is
    // not checked.
    ~TestScheme() { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, std::wstring(SCHEME).c_str()); }

private:
    // A null name sets the key's default value. The byte count includes the terminating null that
    // REG_SZ data carries, so "abc" is stored as 8 bytes.
    static void set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
};

// Reinterprets the raw file bytes as UTF-16, because the handler writes wide characters with no
// byte-order mark; an odd trailing byte is dropped by the division, so 11 bytes give 5 characters.
std::wstring read_wide(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

TEST(Win32Shell, OpenUrlHandsTheLinkToItsHandlerWithoutAnInterpreter) {
    TestScheme scheme;
    testing::TempDir dir;
    const auto record = dir / "link";
    // The handler reads this variable to learn where to write, so it has to be set before open_url
    // starts the handler.
    testing::ScopedEnv record_env("SORVANTEL_URL_RECORD", record.string());
    // Each of these would end or change a command of the interpreter.
    const std::string link =
        "sorvantel-test:to?subject=a%20b&body=x&echo pwned>pwned.txt|type nul^&%PATH%!PATH!(x)<y";
    // If any part of the link ran as a command, "echo pwned>pwned.txt" would create this file in
    // the current directory.
    const auto pwned = fs::current_path() / "pwned.txt";

    platform::win32::make_shell()->open_url(link);
    // Polls every 20 ms for up to 60 s. The handler writes to a ".partial" file and renames it, so
    // the record appears only once it is complete.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); }, 60s, 20ms));
    EXPECT_EQ(windows::to_utf8(read_wide(record)), link);
    EXPECT_FALSE(fs::exists(pwned));
}

TEST(Win32Shell, ExecutablePathIsThisProgram) {
    auto path = platform::win32::make_shell()->executable_path();
    ASSERT_TRUE(path.has_value());
    auto wide = windows::to_wide(*path);
    ASSERT_TRUE(wide.has_value());
    // fs::equivalent compares the files themselves, so differences in slashes or letter case
    // between the two spellings do not matter.
    const fs::path this_program(SORVANTEL_BUILD_DIR "/tests/platform/windows/win32/win32_shell_test.exe");
    EXPECT_TRUE(fs::equivalent(*wide, this_program)) << *path;
}

TEST(Win32Shell, OsVersionNamesTheWindowsVersion) {
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // Zero is STATUS_SUCCESS.
    ASSERT_EQ(RtlGetVersion(&info), 0);
    auto version = platform::win32::make_shell()->os_version();
    ASSERT_TRUE(version.has_value());
    // Built as major.minor.build, for example "10.0.19045"; the shell's text may add a name around
    // it but must contain this.
    const auto number = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                        std::to_string(info.dwBuildNumber);
    EXPECT_NE(version->find(number), std::string::npos) << *version;
    EXPECT_EQ(version->find('\n'), std::string::npos) << *version;
}

}  // namespace
}  // namespace sorvantel
