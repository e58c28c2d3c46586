/*
 * Tests set_open_at_login and open_at_login_enabled against fake autostart and shell objects.
 * Enabling registers the executable path the shell reports, and an unknown, empty or non-UTF-8
 * path is refused before any registration. Errors the fakes are told to give turn into false.
 */
#include "system/open_at_login.hpp"

#include <gtest/gtest.h>

#include "doubles/fake_platform.hpp"

namespace sorvantel {
namespace {

class OpenAtLogin : public ::testing::Test {
protected:
    // Each test starts with a known executable path and an empty autostart.
    OpenAtLogin() { shell.executable = "/opt/sorvantel/sorvantel"; }
    testing::FakeShell shell;
    testing::FakeAutostart autostart;
};

// Enabling when already enabled still calls register again instead of skipping it.
TEST_F(OpenAtLogin, EnableRegistersTheRunningExecutableEveryTime) {
    EXPECT_FALSE(open_at_login_enabled(autostart));
    EXPECT_TRUE(set_open_at_login(true, autostart, shell));
    EXPECT_TRUE(set_open_at_login(true, autostart, shell));
    EXPECT_EQ(autostart.registered, "/opt/sorvantel/sorvantel");
    EXPECT_EQ(autostart.register_calls, 2);
    EXPECT_TRUE(open_at_login_enabled(autostart));
}

struct UnnamedCase {
    std::string name;
    std::optional<std::string> executable;
    friend void PrintTo(const UnnamedCase& c, std::ostream* os) { *os << c.name; }
};

class OpenAtLoginUnnamed : public OpenAtLogin, public ::testing::WithParamInterface<UnnamedCase> {};

TEST_P(OpenAtLoginUnnamed, EnableFailsWithoutRegisteringAnything) {
    shell.executable = GetParam().executable;
    EXPECT_FALSE(set_open_at_login(true, autostart, shell));
    EXPECT_EQ(autostart.register_calls, 0);
    EXPECT_FALSE(open_at_login_enabled(autostart));
}

// Each case gives a path that must be refused: absent, empty, or with a byte that cannot occur in
// UTF-8.
INSTANTIATE_TEST_SUITE_P(Cases, OpenAtLoginUnnamed,
                         ::testing::Values(UnnamedCase{"unknown_path", std::nullopt},
                                           UnnamedCase{"empty_path", ""},
                                           UnnamedCase{"not_utf8", "/opt/so\xFFrvantel"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OpenAtLogin, EnableReportsAFailedRegistration) {
    autostart.register_error = "cannot write the autostart entry";
    EXPECT_FALSE(set_open_at_login(true, autostart, shell));
}

TEST_F(OpenAtLogin, DisableRemovesTheEntry) {
    ASSERT_TRUE(set_open_at_login(true, autostart, shell));
    EXPECT_TRUE(set_open_at_login(false, autostart, shell));
    EXPECT_FALSE(open_at_login_enabled(autostart));
}

// Disabling with nothing registered succeeds rather than reporting an error.
TEST_F(OpenAtLogin, DisableWithNoEntryCountsAsDone) { EXPECT_TRUE(set_open_at_login(false, autostart, shell)); }

// The entry is set directly, so the failing unregister is the only thing under test.
TEST_F(OpenAtLogin, DisableThatLeavesTheEntryFails) {
    autostart.registered = "/opt/sorvantel/sorvantel";
    autostart.unregister_error = "permission denied";
    EXPECT_FALSE(set_open_at_login(false, autostart, shell));
}

}  // namespace
}  // namespace sorvantel
