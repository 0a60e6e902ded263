// One Xlib display connection of the desktop backend, serviced from the Qt event loop: its events go
// to the registered handlers, and a broken connection (the X server gone, or our client killed) is
// reported instead of ending the process, as Xlib would by default. It can be opened again later.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
class QSocketNotifier;

namespace quorvel::x11 {

class X11Connection : public QObject {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11Connection(QString displayName = {}, QObject* parent = nullptr);
    ~X11Connection() override;

    // Opens the display when it is not open (again after a loss); false when it cannot be.
    bool ensureOpen();
    bool isOpen() const { return display_ && !broken_; }
    // The open display, or null (also once it has broken, before lost() is sent).
    Display* display() const { return isOpen() ? display_ : nullptr; }

    bool hasXInput2() const { return xiOpcode_ != 0; }
    int xiOpcode() const { return xiOpcode_; }
    bool hasXTest() const { return hasXTest_; }
    int xkbEventBase() const { return xkbEventBase_; }

    // Every event read from the display goes to each handler; the handle removes it.
    using Handler = std::function<void(XEvent&)>;
    int addEventHandler(Handler handler);
    void removeEventHandler(int handle);

    // Reads and dispatches what the display has sent; called by the event loop, and by whoever
    // made a round trip that may have queued events.
    void processEvents();

    // True when the last requests since clearError() failed with an X error (a window gone, say).
    bool hadError() const { return hadError_; }
    void clearError() { hadError_ = false; }

signals:
    // The connection broke; it is closed, and handlers stay registered for a reopened one.
    void lost();

private:
    friend struct X11ErrorTrap;
    void markBroken();
    void closeBroken();

    QString displayName_;
    Display* display_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QMetaObject::Connection aboutToBlock_;
    int xiOpcode_ = 0;
    bool hasXTest_ = false;
    int xkbEventBase_ = -1;
    bool broken_ = false;
    bool hadError_ = false;
    bool dispatching_ = false;
    std::map<int, Handler> handlers_;
    int nextHandle_ = 1;
};

} // namespace quorvel::x11
