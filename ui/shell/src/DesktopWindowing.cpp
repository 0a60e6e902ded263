/*
 * Talks to the X server over Qt's own xcb connection to find out whether a compositor runs and to
 * read or change a window's taskbar state. Each public function first fetches that connection and
 * returns its default when there is none. The taskbar functions share one property, _NET_WM_STATE,
 * a list of atoms in which the skip-taskbar atom may stand. A visible window's list is changed by
 * a request to the window manager, a hidden one's by rewriting the list directly.
 */
#include "DesktopWindowing.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quorvel::DesktopWindowing {
namespace {

xcb_connection_t* x11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The 0 passed to the request creates the atom if the server lacks it, so XCB_ATOM_NONE comes back
// only when the request fails. Each call waits for the server's answer.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

std::vector<xcb_atom_t> states(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmState) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr),
        &free);
    // A property that was never set comes back with format 0, so a new window yields an empty
    // list.
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 8 bytes give 2 atoms.
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

// A compositor announces itself by owning the selection named after its screen, here
// _NET_WM_CM_S0, so an owner means one is running.
bool hasCompositor() {
    xcb_connection_t* c = x11Connection();
    if (!c) return true;
    const int screen = 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.constData())), nullptr),
        &free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void setInTaskbar(QWidget* window, bool inTaskbar) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window) return;
    // winId() creates the native window if there is none yet, which lets the property be set
    // before the first show.
    const xcb_window_t id = window->winId();
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (window->isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = netWmState;
        message.data.data32[0] = inTaskbar ? 0 : 1; // remove / add
        message.data.data32[1] = skip;
        message.data.data32[3] = 1; // from an application
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        return;
    }
    // An unmapped window's property is read by the window manager when the window is mapped (Qt keeps
    // the atoms it does not set itself).
    std::vector<xcb_atom_t> now = states(c, id, netWmState);
    // Removing the atom before adding it keeps repeated calls from listing it twice. The other
    // atoms must stay in the list, because the write below replaces the whole property.
    std::erase(now, skip);
    if (!inTaskbar) now.push_back(skip);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32, now.size(), now.data());
    xcb_flush(c);
}

bool skipsTaskbar(const QWidget* window) {
    xcb_connection_t* c = x11Connection();
    // Without the created check, winId() would create a native window merely to answer the
    // question.
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created)) return false;
    const auto now = states(c, window->winId(), atom(c, "_NET_WM_STATE"));
    return std::find(now.begin(), now.end(), atom(c, "_NET_WM_STATE_SKIP_TASKBAR")) != now.end();
}

} // namespace quorvel::DesktopWindowing
