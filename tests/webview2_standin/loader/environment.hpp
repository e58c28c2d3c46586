/*
 * Declares the runtime environment the loader hands to the program, covering the first environment
 * interface and its tenth version. Only the three controller calls are implemented: both creation
 * calls share create_controller, and the options call produces the ControllerOptions the program
 * later passes back. Every other slot is declared with STANDIN_UNSUPPORTED. The entries in the
 * tenth interface's section keep its vtable layout, so each implemented method sits where the
 * program's caller expects it.
 */
#pragma once

#include "com_object.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"
#include "standin.hpp"

namespace sorvantel::standin {

using namespace platform::webview2::raw;

// The runtime's environment: it makes controllers, with their creation
// recorded and completed from the message loop.
class Environment final : public ComObject<ICoreWebView2Environment, ICoreWebView2Environment10> {
public:
    // Creates a controller without options; in the recording, with_options and in_private are both
    // false.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        void* parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    STANDIN_UNSUPPORTED(CreateWebResourceResponse, IStream*, INT32, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**)
    STANDIN_UNSUPPORTED(get_BrowserVersionString, LPWSTR*)
    STANDIN_UNSUPPORTED(add_NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                        EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_NewBrowserVersionAvailable, EventRegistrationToken)

    // ICoreWebView2Environment10: its first slots are those of the earlier
    // environment interfaces, which the program reaches through their own.
    STANDIN_UNSUPPORTED(unused_slot_0)
    STANDIN_UNSUPPORTED(unused_slot_1)
    STANDIN_UNSUPPORTED(unused_slot_2)
    STANDIN_UNSUPPORTED(unused_slot_3)
    STANDIN_UNSUPPORTED(unused_slot_4)
    STANDIN_UNSUPPORTED(unused_slot_5)
    STANDIN_UNSUPPORTED(unused_slot_6)
    STANDIN_UNSUPPORTED(unused_slot_7)
    STANDIN_UNSUPPORTED(unused_slot_8)
    STANDIN_UNSUPPORTED(unused_slot_9)
    STANDIN_UNSUPPORTED(unused_slot_10)
    STANDIN_UNSUPPORTED(unused_slot_11)
    STANDIN_UNSUPPORTED(unused_slot_12)
    STANDIN_UNSUPPORTED(unused_slot_13)
    STANDIN_UNSUPPORTED(unused_slot_14)
    STANDIN_UNSUPPORTED(unused_slot_15)
    STANDIN_UNSUPPORTED(unused_slot_16)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** result) override;
    // Takes options from CreateCoreWebView2ControllerOptions; in_private is read from them and
    // recorded.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        void* parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    // Composition controllers are not offered; only window-hosted controllers can be made.
    STANDIN_UNSUPPORTED(CreateCoreWebView2CompositionControllerWithOptions, void*, ICoreWebView2ControllerOptions*,
                        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)

private:
    // Shared path of both creation calls; options may be null here, and the call is rejected only
    // on the wrong thread, a null handler or an invalid parent.
    HRESULT create_controller(HWND parent, ICoreWebView2ControllerOptions* options,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
};

}  // namespace sorvantel::standin
