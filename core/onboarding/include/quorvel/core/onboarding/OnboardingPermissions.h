// The three permissions as the first-start flow shows them, live: read from the application's
// permissions monitor (which polls the desktop's probe) while a step that shows them is on screen,
// with the desktop's own words for what to do and its way of asking where it has one (switching the
// accessibility bus on, the portals' consent dialogs). Main thread only.
#pragma once

#include "quorvel/core/desktop/Permissions.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quorvel {

class PermissionsMonitor;

class OnboardingPermissions : public QObject {
    Q_OBJECT
public:
    struct Desktop {
        PermissionsMonitor& monitor;
        PermissionProbe& probe;
        std::function<void()> requestAccess; // asks for Accessibility and Input Monitoring at once
        QString sessionName;                 // "X11" or "Wayland"
    };

    // Reads the state at once; all three must outlive the poller.
    explicit OnboardingPermissions(Desktop desktop, QObject* parent = nullptr);
    ~OnboardingPermissions() override;

    bool micGranted() const { return micGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool inputMonitoringGranted() const { return inputMonitoringGranted_; }
    bool isGranted(Permission permission) const;
    bool allGranted() const { return micGranted_ && accessibilityGranted_ && inputMonitoringGranted_; }
    // How many were missing at the first reading: the switches the flow asks the user to flip.
    int missingAtStart() const { return missingAtStart_; }
    const QString& sessionName() const { return desktop_.sessionName; }

    // Asks the desktop now and takes the answer.
    void refresh();
    // Refreshes now and follows every change the monitor sees until stopPolling().
    void startPolling();
    void stopPolling();
    bool isPolling() const { return polling_; }

    // Whether the desktop can ask the user for it (a dialog, or a switch it can flip itself).
    bool canRequest(Permission permission) const;
    // Asks for it where the desktop can, then refreshes; the answer may arrive later (a dialog).
    void request(Permission permission);
    // What the user does on this desktop to grant it.
    QString instructions(Permission permission) const;

signals:
    // After every refresh, changed or not.
    void changed();

private:
    void read();

    Desktop desktop_;
    bool micGranted_ = false;
    bool accessibilityGranted_ = false;
    bool inputMonitoringGranted_ = false;
    int missingAtStart_ = 0;
    bool polling_ = false;
    QMetaObject::Connection subscription_;
};

} // namespace quorvel
