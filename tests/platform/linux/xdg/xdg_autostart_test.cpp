/*
 * Checks the XDG autostart entry: enabling writes a desktop entry under the autostart folder of
 * the config home, and the tests read it back the way the Desktop Entry format does, launch it
 * through GLib, overwrite it, hide it, remove it and refuse paths it cannot hold exactly. The
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder for each test, so every test starts
 * with no entry.
 */
#include "platform/linux/xdg/autostart.hpp"

#include <chrono>
#include <filesystem>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "doubles/fake_platform.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "system/open_at_login.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

class XdgAutostart : public ::testing::Test {
protected:
    // The one entry every test expects: the autostart folder under the temporary config home.
    fs::path entry() const { return config_.path() / "autostart" / "sorvantel.desktop"; }

    testing::TempDir config_;
    testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path().string()};
    // Built after config_home_, since members are initialized in declaration order, so the
    // autostart already sees the temporary XDG_CONFIG_HOME when it is made.
    std::unique_ptr<platform::Autostart> autostart_ = platform::xdg::make_autostart();
};

// The Exec line as the Desktop Entry format defines its reading: the string
// value unescaped, split into arguments by the quoting rules, then "%%" read
// as "%" (a lone "%" starts a field code).
std::vector<std::string> exec_arguments(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> out;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        // A missing Exec key or a value the quoting rules reject leaves the result empty, which
        // the round-trip comparison then reports as a mismatch.
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** arg = argv; *arg; ++arg) {
                std::string value;
                for (const char* c = *arg; *c; ++c) {
                    if (*c != '%') {
                        value += *c;
                    } else if (c[1] == '%') {
                        value += '%';
                        ++c;
                    } else {
                        // The character after a lone "%" stays in the output, so "%f" reads as
                        // "<field code>f" and any unescaped field code fails the comparison.
                        value += "<field code>";
                    }
                }
                out.push_back(value);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return out;
}

TEST_F(XdgAutostart, RoundTripForAPathWithSpacesQuotesDollarsAndPercentSigns) {
    // Holds quotes, "$", backticks, a backslash, the field codes %f and %u, and "%%"; the round
    // trip passes only if all of it comes back as this single argument.
    const std::string path = "/opt/my \"odd\" $HOME `x` 'q' \\ %f %% 100%/sorvantel $1 %u";
    testing::FakeShell shell;
    shell.executable = path;
    ASSERT_TRUE(set_open_at_login(true, *autostart_, shell));
    EXPECT_TRUE(open_at_login_enabled(*autostart_));
    EXPECT_EQ(exec_arguments(entry()), std::vector<std::string>{path}) << read_text(entry());

    EXPECT_TRUE(set_open_at_login(false, *autostart_, shell));
    EXPECT_FALSE(open_at_login_enabled(*autostart_));
    EXPECT_FALSE(fs::exists(entry()));
}

// GLib refuses to load an entry whose program path holds a "%" (it looks the
// program up before reading "%%"), so this one has every other special character.
TEST_F(XdgAutostart, DesktopSessionStartsTheEntry) {
    testing::TempDir programs;
    // The script writes its argument count and $0 to the marker file; "0 <path>" shows the
    // launcher ran the exact path with no arguments added.
    const fs::path program = programs / "my \"odd\" $HOME `x` 'q' \\ folder" / "run me $1.sh";
    const fs::path marker = programs / "started";
    write_text(program, "#!/bin/sh\necho \"$# $0\" > \"$SORVANTEL_TEST_MARKER\"\n");
    ::chmod(program.c_str(), 0755);
    testing::ScopedEnv marker_env("SORVANTEL_TEST_MARKER", marker.string());
    ASSERT_TRUE(autostart_->register_program(program.string()).has_value());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr) << read_text(entry());
    GError* error = nullptr;
    bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    (void)testing::eventually([&] { return !read_text(marker).empty(); }, 5s, 10ms);
    EXPECT_EQ(read_text(marker), "0 " + program.string() + "\n") << read_text(entry());
}

TEST_F(XdgAutostart, EnablingTwiceOverwritesTheEntry) {
    ASSERT_TRUE(autostart_->register_program("/opt/old/sorvantel").has_value());
    ASSERT_TRUE(autostart_->register_program("/opt/new/sorvantel").has_value());
    auto text = read_text(entry());
    // The new path must appear as the quoted Exec value on a line of its own.
    EXPECT_NE(text.find("Exec=\"/opt/new/sorvantel\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("/opt/old"), std::string::npos);
}

TEST_F(XdgAutostart, HiddenEntryCountsAsOff) {
    // Hidden counts even with spaces around "=", but only in the Desktop Entry group; the same key
    // in an action group leaves the entry on.
    write_text(entry(), "[Desktop Entry]\nType=Application\nExec=/opt/sorvantel\nHidden = true\n");
    EXPECT_FALSE(autostart_->is_registered());
    write_text(entry(), "[Desktop Entry]\nExec=/opt/sorvantel\n[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(autostart_->is_registered());
}

TEST_F(XdgAutostart, RemovingAMissingEntryIsAnErrorButCountsAsOff) {
    // Removal with no entry present fails, yet turning open at login off still reports success.
    EXPECT_FALSE(autostart_->unregister_program().has_value());
    testing::FakeShell shell;
    EXPECT_TRUE(set_open_at_login(false, *autostart_, shell));
}

struct RefusedCase {
    std::string name;
    std::string path;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class XdgAutostartRefuses : public XdgAutostart, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(XdgAutostartRefuses, PathsThatCannotBeWrittenExactly) {
    auto registered = autostart_->register_program(GetParam().path);
    EXPECT_FALSE(registered.has_value());
    EXPECT_FALSE(fs::exists(entry()));
}

// Each path must be refused and leave no entry behind; a line feed, for one, would otherwise add a
// second Exec line to the file.
INSTANTIATE_TEST_SUITE_P(Cases, XdgAutostartRefuses,
                         ::testing::Values(RefusedCase{"line_feed", "/opt/a\nExec=/bin/evil"},
                                           RefusedCase{"carriage_return", "/opt/a\rb"},
                                           RefusedCase{"tab", "/opt/a\tb"},
                                           RefusedCase{"relative", "sorvantel"},
                                           RefusedCase{"empty", ""}),
                         [](const auto& info) { return info.param.name; });

TEST(XdgAutostartFolder, RelativeConfigHomeFallsBackToHome) {
    testing::TempDir home;
    // A relative XDG_CONFIG_HOME is ignored, so the entry must land under HOME's .config folder
    // instead.
    testing::ScopedEnv config_home("XDG_CONFIG_HOME", "relative/config");
    testing::ScopedEnv home_env("HOME", home.path().string());
    auto autostart = platform::xdg::make_autostart();
    ASSERT_TRUE(autostart->register_program("/opt/sorvantel/sorvantel").has_value());
    EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "sorvantel.desktop"));
    EXPECT_TRUE(autostart->is_registered());
}

}  // namespace
}  // namespace sorvantel
