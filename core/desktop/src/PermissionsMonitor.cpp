/*
 * Keeps the set of permissions not granted and tells subscribers when it changes. refresh() asks
 * the probe about every permission in allCases, and a timer calls it again and again, one shot at
 * a time. setSharedProbe() has to come before the first shared(), which binds the one monitor to
 * that probe for good.
 */
#include "quorvel/core/desktop/PermissionsMonitor.h"

namespace quorvel {
namespace {
PermissionProbe* sharedProbe = nullptr;
} // namespace

PermissionsMonitor::PermissionsMonitor(PermissionProbe& probe, Clock& clock, QObject* parent)
    : QObject(parent), probe_(probe), clock_(clock) {
    refresh();
    startPolling();
}

PermissionsMonitor::~PermissionsMonitor() = default;

void PermissionsMonitor::setSharedProbe(PermissionProbe* probe) {
    sharedProbe = probe;
}

PermissionsMonitor& PermissionsMonitor::shared() {
    Q_ASSERT_X(sharedProbe, "PermissionsMonitor::shared", "setSharedProbe was not called");
    static PermissionsMonitor monitor(*sharedProbe);
    return monitor;
}

QMetaObject::Connection PermissionsMonitor::subscribe(QObject* context,
                                                      std::function<void(const PermissionSet&)> observer) {
    // The observer hears the present set at once, as the signal reports later changes alone.
    observer(missing_);
    return connect(this, &PermissionsMonitor::missingPermissionsChanged, context, std::move(observer));
}

void PermissionsMonitor::refresh() {
    PermissionSet missing;
    for (Permission permission : Permissions::allCases) {
        if (!probe_.isGranted(permission)) missing.insert(permission);
    }
    if (missing == missing_) return;
    missing_ = std::move(missing);
    emit missingPermissionsChanged(missing_);
    startPolling();
}

void PermissionsMonitor::startPolling() {
    // One-shot timers re-armed at each firing; the period is read when the next one is armed, and a
    // refresh that changes the set re-arms at once.
    timer_ = clock_.startTimer(pollPeriod(), [this] {
        timer_.reset();
        refresh();
        // A refresh that found a change has already armed a timer, and arming again would replace
        // it.
        if (!timer_) startPolling();
    });
}

} // namespace quorvel
