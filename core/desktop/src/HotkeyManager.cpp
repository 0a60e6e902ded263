#include "quorvel/core/desktop/HotkeyManager.h"

namespace quorvel {

HotkeyManager::HotkeyManager(KeyEventSource& source, PermissionProbe& probe, Clock& clock)
    : source_(source), probe_(probe), clock_(clock) {}

HotkeyManager::~HotkeyManager() {
    if (listening_) source_.stop();
}

void HotkeyManager::setPushToTalk(KeySpec key) {
    pushToTalk_ = key;
    if (isInstalled_ && !isPaused_) {
        teardownListeners();
        arm();
    }
}

void HotkeyManager::setLockKey(KeySpec key) {
    lockKey_ = key;
    if (isInstalled_ && !isPaused_) {
        teardownListeners();
        arm();
    }
}

void HotkeyManager::setScreenLocked(bool locked) {
    if (locked == screenLocked_) return;
    screenLocked_ = locked;
    if (!locked || !recordingActive_) return;
    if (!isLocked_ && !pushToTalk_.isModifier()) spentPressHeld_ = true;
    recordingActive_ = false;
    isLocked_ = false;
}

void HotkeyManager::install() {
    if (isInstalled_) return;
    isInstalled_ = true;
    arm();
}

bool HotkeyManager::permissionsGranted() {
    return probe_.isGranted(Permission::accessibility) && probe_.isGranted(Permission::inputMonitoring);
}

void HotkeyManager::arm() {
    source_.watch(pushToTalk_, lockKey_);
    listening_ =
        source_.start({[this](const KeyEvent& event) { handle(event); }, [this] { handleSourceLost(); }});
    status_ = listening_ && permissionsGranted() ? Status::active : Status::needsPermission;
}

void HotkeyManager::teardownListeners() {
    if (listening_) source_.stop();
    listening_ = false;
    if (recordingActive_) endTake(onFinish);
    modifierHeld_ = false;
    spentPressHeld_ = false;
    isLocked_ = false;
}

HotkeyManager::Status HotkeyManager::refreshPermissionStatus() {
    if (!isInstalled_ || isPaused_) return status_;
    if (!permissionsGranted()) {
        status_ = Status::needsPermission;
    } else if (status_ != Status::active) {
        teardownListeners();
        arm();
    }
    return status_;
}

void HotkeyManager::endTake(const std::function<void()>& callback) {
    recordingActive_ = false;
    isLocked_ = false;
    if (callback) callback();
}

void HotkeyManager::handle(const KeyEvent& event) {
    switch (event.type) {
    case KeyEvent::Type::flagsChanged:
        handleFlags(event.flags);
        break;
    case KeyEvent::Type::keyDown:
        if (event.code) handleKeyDown(*event.code);
        break;
    case KeyEvent::Type::keyUp:
        if (event.code) handleKeyUp(*event.code);
        break;
    }
}

void HotkeyManager::handleFlags(ModifierFlags flags) {
    if (!pushToTalk_.isModifier()) return;
    const ModifierFlags wanted = pushToTalk_.flags();
    if ((flags & wanted) == wanted) {
        if (modifierHeld_) return;
        modifierHeld_ = true;
        if (isLocked_) {
            if (recordingActive_) endTake(onFinish);
            // A press that finishes a locked take is spent: its release starts nothing.
            modifierHeld_ = false;
            return;
        }
        if (recordingActive_ || screenLocked_) return;
        recordingActive_ = true;
        if (onStart) onStart();
    } else {
        if (!modifierHeld_) return;
        modifierHeld_ = false;
        if (isLocked_ || !recordingActive_) return;
        endTake(onFinish);
    }
}

void HotkeyManager::handleKeyDown(std::uint16_t code) {
    if (code == KeyCode::escape && recordingActive_) {
        endTake(onCancel);
        return;
    }
    if (lockEnabled_ && recordingActive_ && !isLocked_ && !lockKey_.isModifier() && code == lockKey_.code()) {
        isLocked_ = true;
        if (onLock) onLock();
        return;
    }
    if (!pushToTalk_.isModifier() && code == pushToTalk_.code()) {
        if (isLocked_ && recordingActive_) {
            endTake(onFinish);
            // Spent until its release: its automatic repeats must not start a take of their own.
            spentPressHeld_ = true;
        } else if (!isLocked_ && !recordingActive_ && !spentPressHeld_) {
            if (screenLocked_) {
                spentPressHeld_ = true;
                return;
            }
            recordingActive_ = true;
            if (onStart) onStart();
        }
        // Any other state: a held key's automatic repeats.
    }
}

void HotkeyManager::handleKeyUp(std::uint16_t code) {
    if (pushToTalk_.isModifier() || code != pushToTalk_.code()) return;
    spentPressHeld_ = false;
    if (!isLocked_ && recordingActive_) endTake(onFinish);
}

void HotkeyManager::handleSourceLost() {
    // The source is gone with its listener: nothing more arrives, not even the release of a held key.
    listening_ = false;
    status_ = Status::needsPermission;
    modifierHeld_ = false;
    spentPressHeld_ = false;
    // Even a locked take ends: neither the push-to-talk key nor Escape can reach it any more.
    if (recordingActive_) endTake(onFinish);
    isLocked_ = false;
    retryArming();
}

void HotkeyManager::retryArming() {
    retry_ = clock_.startTimer(rearmRetryPeriod, [this] {
        retry_.reset();
        if (refreshPermissionStatus() != Status::active && isInstalled_) retryArming();
    });
}

bool HotkeyManager::endTakeIfKeyReleased() {
    if (!recordingActive_ || isLocked_) return false;
    if (listening_) {
        const std::optional<HeldKeys> held = source_.heldKeys();
        if (!held) return false;
        const bool stillHeld = pushToTalk_.isModifier()
                                   ? (held->flags & pushToTalk_.flags()) == pushToTalk_.flags()
                                   : held->codes.contains(pushToTalk_.code());
        if (stillHeld) return false;
    }
    modifierHeld_ = false;
    endTake(onFinish);
    return true;
}

} // namespace quorvel
