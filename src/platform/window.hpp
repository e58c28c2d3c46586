#pragma once

#include <string>

namespace sorvantel::platform {

struct WindowOptions {
    std::string title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    bool resizable = true;
    bool visible = true;
};

// A top-level window. A close request never destroys it: the event loop
// reports it and the handler decides (the settings window only hides).
class Window {
public:
    virtual ~Window() = default;

    virtual void set_visible(bool visible) = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimised() const = 0;
    // Whether the window has the keyboard focus of the desktop.
    virtual bool is_foreground() const = 0;
    // Asks the desktop to put the window in front and give it the focus.
    virtual void focus() = 0;
};

}  // namespace sorvantel::platform
