// The permissions dictation needs and lacks, kept up to date: polled every 0.33 s while one is
// missing (so a permission granted is noticed at once), every 2 s while none is, and whenever the
// application becomes active. Main thread only.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/desktop/Permissions.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace quorvel {

class PermissionsMonitor : public QObject {
    Q_OBJECT
public:
    using PermissionSet = std::set<Permission>;
    static constexpr std::chrono::milliseconds fastPollPeriod{330};
    static constexpr std::chrono::milliseconds slowPollPeriod{2000};

    // Refreshes at once and starts polling; both must outlive the monitor.
    explicit PermissionsMonitor(PermissionProbe& probe, Clock& clock = Clock::system(),
                                QObject* parent = nullptr);
    ~PermissionsMonitor() override;

    // The one monitor of the process, created on first use with the probe given before.
    static PermissionsMonitor& shared();
    static void setSharedProbe(PermissionProbe* probe);

    const PermissionSet& missingPermissions() const { return missing_; }
    // Calls `observer` with the current set now and with every new set afterwards, until `context` is
    // destroyed.
    QMetaObject::Connection subscribe(QObject* context, std::function<void(const PermissionSet&)> observer);

    // Asks the probe now and publishes the set when it changed (the poll period follows it).
    void refresh();
    // The application came to the front (the user may be back from granting something).
    void applicationBecameActive() { refresh(); }

    std::chrono::milliseconds pollPeriod() const {
        return missing_.empty() ? slowPollPeriod : fastPollPeriod;
    }

signals:
    void missingPermissionsChanged(const quorvel::PermissionsMonitor::PermissionSet& missing);

private:
    void startPolling();

    PermissionProbe& probe_;
    Clock& clock_;
    PermissionSet missing_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace quorvel
