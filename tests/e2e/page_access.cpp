/*
 * Finds a running program's controls over AT-SPI and acts on them. The program is looked up among
 * the desktop's applications by process id, then its accessible tree is searched depth-first for
 * the first node a predicate accepts. press runs the default action of a matching push button;
 * reveal scrolls a matching element into view and reports its screen extents. Ref, Owned and
 * Errors release GLib references, strings and errors on every return path, so a failed lookup
 * leaks nothing and simply reports "none", which the polling callers retry.
 */
#include "e2e/page_access.hpp"

#include <functional>
#include <memory>

#include <atspi/atspi.h>

namespace sorvantel::testing {
namespace {

// Drops one GObject reference when a Ref leaves scope, so nodes and interfaces handed out by find,
// application and the getters are never unreffed by hand.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// Frees what GLib allocated: names and text contents, and the AtspiRect in reveal.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Owned = std::unique_ptr<gchar, GFree>;

// Failed calls (an element gone meanwhile, a busy program) only mean "not
// found this time": the callers poll.
struct Errors {
    GError* error = nullptr;
    ~Errors() { clear(); }
    // Frees the previous call's error before handing out the slot, so one Errors can serve a whole
    // loop of calls and keeps only the last one's error.
    GError** out() {
        clear();
        return &error;
    }
    void clear() {
        if (error != nullptr) g_error_free(error);
        error = nullptr;
    }
};

using Match = std::function<bool(AtspiAccessible*)>;

// Pre-order search: a node is tested before its children, so with nested matches the outermost
// wins, and among siblings the lower index. The node is borrowed, so a match gets its own
// reference before it is returned.
Ref<AtspiAccessible> find(AtspiAccessible* node, const Match& match) {
    if (match(node)) return Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(node)));
    Errors errors;
    const gint count = atspi_accessible_get_child_count(node, errors.out());
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, errors.out()));
        // A child that could not be fetched is skipped; the search goes on with its siblings.
        if (!child) continue;
        if (auto found = find(child.get(), match)) return found;
    }
    return nullptr;
}

// Only the desktop's direct children are compared, one per registered application; null until the
// program with this pid has registered.
Ref<AtspiAccessible> application(pid_t pid) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    Errors errors;
    const gint count = atspi_accessible_get_child_count(desktop.get(), errors.out());
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, errors.out()));
        if (app && atspi_accessible_get_process_id(app.get(), errors.out()) == static_cast<guint>(pid)) return app;
    }
    return nullptr;
}

Ref<AtspiAccessible> find_in(pid_t pid, const Match& match) {
    auto app = application(pid);
    return app ? find(app.get(), match) : nullptr;
}

bool has_role(AtspiAccessible* node, AtspiRole role) {
    Errors errors;
    // A failed role query is not a match even if the returned role happened to equal the wanted
    // one.
    return atspi_accessible_get_role(node, errors.out()) == role && errors.error == nullptr;
}

}  // namespace

// Once per process: the library cannot be set up again after atspi_exit.
PageAccess::PageAccess(pid_t pid) : pid_(pid) {
    // A function-local static runs atspi_init once per process, however many PageAccess objects
    // are built.
    static const bool initialised = (atspi_init(), true);
    (void)initialised;
}

bool PageAccess::press(const std::string& name) {
    auto button = find_in(pid_, [&](AtspiAccessible* node) {
        if (!has_role(node, ATSPI_ROLE_PUSH_BUTTON)) return false;
        Errors errors;
        Owned label(atspi_accessible_get_name(node, errors.out()));
        return label && name == label.get();
    });
    if (!button) return false;
    // Action index 0 is the button's default action; a button without an action interface is
    // reported as not pressed.
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(button.get()));
    Errors errors;
    return action && atspi_action_do_action(action.get(), 0, errors.out());
}

std::optional<ScreenRect> PageAccess::reveal(const std::string& text) {
    auto element = find_in(pid_, [&](AtspiAccessible* node) {
        Errors errors;
        // A control's own text is not a child of it: it is the control's name.
        Owned name(atspi_accessible_get_name(node, errors.out()));
        if (name && text == name.get()) return true;
        Ref<AtspiText> shown(atspi_accessible_get_text_iface(node));
        if (!shown) return false;
        // The range 0 to -1 asks for the whole text.
        Owned content(atspi_text_get_text(shown.get(), 0, -1, errors.out()));
        return content && text == content.get();
    });
    if (!element) return std::nullopt;
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(element.get()));
    if (!component) return std::nullopt;
    Errors errors;
    // Scrolling comes before asking for the extents, so the rectangle is the one after scrolling.
    if (!atspi_component_scroll_to(component.get(), ATSPI_SCROLL_ANYWHERE, errors.out())) return std::nullopt;
    std::unique_ptr<AtspiRect, GFree> rect(
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, errors.out()));
    // An element of zero width or height is treated as not shown.
    if (!rect || rect->width <= 0 || rect->height <= 0) return std::nullopt;
    return ScreenRect{rect->x, rect->y, rect->width, rect->height};
}

}  // namespace sorvantel::testing
