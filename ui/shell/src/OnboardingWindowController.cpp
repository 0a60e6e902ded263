/*
 * Keeps one process-wide active flag and signals its changes.
 */
#include "quorvel/shell/OnboardingWindowController.h"

namespace quorvel {

OnboardingWindowController& OnboardingWindowController::shared() {
    static auto* controller = new OnboardingWindowController; // lives for the whole process
    return *controller;
}

void OnboardingWindowController::setActive(bool active) {
    // Repeating the current value emits nothing. The field changes before the signal, so listeners
    // read the new value.
    if (active_ == active) return;
    active_ = active;
    emit activeChanged(active);
}

bool OnboardingWindowController::showIfNeeded(std::function<void()>) {
    return false;
}

} // namespace quorvel
