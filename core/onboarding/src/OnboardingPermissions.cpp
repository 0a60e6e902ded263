/*
 * Keeps three permission flags in line with the desktop's monitor and announces each reading, even
 * if no flag changed. A refresh makes the monitor look again before the flags are copied; while
 * polling is on, the monitor's own change signal triggers the copy as well.
 */
#include "quorvel/core/onboarding/OnboardingPermissions.h"

#include "quorvel/core/desktop/PermissionsMonitor.h"

namespace quorvel {

OnboardingPermissions::OnboardingPermissions(Desktop desktop, QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)) {
    refresh();
    // Counted once after the first reading; later grants do not lower it. With only the microphone
    // granted it is 2.
    missingAtStart_ = int(!micGranted_) + int(!accessibilityGranted_) + int(!inputMonitoringGranted_);
}

OnboardingPermissions::~OnboardingPermissions() {
    stopPolling();
}

bool OnboardingPermissions::isGranted(Permission permission) const {
    switch (permission) {
    case Permission::microphone:
        return micGranted_;
    case Permission::accessibility:
        return accessibilityGranted_;
    case Permission::inputMonitoring:
        return inputMonitoringGranted_;
    }
    return false;
}

void OnboardingPermissions::refresh() {
    desktop_.monitor.refresh();
    read();
}

void OnboardingPermissions::read() {
    const auto& missing = desktop_.monitor.missingPermissions();
    micGranted_ = !missing.contains(Permission::microphone);
    accessibilityGranted_ = !missing.contains(Permission::accessibility);
    inputMonitoringGranted_ = !missing.contains(Permission::inputMonitoring);
    emit changed();
}

void OnboardingPermissions::startPolling() {
    // Comes before the polling check, so a repeated start still gives a fresh reading but does not
    // connect a second time.
    refresh();
    if (polling_) return;
    polling_ = true;
    // The monitor polls the desktop itself (faster while something is missing); a change it sees is
    // read here at once.
    subscription_ =
        connect(&desktop_.monitor, &PermissionsMonitor::missingPermissionsChanged, this, [this] { read(); });
}

void OnboardingPermissions::stopPolling() {
    // May be called repeatedly, as the destructor does: disconnecting a connection that is already
    // gone has no effect.
    polling_ = false;
    disconnect(subscription_);
}

bool OnboardingPermissions::canRequest(Permission permission) const {
    return desktop_.requestAccess && desktop_.probe.canRequest(permission);
}

void OnboardingPermissions::request(Permission permission) {
    if (canRequest(permission)) desktop_.requestAccess();
    refresh();
}

QString OnboardingPermissions::instructions(Permission permission) const {
    return desktop_.probe.instructions(permission);
}

} // namespace quorvel
