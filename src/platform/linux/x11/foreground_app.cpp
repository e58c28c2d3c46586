#include "platform/linux/x11/foreground_app.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <xcb/res.h>

#include "platform/linux/x11/connection.hpp"

namespace sorvantel::platform::x11 {
namespace {

std::optional<std::uint32_t> cardinal_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type) {
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The process of the client that created the window, as the server knows it;
// unlike _NET_WM_PID this cannot be set wrongly by the application.
std::optional<std::uint32_t> pid_from_server(xcb_connection_t* c, xcb_window_t window) {
    const auto* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (extension == nullptr || !extension->present) return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(ids.data) >= 1) {
            return *xcb_res_client_id_value_value(ids.data);
        }
    }
    return std::nullopt;
}

class X11ForegroundApp : public ForegroundApp {
public:
    std::optional<std::string> executable_path() override {
        std::lock_guard lock(mutex_);
        const Reconnection reconnection = reconnect_if_broken(connection_);
        if (reconnection == Reconnection::Failed) return std::nullopt;
        if (reconnection == Reconnection::Fresh) {
            // Atoms belong to the server, so a new connection asks for them again.
            active_window_ = intern_atom(connection_->get(), "_NET_ACTIVE_WINDOW");
            wm_pid_ = intern_atom(connection_->get(), "_NET_WM_PID");
        }
        xcb_connection_t* c = connection_->get();
        auto window = cardinal_property(c, connection_->root, active_window_, XCB_ATOM_WINDOW);
        if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
        auto pid = pid_from_server(c, *window);
        if (!pid) pid = cardinal_property(c, *window, wm_pid_, XCB_ATOM_CARDINAL);
        if (!pid || *pid == 0) return std::nullopt;

        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
        if (error) return std::nullopt;
        return path.string();
    }

private:
    std::mutex mutex_;
    std::optional<Connection> connection_;
    xcb_atom_t active_window_ = XCB_ATOM_NONE;
    xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<ForegroundApp> make_foreground_app() { return std::make_unique<X11ForegroundApp>(); }

}  // namespace sorvantel::platform::x11
