// A key source and a permission probe that tests drive by hand.
#pragma once

#include "quorvel/core/desktop/KeyEventSource.h"
#include "quorvel/core/desktop/Permissions.h"

#include <map>
#include <utility>

namespace quorvel::test {

class FakeKeyEventSource final : public KeyEventSource {
public:
    void watch(const KeySpec& pushToTalk, const KeySpec& lockKey) override {
        watched = {pushToTalk, lockKey};
    }
    bool start(Listener listener) override {
        ++starts;
        // A refused start is still counted, so tests can count attempts; a listener from an
        // earlier start stays in place.
        if (!startSucceeds) return false;
        listener_ = std::move(listener);
        return true;
    }
    void stop() override {
        ++stops;
        listener_ = {};
    }
    std::optional<HeldKeys> heldKeys() override { return held; }

    bool listening() const { return static_cast<bool>(listener_.onEvent); }
    // Modifier changes carry flags and no code, key events a code and flags of 0.
    void flags(ModifierFlags flags) { send({KeyEvent::Type::flagsChanged, flags, std::nullopt}); }
    void down(std::uint16_t code) { send({KeyEvent::Type::keyDown, 0, code}); }
    void up(std::uint16_t code) { send({KeyEvent::Type::keyUp, 0, code}); }
    // Plays a source that dies by itself, without stop(). The listener is taken out before onLost
    // runs, so a start() made from inside that call keeps its new listener, and events sent
    // afterwards without one go nowhere.
    void lose() {
        auto listener = std::exchange(listener_, {});
        if (listener.onLost) listener.onLost();
    }

    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;
    // An empty value stands for a source that cannot tell which keys are down.
    std::optional<HeldKeys> held;
    std::optional<std::pair<KeySpec, KeySpec>> watched; // push-to-talk, lock key: as last told

    void send(const KeyEvent& event) {
        if (listener_.onEvent) listener_.onEvent(event);
    }

private:
    Listener listener_;
};

class FakePermissionProbe final : public PermissionProbe {
public:
    bool isGranted(Permission permission) override {
        ++queries;
        return !missing.contains(permission);
    }
    QString instructions(Permission permission) const override { return Permissions::rawValue(permission); }
    bool canRequest(Permission permission) const override { return requestable.contains(permission); }

    // A permission is granted unless it is listed here, so a fresh probe grants everything.
    std::set<Permission> missing;
    std::set<Permission> requestable;
    int queries = 0;
};

} // namespace quorvel::test
