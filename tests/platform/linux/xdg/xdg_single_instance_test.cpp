/*
 * Tests claim_instance, which gives the first start on a display an InstanceClaim and later starts
 * AlreadyRunning. Each test gets a fresh XDG_RUNTIME_DIR and a DISPLAY, and the claim's socket is
 * named after that display. Calling serve on a claim answers later starts by running its callback,
 * and the counts checked right after each later claim show the callback has already run by then.
 */
#include "platform/linux/xdg/single_instance.hpp"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::platform::xdg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each claim opens the lock file anew, and a lock of one open file keeps out
// every other, so two claims within one test stand for two starts.
class SingleInstance : public ::testing::Test {
protected:
    testing::TempDir runtime;
    // Pointing the runtime directory at the test's own empty directory keeps tests from meeting
    // each other's sockets.
    testing::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
    // ":7" shows up as "_7" in the socket name checked below, sorvantel-_7.socket.
    testing::ScopedEnv display_env{"DISPLAY", ":7"};
};

bool is_claim(const std::expected<InstanceCheck, std::string>& check) {
    // True only for a success holding a claim; an error and AlreadyRunning both give false.
    return check && std::holds_alternative<std::unique_ptr<InstanceClaim>>(*check);
}

TEST_F(SingleInstance, ALaterStartAsksTheRunningCopyToShowItsWindow) {
    auto first = claim_instance();
    ASSERT_TRUE(is_claim(first)) << (first ? "" : first.error());
    std::atomic<int> shown = 0;
    ASSERT_TRUE(std::get<0>(*first)->serve([&] { ++shown; }).has_value());

    for (int start = 1; start <= 2; ++start) {
        auto later = claim_instance();
        ASSERT_TRUE(later.has_value()) << later.error();
        EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(*later));
        // Each later start raises the count by one before claim_instance returns: to 1 after the
        // first, to 2 after the second.
        EXPECT_EQ(shown, start);
    }
}

TEST_F(SingleInstance, EachDisplayHasItsOwnCopy) {
    auto first = claim_instance();
    ASSERT_TRUE(is_claim(first));
    // Another DISPLAY names another socket, so this claim succeeds while the first is still held.
    testing::ScopedEnv other_display("DISPLAY", "localhost:10.0");
    EXPECT_TRUE(is_claim(claim_instance()));
}

TEST_F(SingleInstance, ASocketLeftByAnEndedCopyIsTakenOver) {
    {
        auto ended = claim_instance();
        ASSERT_TRUE(is_claim(ended));
    }
    ASSERT_TRUE(fs::exists(runtime / "sorvantel-_7.socket"));
    // No server answers on the leftover socket, so the new start takes it over instead of
    // reporting AlreadyRunning.
    auto next = claim_instance();
    ASSERT_TRUE(is_claim(next)) << (next ? "" : next.error());
    std::atomic<int> shown = 0;
    ASSERT_TRUE(std::get<0>(*next)->serve([&] { ++shown; }).has_value());
    EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(claim_instance().value()));
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstance, WithoutADisplayNothingIsClaimed) {
    // With DISPLAY unset, every call claims and nothing is written to the runtime directory, so
    // any number of copies may run.
    testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    auto first = claim_instance();
    auto second = claim_instance();
    EXPECT_TRUE(is_claim(first));
    EXPECT_TRUE(is_claim(second));
    EXPECT_TRUE(fs::is_empty(runtime.path()));
}

}  // namespace
}  // namespace sorvantel::platform::xdg
