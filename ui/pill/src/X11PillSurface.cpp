/*
 * Controls the panel's X11 window with xcb requests beside Qt's own calls. prepare() chooses
 * between a managed window and one that bypasses the manager, and writes its properties.
 * setInputRegion() and setDrawnRegion() store what they are given; applyRegion() and applyShape()
 * send it. The stored copies matter because the native event filter sends them again, with no new
 * call from outside, when the panel is reparented or compositing starts or stops.
 */
#include "X11PillSurface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they must go to free() and
// not to delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms of a 32-bit ATOM or WINDOW property; empty when it is missing.
std::vector<std::uint32_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
    // The length is counted in 32-bit units, so one request reads at most 1024 values and a longer
    // list is cut there.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr));
    // The cast below holds only for format 32; a missing property comes back with type none and
    // also ends here.
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // xcb gives the length in bytes: 12 bytes are 3 atoms.
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

void setAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
              const std::vector<std::uint32_t>& atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name, XCB_ATOM_ATOM, 32,
                        std::uint32_t(atoms.size()), atoms.data());
}

// The root of the first screen, the one that the selection _NET_WM_CM_S0 belongs to.
xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The device pixels that a rectangle of logical pixels covers.
xcb_rectangle_t devicePixels(const QRect& logical, qreal ratio) {
    // QRect's right() and bottom() name the last pixel inside, hence the + 1 to reach the outer
    // edge and the - 1 to come back. At ratio 1.5 the columns 3 to 5 cover 4.5 to 9, which gives
    // device columns 4 to 8, width 5.
    const QRect device(
        QPoint(int(std::floor(logical.left() * ratio)), int(std::floor(logical.top() * ratio))),
        QPoint(int(std::ceil((logical.right() + 1) * ratio)) - 1,
               int(std::ceil((logical.bottom() + 1) * ratio)) - 1));
    // The size fields are unsigned, so a negative width or height would wrap to a huge one; it
    // becomes 0 instead.
    return {std::int16_t(device.x()), std::int16_t(device.y()), std::uint16_t(std::max(device.width(), 0)),
            std::uint16_t(std::max(device.height(), 0))};
}

} // namespace

X11PillSurface::X11PillSurface(xcb_connection_t* connection) : connection_(connection) {
    // This answer belongs to the connection's cache and must not be freed, which is why it is not
    // held in a Reply.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    hasShape_ = shape && shape->present;
    QCoreApplication::instance()->installNativeEventFilter(this);
    watchCompositor();
}

X11PillSurface::~X11PillSurface() {
    // The application object may be gone before the surface is.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11PillSurface::watchCompositor() {
    compositorSelection_ = atom("_NET_WM_CM_S0");
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    // XFIXES expects a client to state its version before any other request, so the query is made
    // although its reply is thrown away.
    if (xfixes && xfixes->present) {
        // Asked for before the owner is read, so that no change in between goes unheard.
        Reply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
        xcb_xfixes_select_selection_input(connection_, rootOf(connection_), compositorSelection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // The server assigns event codes to extensions at run time, so the notify's code is an
        // offset from first_event.
        selectionNotify_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, compositorSelection_), nullptr));
    compositing_ = owner && owner->owner != XCB_NONE;
}

// Sees the native events of the whole application, so it checks selection and window before
// acting, and returns false throughout to let Qt handle them as well.
bool X11PillSurface::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; without it both kinds compare equal: 0x95
    // becomes 0x15, which is 21, ReparentNotify.
    const int type = event->response_type & 0x7f;
    // Without XFIXES the stored code is -1, which a masked type from 0 to 127 never equals.
    if (type == selectionNotify_) {
        const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
        if (notify->selection != compositorSelection_) return false;
        // A new owner, or the old one gone with its window or its connection.
        compositing_ =
            notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
        applyShape();
        return false;
    }
    if (!panel_ || type != XCB_REPARENT_NOTIFY) return false;
    if (static_cast<const xcb_reparent_notify_event_t*>(message)->window == xcb_window_t(panel_->winId())) {
        applyRegion();
        applyShape();
    }
    return false;
}

// Each call waits for a round trip to the server. A name that does not exist yet is created, and a
// failed request gives the none atom.
std::uint32_t X11PillSurface::atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

