/*
 * Tests claim_instance: the first call in a session returns an InstanceClaim, and each later call
 * returns AlreadyRunning after the running copy's show callback has fired. serve must be called on
 * the claim before it answers later starts. Later starts inside one process stand in for separate
 * starts, and run_later_start launches a helper process to cover a real second process. Releasing
 * the claim frees it for the next start.
 */
#include "platform/windows/win32/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

namespace sorvantel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// False for an error as well as for AlreadyRunning, so an assertion on it fails in both cases and
// error_of supplies the message.
bool is_claim(const std::expected<InstanceCheck, std::string>& check) {
    return check && std::holds_alternative<std::unique_ptr<InstanceClaim>>(*check);
}

bool is_already_running(const std::expected<InstanceCheck, std::string>& check) {
    return check && std::holds_alternative<AlreadyRunning>(*check);
}

// Gives an empty string on success, so it can be streamed after any assertion without first
// checking which case holds.
std::string error_of(const std::expected<InstanceCheck, std::string>& check) { return check ? "" : check.error(); }

// The helper program as a later start in a process of its own: its exit code.
DWORD run_later_start() {
    // Quoted so a space in the helper's path stays one token; CreateProcessW may write into the
    // command-line buffer, hence the mutable data().
    std::wstring line = L"\"" + std::filesystem::path(LATER_START).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError() | 0x10000;
    CloseHandle(process.hThread);
    // STILL_ACTIVE is kept if the 60 s wait runs out, so a hung helper fails both comparisons
    // instead of passing.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

// A second claim within one process finds the named mutex taken as a second
// process does, so two claims here stand for two starts.
TEST(SingleInstance, LaterStartsAskTheRunningCopyToShowItsWindow) {
    auto first = claim_instance();
    ASSERT_TRUE(is_claim(first)) << error_of(first);
    std::atomic<int> shown = 0;
    // The callback counts requests to show the window; the count is atomic because the request may
    // arrive on a thread other than the test's.
    ASSERT_TRUE(std::get<0>(*first)->serve([&] { ++shown; }).has_value());

    // claim_instance returns only after the running copy has counted the request, so right after
    // the nth later start the count already equals n.
    for (int start = 1; start <= 2; ++start) {
        const auto later = claim_instance();
        EXPECT_TRUE(is_already_running(later)) << error_of(later);
        EXPECT_EQ(shown, start);
    }
    // The helper exits 0 when it found this process's claim taken, and its request raises the
    // count to 3, which shows requests cross processes.
    EXPECT_EQ(run_later_start(), 0u) << "another process";
    EXPECT_EQ(shown, 3);
    // Resetting the claim ends it; the helper then takes the claim itself and exits 3.
    std::get<0>(*first).reset();
    EXPECT_EQ(run_later_start(), 3u) << "the ended copy's claim is free";
}

TEST(SingleInstance, ALaterStartWaitsForACopyThatIsStillStarting) {
    auto first = claim_instance();
    ASSERT_TRUE(is_claim(first)) << error_of(first);
    std::atomic<int> shown = 0;
    // This later start begins before serve is called; the jthread joins when the test body ends,
    // after serve.
    std::jthread later([&] {
        const auto check = claim_instance();
        EXPECT_TRUE(is_already_running(check)) << error_of(check);
        // The count is already 1 when claim_instance returns, so the later start waited about 500
        // ms for serve rather than failing or returning early.
        EXPECT_EQ(shown, 1);
    });
    // The running copy answers only once its window exists.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(std::get<0>(*first)->serve([&] { ++shown; }).has_value());
}

TEST(SingleInstance, AnEndedCopyLeavesTheClaimToTheNextStart) {
    {
        auto ended = claim_instance();
        ASSERT_TRUE(is_claim(ended)) << error_of(ended);
        ASSERT_TRUE(std::get<0>(*ended)->serve([] {}).has_value());
    }
    auto next = claim_instance();
    ASSERT_TRUE(is_claim(next)) << error_of(next);
    std::atomic<int> shown = 0;
    ASSERT_TRUE(std::get<0>(*next)->serve([&] { ++shown; }).has_value());
    // The result of this later start is discarded; only the count afterwards matters.
    EXPECT_TRUE(is_already_running(claim_instance()));
    // A count of 1 on the new claim's callback shows that the request went to the live copy and
    // not to the one that ended.
    EXPECT_EQ(shown, 1) << "the ended copy answered";
}

}  // namespace
}  // namespace sorvantel::platform::win32
