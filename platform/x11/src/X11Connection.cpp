#include "X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <set>

namespace quorvel::x11 {

// Xlib's error handler is one for the whole process: ours answers for our displays and hands every
// other display's errors to the handler that was there before (Qt's own connection is XCB, not Xlib).
struct X11ErrorTrap {
    static std::mutex mutex;
    static std::map<Display*, X11Connection*> connections;
    static XErrorHandler previous;
    static XIOErrorHandler previousIO;

    static X11Connection* connectionOf(Display* display) {
        std::lock_guard lock(mutex);
        auto it = connections.find(display);
        return it == connections.end() ? nullptr : it->second;
    }

    static int onError(Display* display, XErrorEvent* error) {
        if (X11Connection* connection = connectionOf(display)) {
            connection->hadError_ = true;
            return 0;
        }
        return previous ? previous(display, error) : 0;
    }
    // The IO error handler is global too, and the default one (and Qt's, which calls it) exits: ours
    // returns for our displays, so that Xlib goes on to the display's exit handler below.
    static int onIOError(Display* display) {
        if (connectionOf(display)) return 0;
        return previousIO ? previousIO(display) : 0;
    }
    // The connection is gone: Xlib would exit the process after this handler; returning keeps it.
    static void onIOErrorExit(Display*, void* data) { static_cast<X11Connection*>(data)->markBroken(); }

    static void add(Display* display, X11Connection* connection) {
        std::lock_guard lock(mutex);
        if (connections.empty()) {
            // Installed after Qt's (which the application sets up first), and again should another
            // library have replaced ours meanwhile.
            XErrorHandler error = XSetErrorHandler(&onError);
            if (error != &onError) previous = error;
            XIOErrorHandler io = XSetIOErrorHandler(&onIOError);
            if (io != &onIOError) previousIO = io;
        }
        connections[display] = connection;
    }
    static void remove(Display* display) {
        std::lock_guard lock(mutex);
        connections.erase(display);
    }
};
std::mutex X11ErrorTrap::mutex;
std::map<Display*, X11Connection*> X11ErrorTrap::connections;
XErrorHandler X11ErrorTrap::previous = nullptr;
XIOErrorHandler X11ErrorTrap::previousIO = nullptr;

X11Connection::X11Connection(QString displayName, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)) {}

X11Connection::~X11Connection() {
    if (!display_) return;
    notifier_.reset();
    QObject::disconnect(aboutToBlock_);
    X11ErrorTrap::remove(display_);
    if (!broken_) XCloseDisplay(display_);
}

bool X11Connection::ensureOpen() {
    if (display_) return true;
    const QByteArray name = displayName_.toLocal8Bit();
    display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display_) return false;
    broken_ = false;
    X11ErrorTrap::add(display_, this);
    XSetIOErrorExitHandler(display_, &X11ErrorTrap::onIOErrorExit, this);

    int event = 0, error = 0, opcode = 0;
    xiOpcode_ = 0;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) == Success && major >= 2) xiOpcode_ = opcode;
    }
    int major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, xkbOpcode = 0, xkbError = 0;
    xkbEventBase_ = -1;
    if (XkbQueryExtension(display_, &xkbOpcode, &event, &xkbError, &xkbMajor, &xkbMinor))
        xkbEventBase_ = event;

    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11Connection::processEvents);
    // Round trips read events into Xlib's queue behind the socket notifier's back; they are handed
    // out before the event loop sleeps.
    if (auto* dispatcher = QCoreApplication::eventDispatcher()) {
        aboutToBlock_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (display_ && !broken_ && XEventsQueued(display_, QueuedAlready) > 0) processEvents();
        });
    }
    return true;
}

int X11Connection::addEventHandler(Handler handler) {
    handlers_[nextHandle_] = std::move(handler);
    return nextHandle_++;
}

void X11Connection::removeEventHandler(int handle) {
    handlers_.erase(handle);
}

void X11Connection::processEvents() {
    if (!display_ || dispatching_) return;
    dispatching_ = true;
    while (display_ && !broken_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // A handler may remove itself (or another); go over a copy of the handles.
        std::vector<int> handles;
        for (const auto& [handle, handler] : handlers_)
            handles.push_back(handle);
        for (int handle : handles) {
            auto it = handlers_.find(handle);
            if (it != handlers_.end()) it->second(event);
        }
    }
    dispatching_ = false;
    if (broken_) closeBroken();
}

void X11Connection::markBroken() {
    if (broken_) return;
    broken_ = true;
    // Reported from the event loop, not from inside the Xlib call that found it.
    QTimer::singleShot(0, this, &X11Connection::closeBroken);
}

void X11Connection::closeBroken() {
    if (!display_ || !broken_) return;
    notifier_.reset();
    QObject::disconnect(aboutToBlock_);
    X11ErrorTrap::remove(display_);
    // A broken display is not closed through Xlib (closing writes to it); its memory is left.
    display_ = nullptr;
    xiOpcode_ = 0;
    hasXTest_ = false;
    emit lost();
}

} // namespace quorvel::x11
