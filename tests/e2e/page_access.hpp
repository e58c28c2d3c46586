#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace sorvantel::testing {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A program's windows as an assistive technology (a screen reader) sees them
// over AT-SPI, the desktop's accessibility bus: controls are found by their
// role and text, which survives changes of fonts, layout and scrolling.
// The bus is found the way every client finds it, through the display and
// the session bus of the environment at the first construction in the
// process, and kept from then on.
class PageAccess {
public:
    explicit PageAccess(pid_t pid);
    PageAccess(const PageAccess&) = delete;
    PageAccess& operator=(const PageAccess&) = delete;

    // Runs the default action of the push button named `name`; false while
    // there is none.
    bool press(const std::string& name);
    // Scrolls the element showing exactly `text` (a text, or a control named
    // so) into view and tells where it is on the screen now; nothing while
    // there is none.
    std::optional<ScreenRect> reveal(const std::string& text);

private:
    pid_t pid_;
};

}  // namespace sorvantel::testing
