/*
 * Event-argument objects that the web view builds for each event the test raises, then passes to
 * the program's handlers. Each holds the values fixed at construction and answers the getters from
 * them. Values a handler may change (cancel, handled, new window, permission state) are stored as
 * given, and the web view reads them back through plain accessors such as cancelled() or state()
 * once its handlers have run, so it can report what they decided. Getters that write through a
 * pointer return E_POINTER when it is null.
 */
#pragma once

#include <string>

#include "com_object.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"
#include "standin.hpp"

// The arguments of the events the test raises, as the runtime hands them to
// the program's handlers: what a handler may read, and what it decides.
namespace sorvantel::standin {

using namespace platform::webview2::raw;

// Arguments of a top-level or frame navigation; the navigation is cancelled only if some handler
// left Cancel nonzero.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, UINT64 id, bool user_initiated)
        : uri_(std::move(uri)), id_(id), user_initiated_(user_initiated) {}
    // Read by the web view after every handler ran; a later handler can undo an earlier one's
    // cancel by putting FALSE.
    bool cancelled() const { return cancel_; }

    HRESULT STDMETHODCALLTYPE get_uri(LPWSTR* result) override { return copy_out(uri_, result); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(INT32* result) override { return out(user_initiated_, result); }
    // Navigations raised by the test are never redirects.
    HRESULT STDMETHODCALLTYPE get_IsRedirected(INT32* result) override { return out(false, result); }
    STANDIN_UNSUPPORTED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    HRESULT STDMETHODCALLTYPE get_Cancel(INT32* result) override { return out(cancel_, result); }
    HRESULT STDMETHODCALLTYPE put_Cancel(INT32 cancel) override {
        // Any nonzero value counts as a cancel, e.g. put_Cancel(5) makes get_Cancel report TRUE
        // (1).
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* result) override {
        if (result == nullptr) return E_POINTER;
        *result = id_;
        return S_OK;
    }

private:
    static HRESULT out(bool value, INT32* result) {
        if (result == nullptr) return E_POINTER;
        *result = value ? TRUE : FALSE;
        return S_OK;
    }
    std::wstring uri_;
    UINT64 id_;
    bool user_initiated_;
    bool cancel_ = false;
};

// Arguments of a completed navigation; all three values are fixed at construction and nothing can
// be set.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : id_(id), success_(success), status_(status) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(INT32* result) override {
        if (result == nullptr) return E_POINTER;
        *result = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* result) override {
        if (result == nullptr) return E_POINTER;
        *result = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* result) override {
        if (result == nullptr) return E_POINTER;
        *result = id_;
        return S_OK;
    }

private:
    UINT64 id_;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// Arguments of a window the page opens; a handler may mark it handled and may supply its own view
// to show it in.
class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowRequestedArgs(std::wstring uri) : uri_(std::move(uri)) {}
    bool handled() const { return handled_; }
    bool given_a_window() const { return new_window_ != nullptr; }

    HRESULT STDMETHODCALLTYPE get_uri(LPWSTR* result) override { return copy_out(uri_, result); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        // Takes a reference to the given view; putting null clears an earlier one, so
        // given_a_window() turns false again.
        new_window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** result) override {
        if (result == nullptr) return E_POINTER;
        // Adds a reference for the caller; with no window set it writes null and still returns
        // S_OK.
        return new_window_.CopyTo(result);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(INT32 handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(INT32* result) override {
        if (result == nullptr) return E_POINTER;
        *result = handled_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(INT32* result) override {
        // Windows opened through the test's command are always reported as user initiated.
        if (result == nullptr) return E_POINTER;
        *result = TRUE;
        return S_OK;
    }
    STANDIN_UNSUPPORTED(GetDeferral, ICoreWebView2Deferral**)
    STANDIN_UNSUPPORTED(get_WindowFeatures, ICoreWebView2WindowFeatures**)

private:
    std::wstring uri_;
    Microsoft::WRL::ComPtr<ICoreWebView2> new_window_;
    bool handled_ = false;
};

// Arguments of a permission request; the web view reads state() afterwards to learn what the
// handlers decided.
class PermissionRequestedArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
    COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

    HRESULT STDMETHODCALLTYPE get_uri(LPWSTR* result) override { return copy_out(uri_, result); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* result) override {
        if (result == nullptr) return E_POINTER;
        *result = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(INT32* result) override {
        if (result == nullptr) return E_POINTER;
        *result = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* result) override {
        if (result == nullptr) return E_POINTER;
        *result = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        // Any value is stored as given; the default state stays in place if no handler sets one.
        state_ = state;
        return S_OK;
    }
    STANDIN_UNSUPPORTED(GetDeferral, ICoreWebView2Deferral**)

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A text the page posted with window.chrome.webview.postMessage.
class WebMessageReceivedArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // The plain text and its JSON form are passed in separately, and each getter returns its own
    // copy.
    WebMessageReceivedArgs(std::wstring source, std::wstring text, std::wstring json)
        : source_(std::move(source)), text_(std::move(text)), json_(std::move(json)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* result) override { return copy_out(source_, result); }
    HRESULT STDMETHODCALLTYPE get_webMessageAsJson(LPWSTR* result) override { return copy_out(json_, result); }
    // Always succeeds with the text given at construction.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* result) override { return copy_out(text_, result); }

private:
    std::wstring source_;
    std::wstring text_;
    std::wstring json_;
};

}  // namespace sorvantel::standin
