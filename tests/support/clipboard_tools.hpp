#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/background_program.hpp"

namespace sorvantel::testing {

// The clipboard's text as xclip reads it on the test's display, or nothing
// when xclip fails or takes longer than `limit`.
std::optional<std::string> clipboard_text(std::chrono::milliseconds limit);

// Another application owning the clipboard with `text`, as xclip serving it
// from clipboard.txt in `folder`; gone with the object. The clipboard holds
// the text only once xclip has taken it over, a moment after the start.
class OtherClipboardOwner {
public:
    OtherClipboardOwner(const std::filesystem::path& folder, const std::string& text,
                        const std::filesystem::path& output = "/dev/null");

private:
    std::optional<BackgroundProgram> xclip_;
};

}  // namespace sorvantel::testing
