#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sorvantel::platform {

// The system clipboard's text, shared with every other application.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The current text as UTF-8; an error when there is none or it cannot be read.
    virtual std::expected<std::string, std::string> read_text() = 0;

    // Puts `text` on the clipboard as its only content.
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;

    // How many times another application has fetched text set by set_text;
    // only ever grows.
    virtual std::uint64_t fetch_count() = 0;

    // Waits until fetch_count() exceeds `count`, at most `limit`. On systems
    // where set_text hands the data over at once this returns immediately.
    virtual void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) = 0;
};

}  // namespace sorvantel::platform
