#include "base/os_error.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

#ifdef _WIN32
// Windows words its messages in its own language (and Wine in its own way):
// the text is the system's sentence, full stop included, then the code.
TEST(OsErrorText, IsTheSystemsSentenceThenTheCode) {
    for (const int code : {2, 5, 32}) {  // not found, access denied, sharing violation
        const std::string text = os_error_text(code);
        const std::string tail = ". (os error " + std::to_string(code) + ")";
        EXPECT_TRUE(text.ends_with(tail)) << text;
        EXPECT_GT(text.size(), tail.size()) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_EQ(os_error_text(std::error_code(code, std::system_category())), text);
    }
}
#else
TEST(OsErrorText, IsTheSystemsMessageThenTheCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())), "Permission denied (os error 13)");
}
#endif

TEST(OsErrorText, AnotherCategoryKeepsItsOwnMessage) {
    const std::error_code ec = std::make_error_code(std::errc::file_exists);
    EXPECT_EQ(os_error_text(ec), ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace
}  // namespace sorvantel
