// Key events of the application's own windows, taken from Qt's event stream by an application-wide
// event filter. Needs a QGuiApplication; main thread only.
#pragma once

#include "quorvel/core/desktop/KeyRecorder.h"

#include <QObject>

class QKeyEvent;

namespace quorvel {

class QtLocalKeyMonitor final : public QObject, public LocalKeyMonitor {
    Q_OBJECT
public:
    explicit QtLocalKeyMonitor(QObject* parent = nullptr);
    ~QtLocalKeyMonitor() override;

    void install(std::function<bool(const LocalKeyEvent&)> handler) override;
    // May be called from inside the handler.
    void remove() override;

    // How a Qt key event reads as a local key event: the key code from the keysym the platform
    // reports (X11 and Wayland), else from Qt's key.
    static LocalKeyEvent translate(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(const LocalKeyEvent&)> handler_;
    bool installed_ = false;
};

} // namespace quorvel
