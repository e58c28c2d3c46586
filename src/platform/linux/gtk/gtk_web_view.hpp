#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/gtk_window.hpp"
#include "platform/web_view.hpp"

namespace sorvantel::platform::gtk {

// A WebKitGTK view filling its window. window.ipc.postMessage(text) in the
// page reaches the handler (texts only); the page can go nowhere else, open
// no window and is refused every permission.
class GtkWebViewImpl : public WebView {
public:
    static std::expected<std::unique_ptr<GtkWebViewImpl>, std::string> create(GtkWindowImpl& window,
                                                                              std::string html,
                                                                              PageMessageHandler handler);
    ~GtkWebViewImpl() override;
    GtkWebViewImpl(const GtkWebViewImpl&) = delete;
    GtkWebViewImpl& operator=(const GtkWebViewImpl&) = delete;

    void run_script(std::string script) override;

private:
    GtkWebViewImpl(PageMessageHandler handler, GObjectPtr<WebKitUserContentManager> content,
                   GObjectPtr<WebKitWebView> view);
    void evaluate(const std::string& script);

    static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    PageMessageHandler handler_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
    bool page_requested_ = false;  // our own page's navigation has been allowed
    bool loaded_ = false;
    std::vector<std::string> pending_scripts_;
};

}  // namespace sorvantel::platform::gtk
