// The Wayland session's keys: the GlobalShortcuts portal while it is there and not refused, else the
// kernel's input devices. The choice is made at every start, so a refused or withdrawn portal gives
// way to the input devices at the hotkeys' next try.
#pragma once

#include "EvdevKeySource.h"
#include "GlobalShortcutsKeySource.h"

namespace quorvel::wayland {

class WaylandKeySource final : public KeyEventSource {
public:
    // `portal` none: the desktop has no shortcut portal.
    WaylandKeySource(GlobalShortcutsKeySource* portal, EvdevKeySource& evdev)
        : portal_(portal), evdev_(evdev) {}

    void watch(const KeySpec& pushToTalk, const KeySpec& lockKey) override {
        if (portal_) portal_->watch(pushToTalk, lockKey);
    }
    bool start(Listener listener) override {
        stop();
        if (portal_ && portalUsable() && portal_->start(listener)) {
            active_ = portal_;
            return true;
        }
        if (evdev_.start(std::move(listener))) {
            active_ = &evdev_;
            return true;
        }
        return false;
    }
    void stop() override {
        if (active_) active_->stop();
        active_ = nullptr;
    }
    std::optional<HeldKeys> heldKeys() override { return active_ ? active_->heldKeys() : std::nullopt; }

    const char* kind() const { return !active_ ? "none" : active_ == &evdev_ ? "evdev" : "portal"; }

private:
    bool portalUsable() const {
        using S = GlobalShortcutsKeySource::State;
        const S state = portal_->state();
        return state == S::idle || state == S::binding || state == S::bound;
    }

    GlobalShortcutsKeySource* portal_;
    EvdevKeySource& evdev_;
    KeyEventSource* active_ = nullptr;
};

} // namespace quorvel::wayland
