/*
 * Checks that ProgressReader passes an inner ByteStream's bytes through while DownloadProgress
 * reports "Downloading <name> ... N MB" each time more than 50,000,000 bytes have arrived since
 * the last report. N is the running total in whole millions, and the count carries on across every
 * reader that shares one DownloadProgress. CountingStream stands in for a large body without
 * holding it, read_all drains a reader, and the cases fix where the reports fall.
 */
#include "models/progress_reader.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

// Delivers `size` bytes in reads of `chunk` bytes without holding them.
class CountingStream final : public ByteStream {
public:
    CountingStream(std::uint64_t size, std::size_t chunk) : left_(size), chunk_(chunk) {}
    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override {
        // This is zero once `left_` is used up, which read_all takes as the end; taking the
        // smallest of the three limits keeps each read within the buffer.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>({left_, chunk_, buffer.size()}));
        left_ -= count;
        return count;
    }

private:
    std::uint64_t left_;
    std::size_t chunk_;
};

struct StepCase {
    std::string name;
    std::uint64_t size;
    std::size_t chunk;
    std::vector<std::string> expected;
    friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressSteps : public ::testing::TestWithParam<StepCase> {};

// Reads `reader` to its end in reads of `chunk` bytes; gives the bytes read.
std::uint64_t read_all(ByteStream& reader, std::size_t chunk) {
    // Left uninitialised, as CountingStream never writes into the buffer.
    const auto storage = std::make_unique_for_overwrite<std::byte[]>(chunk);
    const std::span<std::byte> buffer(storage.get(), chunk);
    std::uint64_t total = 0;
    for (;;) {
        auto count = reader.read(buffer);
        EXPECT_TRUE(count.has_value());
        // An error also ends the loop, after EXPECT_TRUE has marked the test failed, so a failing
        // stream cannot loop forever.
        if (!count || *count == 0) return total;
        total += *count;
    }
}

TEST_P(ProgressSteps, ReportsOncePerStepOfReceivedBytes) {
    const auto& c = GetParam();
    CountingStream inner(c.size, c.chunk);
    std::vector<std::string> texts;
    ProgressFn progress = [&](std::string text) { texts.push_back(std::move(text)); };
    DownloadProgress counted("Corvel", progress);
    ProgressReader reader(inner, counted);
    EXPECT_EQ(read_all(reader, c.chunk), c.size);
    EXPECT_EQ(texts, c.expected);
}

// Worked steps: 50,000,000 bytes is not more than a step, so it gives no report. With 16384-byte
// reads the first report comes at 50,003,968 bytes (50 MB) and the next at 100,007,936 (100 MB),
// and 120,000,000 stays short of a third. With 40,000,000-byte reads, 80,000,000 reports, and
// 120,000,000 is only 40,000,000 past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressSteps,
    ::testing::Values(StepCase{"JustUnderOneStep", 49'999'999, 16384, {}},
                      StepCase{"ExactlyOneStepIsNotEnough", 50'000'000, 1'000'000, {}},
                      StepCase{"OneByteMoreThanAStep", 50'000'001, 50'000'001, {"Downloading Corvel ... 50 MB"}},
                      StepCase{"TwoStepsAndNoneAtTheEnd", 120'000'000, 16384,
                               {"Downloading Corvel ... 50 MB", "Downloading Corvel ... 100 MB"}},
                      StepCase{"StepsCountFromTheLastReport", 120'000'000, 40'000'000,
                               {"Downloading Corvel ... 80 MB"}}),
    [](const auto& info) { return info.param.name; });

// The files of one download are counted together: two bodies of 30 MB make
// one step, and the step after it counts on from the report.
TEST(DownloadProgress, CountsOnOverTheBodiesOfOneDownload) {
    std::vector<std::string> texts;
    ProgressFn progress = [&](std::string text) { texts.push_back(std::move(text)); };
    DownloadProgress counted("Corvel", progress);
    for (const std::uint64_t size : {30'000'000, 30'000'000, 10'000'000, 40'000'000}) {
        CountingStream inner(size, 1'000'000);
        ProgressReader reader(inner, counted);
        read_all(reader, 1'000'000);
    }
    // With 1,000,000-byte reads the first report falls inside the second body at 51,000,000, the
    // first total over 50,000,000. The next falls at 102,000,000, the first total over
    // 101,000,000.
    EXPECT_EQ(texts, (std::vector<std::string>{"Downloading Corvel ... 51 MB", "Downloading Corvel ... 102 MB"}));
}

class FailingStream final : public ByteStream {
public:
    std::expected<std::size_t, std::string> read(std::span<std::byte>) override {
        return std::unexpected("connection broken: reset by peer");
    }
};

TEST(ProgressReader, PassesTheInnerErrorOnUnchanged) {
    FailingStream inner;
    int reports = 0;
    ProgressFn progress = [&](std::string) { ++reports; };
    DownloadProgress counted("Corvel", progress);
    ProgressReader reader(inner, counted);
    std::vector<std::byte> buffer(16);
    auto count = reader.read(buffer);
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error(), "connection broken: reset by peer");
    // No bytes arrived, so nothing may be reported.
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace sorvantel