bool X11PillSurface::managerSupports(std::initializer_list<std::initializer_list<const char*>> needs) const {
    // A live EWMH manager names its check window on the root and on that window itself.
    const xcb_window_t root = rootOf(connection_);
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const auto owner = property(connection_, root, check, XCB_ATOM_WINDOW);
    // A manager that died may leave its window's number on the root; reading the property from a
    // window that is gone gives an empty list, which differs from the owner.
    if (owner.empty() || property(connection_, owner.front(), check, XCB_ATOM_WINDOW) != owner) return false;
    const auto supported = property(connection_, root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const auto has = [&](const char* name) {
        return std::find(supported.begin(), supported.end(), atom(name)) != supported.end();
    };
    // Inner lists are alternatives and the outer list is a conjunction: {{A}, {B}, {C, D}} asks
    // for A and B and one of C or D.
    return std::all_of(needs.begin(), needs.end(), [&](std::initializer_list<const char*> anyOf) {
        return std::any_of(anyOf.begin(), anyOf.end(), has);
    });
}

void X11PillSurface::prepare(QWidget& panel) {
    // Comes first because it replaces the whole set of window flags and would wipe out the bypass
    // flag added below.
    QtPillSurface::prepare(panel);
    panel_ = &panel;
    // Above the others, and on every desktop by the sticky state or the all-desktops number (which is
    // what openbox offers).
    bypass_ = !managerSupports(
        {{"_NET_WM_STATE"}, {"_NET_WM_STATE_ABOVE"}, {"_NET_WM_STATE_STICKY", "_NET_WM_DESKTOP"}});
    if (bypass_) panel.setWindowFlag(Qt::X11BypassWindowManagerHint);
    const auto window = xcb_window_t(panel.winId()); // creates the native window, still unmapped
    if (!bypass_) {
        // Read before the first map, and kept by Qt, which adds its own "above" to what it finds.
        setAtoms(connection_, window, atom("_NET_WM_STATE"),
                 {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STICKY"),
                  atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")});
        const std::uint32_t everyDesktop = 0xFFFFFFFF;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        // Listed by preference: a manager that does not know the notification type can take the
        // utility type.
        setAtoms(connection_, window, atom("_NET_WM_WINDOW_TYPE"),
                 {atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"), atom("_NET_WM_WINDOW_TYPE_UTILITY")});
    }
    // With its input hint off and without WM_TAKE_FOCUS, no manager hands the panel the focus.
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    // Read, trimmed and written back, so that the other protocols Qt has put there stay.
    auto list = property(connection_, window, protocols, XCB_ATOM_ATOM);
    std::erase(list, atom("WM_TAKE_FOCUS"));
    setAtoms(connection_, window, protocols, list);
    // xcb only queues these requests; the flush sends them now instead of with some later traffic.
    xcb_flush(connection_);
}

void X11PillSurface::setInputRegion(QWidget& panel, const QRect& region) {
    panel_ = &panel;
    region_ = region;
    applyRegion();
}

void X11PillSurface::applyRegion() {
    if (!hasShape_ || !panel_) return;
    const xcb_rectangle_t rectangle = devicePixels(region_, panel_->devicePixelRatioF());
    // An empty region is sent as zero rectangles, which leaves an input shape that takes no
    // pointer at all. Removing the shape would do the opposite and give the whole window back.
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(panel_->winId()), 0, 0, region_.isEmpty() ? 0 : 1, &rectangle);
    xcb_flush(connection_);
}

void X11PillSurface::setDrawnRegion(QWidget& panel, const QRegion& region) {
    panel_ = &panel;
    drawn_ = region;
    // Under a compositing manager the region is only stored; nativeEventFilter() applies it if
    // that manager goes away.
    if (!compositing_) applyShape();
}

void X11PillSurface::applyShape() {
    if (!hasShape_ || !panel_) return;
    const auto window = xcb_window_t(panel_->winId());
    if (compositing_) {
        // The manager draws the transparent pixels as such: the whole window again.
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& rect : drawn_)
            rectangles.push_back(devicePixels(rect, panel_->devicePixelRatioF()));
        // Rounded outwards at a fractional ratio, neighbouring rectangles can overlap; the
        // unsorted ordering promises the server nothing about their arrangement.
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             window, 0, 0, std::uint32_t(rectangles.size()), rectangles.data());
    }
    xcb_flush(connection_);
}

void X11PillSurface::raise(QWidget& panel) {
    panel.raise();
}

} // namespace quorvel
