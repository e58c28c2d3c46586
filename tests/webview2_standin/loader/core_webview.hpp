#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "com_object.hpp"
#include "event_handlers.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"
#include "settings.hpp"
#include "standin.hpp"

namespace sorvantel::standin {

using namespace platform::webview2::raw;

// The web view. It records the document, the scripts and the handlers that the
// program gives it, and raises the events that the test's commands ask for:
//   {"command": "complete_navigation"}        the document shown by NavigateToString has loaded
//   {"command": "post_message", "text": T}    the page posts T (window.chrome.webview.postMessage)
//   {"command": "navigate", "uri": U}         the page goes to U (a link, a script)
//   {"command": "frame_navigation", "uri": U} a frame of the page goes to U
//   {"command": "new_window", "uri": U}       the page opens a window on U
//   {"command": "permission", "kind": K}      the page asks for permission K (COREWEBVIEW2_PERMISSION_KIND)
// Each command is answered with a record of what the program's handlers decided.
class CoreWebView final : public ComObject<ICoreWebView2> {
public:
    CoreWebView();
    ~CoreWebView() override;
    // After its controller's Close, every call fails.
    void close();

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** result) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* result) override;
    STANDIN_UNSUPPORTED(Navigate, LPCWSTR)
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    STANDIN_UNSUPPORTED(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_ContentLoading, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_SourceChanged, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_HistoryChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
    STANDIN_UNSUPPORTED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                        EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_FrameNavigationCompleted, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_ScriptDialogOpening, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    STANDIN_UNSUPPORTED(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    STANDIN_UNSUPPORTED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    STANDIN_UNSUPPORTED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                        ICoreWebView2CapturePreviewCompletedHandler*)
    STANDIN_UNSUPPORTED(Reload)
    STANDIN_UNSUPPORTED(PostWebMessageAsJson, LPCWSTR)
    STANDIN_UNSUPPORTED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    STANDIN_UNSUPPORTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    STANDIN_UNSUPPORTED(get_BrowserProcessId, UINT32*)
    STANDIN_UNSUPPORTED(get_CanGoBack, INT32*)
    STANDIN_UNSUPPORTED(get_CanGoForward, INT32*)
    STANDIN_UNSUPPORTED(GoBack)
    STANDIN_UNSUPPORTED(GoForward)
    STANDIN_UNSUPPORTED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
    STANDIN_UNSUPPORTED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    STANDIN_UNSUPPORTED(add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_DocumentTitleChanged, EventRegistrationToken)
    STANDIN_UNSUPPORTED(get_DocumentTitle, LPWSTR*)
    STANDIN_UNSUPPORTED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    STANDIN_UNSUPPORTED(RemoveHostObjectFromScript, LPCWSTR)
    STANDIN_UNSUPPORTED(OpenDevToolsWindow)
    STANDIN_UNSUPPORTED(add_ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                        EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    STANDIN_UNSUPPORTED(get_ContainsFullScreenElement, INT32*)
    STANDIN_UNSUPPORTED(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_WebResourceRequested, EventRegistrationToken)
    STANDIN_UNSUPPORTED(AddWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    STANDIN_UNSUPPORTED(RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    STANDIN_UNSUPPORTED(add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_WindowCloseRequested, EventRegistrationToken)

private:
    // S_OK when the program may call `method` now: on the user-interface
    // thread, before Close.
    HRESULT check(std::string_view method);
    void on_command(const nlohmann::json& command);
    // The events of one navigation of the page (or one of its frames) to `uri`.
    void start_navigation(const std::wstring& uri, bool user_initiated, bool frame);
    void complete_navigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    void post_message(const std::string& text);
    void request_new_window(const std::wstring& uri);
    void request_permission(COREWEBVIEW2_PERMISSION_KIND kind);

    Microsoft::WRL::ComPtr<Settings> settings_;
    EventHandlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_{"NavigationStarting"};
    EventHandlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_{"FrameNavigationStarting"};
    EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_{"NavigationCompleted"};
    EventHandlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_{"NewWindowRequested"};
    EventHandlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_{"PermissionRequested"};
    EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_{"WebMessageReceived"};
    std::wstring source_ = L"about:blank";
    UINT64 last_navigation_id_ = 0;
    std::optional<std::pair<UINT64, std::wstring>> loading_;  // the navigation that waits to complete, and its address
    bool closed_ = false;
};

}  // namespace sorvantel::standin
