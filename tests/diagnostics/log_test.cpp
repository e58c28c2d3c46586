#include "diagnostics/log.hpp"

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

// A log line may quote a model's messages, a path or a server's reply.
TEST(LogLine, WritesBytesThatAreNotUtf8AsReplacementCharacters) {
    ::testing::internal::CaptureStderr();
    log_line("transcription failed: \xFF\xC3 and \xE2\x98\x95");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "transcription failed: \uFFFD\uFFFD and \u2615\n");
}

}  // namespace
}  // namespace sorvantel
