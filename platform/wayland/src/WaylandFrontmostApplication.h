// The frontmost application of a Wayland session, where the compositor tells it: GNOME Shell's
// introspection interface (org.gnome.Shell.Introspect: the focused window's application id and
// title) when the shell allows it. Elsewhere nothing tells, and the context is the unknown form, so
// that the category is "other"; that is logged once.
#pragma once

#include "quorvel/core/AppContext.h"
#include "quorvel/core/DesktopEntries.h"

#include <QDBusConnection>
#include <QObject>

namespace quorvel::wayland {

class WaylandFrontmostApplication final : public QObject, public FrontmostApplication {
    Q_OBJECT
public:
    WaylandFrontmostApplication(QDBusConnection bus, DesktopEntries& entries, QObject* parent = nullptr);

    // The focused window as last reported; the changes are followed in the background, so this
    // never waits.
    AppContext current() override;
    // Whether the compositor answered at all.
    bool isKnown() const { return known_; }

private slots:
    void refresh();

private:
    void windowsRead(const QVariantMap& windows);

    QDBusConnection bus_;
    DesktopEntries& entries_;
    AppContext current_ = AppContext::unknown();
    bool known_ = false;
    bool loggedUnknown_ = false;
    bool pending_ = false;
};

} // namespace quorvel::wayland
