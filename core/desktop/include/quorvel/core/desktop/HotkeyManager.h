// The global hotkeys: the push-to-talk key, the lock key while a take records and Escape, watched in
// every application through a desktop backend's key source and never consumed. They drive four
// callbacks: start, lock, finish and cancel. Main thread only.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/desktop/KeyEventSource.h"
#include "quorvel/core/desktop/KeySpec.h"
#include "quorvel/core/desktop/Permissions.h"

#include <functional>
#include <memory>

namespace quorvel {

class HotkeyManager {
public:
    using KeySpec = quorvel::KeySpec;
    enum class Status { active, needsPermission, inactive };

    // After the key source is lost, re-arming is tried this often until it works again (the
    // permissions may not change, so no permission refresh comes to do it).
    static constexpr std::chrono::milliseconds rearmRetryPeriod{2000};

    // Created idle and unarmed, status inactive; the references must outlive the manager.
    HotkeyManager(KeyEventSource& source, PermissionProbe& probe, Clock& clock = Clock::system());
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Unset callbacks are skipped; the state changes all the same. Called on the main thread from
    // the key handlers; assigning one takes effect at the next event.
    std::function<void()> onStart;
    std::function<void()> onLock;
    std::function<void()> onFinish;
    std::function<void()> onCancel;

    Status status() const { return status_; }

    // Assigning a key re-arms the installed manager, which ends a take in progress (onFinish).
    const KeySpec& pushToTalk() const { return pushToTalk_; }
    void setPushToTalk(KeySpec key);
    const KeySpec& lockKey() const { return lockKey_; }
    void setLockKey(KeySpec key);
    bool lockEnabled() const { return lockEnabled_; }
    void setLockEnabled(bool enabled) { lockEnabled_ = enabled; }
    // While the screen is locked the keys start nothing, and a take in progress ends without a
    // callback: its owner follows the same lock and drops the take (nothing may be typed into the
    // locker's prompt). A key held through the unlock starts a take only when pressed again.
    bool isScreenLocked() const { return screenLocked_; }
    void setScreenLocked(bool locked);
    // While paused, key assignments and permission refreshes leave the listeners alone.
    bool isPaused() const { return isPaused_; }
    void setPaused(bool paused) { isPaused_ = paused; }

    // Arms the manager once; later calls do nothing.
    void install();
    bool isInstalled() const { return isInstalled_; }
    // Re-arms when both permissions are granted and the manager is not active (after they were
    // granted, or after the key source was lost); returns the status.
    Status refreshPermissionStatus();

    // A take as the keys see it.
    bool recordingActive() const { return recordingActive_; }
    bool isLocked() const { return isLocked_; }
    bool modifierHeld() const { return modifierHeld_; }

    // For a watchdog while a take records on a held push-to-talk key: when the key source says the
    // key is no longer held (its release was lost), or the source can tell nothing because it is
    // gone, the take ends as on a release (onFinish). Returns whether it ended the take. A locked
    // take does not depend on a held key and is left alone.
    bool endTakeIfKeyReleased();

private:
    void arm();
    void teardownListeners();
    void handle(const KeyEvent& event);
    void handleFlags(ModifierFlags flags);
    void handleKeyDown(std::uint16_t code);
    void handleKeyUp(std::uint16_t code);
    void handleSourceLost();
    void retryArming();
    bool permissionsGranted();
    void endTake(const std::function<void()>& callback);

    KeyEventSource& source_;
    PermissionProbe& probe_;
    Clock& clock_;
    std::unique_ptr<TimerHandle> retry_;
    Status status_ = Status::inactive;
    KeySpec pushToTalk_ = HotkeyDefaults::pushToTalk;
    KeySpec lockKey_ = HotkeyDefaults::lockKey;
    bool lockEnabled_ = true;
    bool isInstalled_ = false;
    bool isPaused_ = false;
    bool listening_ = false; // the source delivers to us
    bool modifierHeld_ = false;
    // The character key's press that finished a locked take, or came while the screen was locked, is
    // down: it and its repeats start nothing.
    bool spentPressHeld_ = false;
    bool recordingActive_ = false;
    bool isLocked_ = false;
    bool screenLocked_ = false;
};

} // namespace quorvel
