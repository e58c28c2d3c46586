/*
 * Tests CaptureHold, which holds an input stream kept by a recorder thread until another thread
 * calls release with a time limit. release reports whether the stream was gone within that limit,
 * and the hold logs "mic: closed" when the stream goes. The death tests run a whole process on
 * FakeAudioHost with release_at_process_end registered. They check that end_process closes the
 * stream before exit, or stops waiting after the limit if a driver hangs.
 */
#include "recorder/capture_hold.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "base/detached_thread.hpp"
#include "base/end_process.hpp"
#include "diagnostics/log.hpp"
#include "recorder/fake_audio_host.hpp"
#include "recorder/recorder.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

// A stream that says when it is released, and may hang in its release as a
// stuck driver would.
class ProbeStream final : public platform::InputStream {
public:
    explicit ProbeStream(std::function<void()> on_release) : on_release_(std::move(on_release)) {}
    // Releasing the stream means destroying it, so the callback marks the moment of release.
    ~ProbeStream() override { on_release_(); }
    std::expected<void, platform::AudioError> play() override { return {}; }

private:
    std::function<void()> on_release_;
};

TEST(CaptureHold, ReleasesTheKeptStreamWhenAskedAndSaysSo) {
    CaptureHold hold;
    std::atomic<bool> released{false};
    ::testing::internal::CaptureStderr();
    // The recorder thread is joined only after release, once the hold has handed the stream over.
    std::thread recorder([&] { hold.keep(std::make_unique<ProbeStream>([&] { released = true; })); });
    EXPECT_TRUE(hold.release(1h));
    EXPECT_TRUE(released) << "release() came back before the stream went";
    recorder.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mic: closed\n");
}

// The promises pin down the timing. The second release(0ms) runs only once the destructor has been
// entered and is blocked, so a false result there means a stream in the middle of release still
// counts as not gone.
TEST(CaptureHold, AStreamStuckInItsReleaseDoesNotHoldTheWaitUp) {
    CaptureHold hold;
    std::promise<void> entered;
    std::promise<void> unstick;
    std::thread recorder([&] {
        hold.keep(std::make_unique<ProbeStream>([&] {
            entered.set_value();
            unstick.get_future().wait();
        }));
    });
    EXPECT_FALSE(hold.release(0ms));
    entered.get_future().wait();
    EXPECT_FALSE(hold.release(0ms)) << "the stream is still being released";
    unstick.set_value();
    EXPECT_TRUE(hold.release(1h));
    recorder.join();
}

// After give_up there is no stream to wait for, so even a zero limit is met.
TEST(CaptureHold, WithoutAStreamNothingIsWaitedFor) {
    CaptureHold hold;
    hold.give_up();
    EXPECT_TRUE(hold.release(0ms));
}

// The recorder thread's own road, on a capture interface in memory: the
// process's end takes the stream down first.
class CaptureHoldDeathTest : public ::testing::Test {
protected:
    // The "threadsafe" style runs each death test in a freshly started copy of the test binary
    // instead of a plain fork, since these tests start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Records from the host's one device on a thread of its own, in a hold
    // that the process's end releases within `limit`.
    static std::shared_ptr<CaptureHold> record(std::function<void()> on_stream_release,
                                               std::chrono::milliseconds limit) {
        // One readable device, "Mic", which is also the default, so keep_capture opens it without
        // a device name.
        auto host = std::make_shared<testing::FakeAudioHost>();
        host->devices = {{"Mic"}};
        host->default_device = 0;
        host->on_stream_release = std::move(on_stream_release);
        auto hold = std::make_shared<CaptureHold>();
        release_at_process_end(hold, limit);
        const auto started = start_detached([host, hold] {
            (void)keep_capture(*host, std::make_shared<RecorderState>(), std::nullopt, 300, *hold);
        });
        // Without a recorder thread, the expected log could never appear, so the child exits with
        // a failure code.
        if (!started) std::_Exit(EXIT_FAILURE);
        return hold;
    }
};

// The expected output fixes the order: the stream opens, its release runs, "mic: closed" is
// logged, and only then does the process exit with code 0.
TEST_F(CaptureHoldDeathTest, TheStreamGoesBeforeTheProcessEnds) {
    EXPECT_EXIT(
        {
            (void)record([] { log("stream released"); }, 30s);
            end_process(0);
        },
        ::testing::ExitedWithCode(0), "mic: open\nstream released\nmic: closed\n$");
}

TEST_F(CaptureHoldDeathTest, AStuckDriverDoesNotHoldTheEndUp) {
    EXPECT_EXIT(
        {
            std::promise<void> entered;
            const auto hold = record(
                [&entered] {
                    log("releasing");
                    entered.set_value();
                    // The release never returns, so only the 10 ms limit lets end_process go on;
                    // the "$" in the pattern proves that no "mic: closed" follows.
                    for (;;) std::this_thread::sleep_for(24h);
                },
                10ms);
            (void)hold->release(0ms);
            entered.get_future().wait();
            end_process(0);
        },
        ::testing::ExitedWithCode(0), "mic: open\nreleasing\n$");
}

}  // namespace
}  // namespace sorvantel
