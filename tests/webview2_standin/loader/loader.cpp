// The loader's one function, as WebView2Loader.dll exports it.
#include "environment.hpp"

using sorvantel::platform::webview2::raw::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using sorvantel::platform::webview2::raw::ICoreWebView2EnvironmentOptions;
using sorvantel::standin::Standin;

// Exported with C linkage under the loader's name, so the program's lookup of this function finds
// it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Every exception is turned into E_FAIL, so none crosses the C interface into the program.
    try {
        if (handler == nullptr) return E_POINTER;
        Standin& standin = Standin::instance();
        // start runs its setup only on the first call; later calls return the same result, a
        // failure included.
        if (const HRESULT started = standin.start(); FAILED(started)) return started;
        if (const HRESULT checked = standin.check_thread("CreateCoreWebView2EnvironmentWithOptions"); FAILED(checked))
            return checked;
        standin.record("environment", {{"browser_folder", sorvantel::standin::text_or_null(browser_folder)},
                                       {"user_data_folder", sorvantel::standin::text_or_null(user_data_folder)},
                                       {"options", options != nullptr}});
        // The environment is delivered from the message loop, so the program must pump messages
        // before its handler sees it.
        standin.post([keep = sorvantel::standin::hold(handler)] {
            keep->Invoke(S_OK, sorvantel::standin::make_object<sorvantel::standin::Environment>().Get());
        });
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}
