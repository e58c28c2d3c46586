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

// What xclip reads from `selection` ("clipboard" or "primary") in the form
// `target` ("UTF8_STRING", "image/png", "TARGETS"...), as above.
std::optional<std::string> selection_bytes(const std::string& selection, const std::string& target,
                                           std::chrono::milliseconds limit);

// Another application owning a selection with `content`, as xclip serving it
// from a file in `folder` (in the form `target`: text by default); gone with
// the object. The selection holds the content only once xclip has taken it
// over, a moment after the start.
class OtherClipboardOwner {
public:
    OtherClipboardOwner(const std::filesystem::path& folder, const std::string& content,
                        const std::filesystem::path& output = "/dev/null", const std::string& selection = "clipboard",
                        const std::optional<std::string>& target = std::nullopt);

private:
    std::optional<BackgroundProgram> xclip_;
};

}  // namespace sorvantel::testing
