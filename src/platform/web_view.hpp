#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sorvantel::platform {

// Receives each text the page posts through window.ipc.postMessage, on the
// user-interface thread.
using PageMessageHandler = std::function<void(std::string_view message)>;

// A web view showing one page given as HTML text. It shows nothing else:
// navigation away from the page, new windows and permission requests are
// refused.
class WebView {
public:
    virtual ~WebView() = default;

    // Runs a script in the page without waiting for it; its result and any
    // error are ignored. Scripts given before the page has loaded run, in
    // order, once it has.
    virtual void run_script(std::string script) = 0;
};

}  // namespace sorvantel::platform
