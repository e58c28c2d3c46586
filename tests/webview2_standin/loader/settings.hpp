/*
 * Holds the view's settings as nine boolean flags, each reached through a generated getter and
 * setter pair. Getters can be called from any thread, while setters first check the calling
 * thread, then store the value and record its name with the new value. The view reads
 * web_messages_enabled() directly.
 */
#pragma once

#include <string_view>

#include "com_object.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"
#include "standin.hpp"

namespace sorvantel::standin {

using namespace platform::webview2::raw;

// The view's settings, starting as the runtime's defaults (all on); each
// change is recorded.
class Settings final : public ComObject<ICoreWebView2Settings> {
public:
    // Lets the web view see whether the program turned web messages off.
    bool web_messages_enabled() const { return web_message_; }

// Expands to a get_ and put_ pair for one flag; the setter passes the property's name as text, so
// the record names the setting the program changed.
#define STANDIN_SETTING(name, field)                                                    \
    HRESULT STDMETHODCALLTYPE get_##name(INT32* result) override { return get(field, result); } \
    HRESULT STDMETHODCALLTYPE put_##name(INT32 value) override { return put(#name, field, value); }
    STANDIN_SETTING(IsScriptEnabled, script_)
    STANDIN_SETTING(IsWebMessageEnabled, web_message_)
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled, script_dialogs_)
    STANDIN_SETTING(IsStatusBarEnabled, status_bar_)
    STANDIN_SETTING(AreDevToolsEnabled, dev_tools_)
    STANDIN_SETTING(AreDefaultContextMenusEnabled, context_menus_)
    STANDIN_SETTING(AreHostObjectsAllowed, host_objects_)
    STANDIN_SETTING(IsZoomControlEnabled, zoom_control_)
    STANDIN_SETTING(IsBuiltInErrorPageEnabled, error_page_)
#undef STANDIN_SETTING

private:
    static HRESULT get(bool field, INT32* result) {
        if (result == nullptr) return E_POINTER;
        *result = field ? TRUE : FALSE;
        return S_OK;
    }
    // Off the user-interface thread the flag stays unchanged and the call fails; any nonzero value
    // is stored as true.
    static HRESULT put(std::string_view name, bool& field, INT32 value) {
        if (const HRESULT checked = Standin::instance().check_thread("put_" + std::string(name)); FAILED(checked))
            return checked;
        field = value != FALSE;
        Standin::instance().record("setting", {{"name", name}, {"value", field}});
        return S_OK;
    }

    bool script_ = true;
    bool web_message_ = true;
    bool script_dialogs_ = true;
    bool status_bar_ = true;
    bool dev_tools_ = true;
    bool context_menus_ = true;
    bool host_objects_ = true;
    bool zoom_control_ = true;
    bool error_page_ = true;
};

}  // namespace sorvantel::standin
