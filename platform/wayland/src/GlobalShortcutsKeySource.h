// The hotkeys through the desktop's GlobalShortcuts portal: the push-to-talk, lock and cancel keys
// become shortcuts the user confirms (or changes) once in the desktop's dialog; the portal reports
// each one's press (Activated) and release (Deactivated), which are handed on as the key's own
// events. The desktop consumes a shortcut's key, so the lock and cancel shortcuts have no key of
// their own until the user gives them one: Space and Escape must keep working in every application.
#pragma once

#include "PortalSession.h"
#include "quorvel/core/desktop/KeyEventSource.h"

#include <QDBusMessage>

#include <memory>
#include <optional>

namespace quorvel::wayland {

class GlobalShortcutsKeySource final : public QObject, public KeyEventSource {
    Q_OBJECT
public:
    enum class State { idle, binding, bound, refused, revoked, unavailable };
    // The shortcut ids.
    static inline const QString pushToTalkId = QStringLiteral("push-to-talk");
    static inline const QString lockId = QStringLiteral("lock");
    static inline const QString cancelId = QStringLiteral("cancel");

    explicit GlobalShortcutsKeySource(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsKeySource() override;

    // Whether the session bus has the portal with this interface (asked synchronously: see
    // portalProperty).
    static bool isOffered(QDBusConnection bus);

    void watch(const KeySpec& pushToTalk, const KeySpec& lockKey) override;
    // Binds the shortcuts the first time (the desktop may show its dialog); true while they are
    // bound or being bound. After the user refused, or revoked them, it stays false until bind()
    // is called on the user's request: the hotkeys retry start() on their own, which must not
    // bring the dialog back every few seconds.
    bool start(Listener listener) override;
    void stop() override;
    std::optional<HeldKeys> heldKeys() override;

    // Binds (again) at the user's request, even after a refusal.
    void bind();
    State state() const { return state_; }
    // The triggers the desktop reports for the bound shortcuts ("Ctrl+Space"), by id.
    const QVariantMap& triggers() const { return triggers_; }
    // The preferred trigger a key has in the shortcut notation ("F5", "CTRL+space"); none for a
    // modifier alone, which a desktop shortcut cannot be.
    static std::optional<QString> preferredTrigger(const KeySpec& key);

signals:
    void stateChanged();

private slots:
    void onShortcutSignal(const QDBusMessage& message);

private:
    void setState(State state);
    void dropSession();
    void bound(const QVariantMap& results);
    void lose();
    void deliver(const KeyEvent& event);
    void release();

    QDBusConnection bus_;
    std::unique_ptr<PortalSession> session_;
    State state_ = State::idle;
    KeySpec pushToTalk_ = HotkeyDefaults::pushToTalk;
    KeySpec lockKey_ = HotkeyDefaults::lockKey;
    std::optional<std::pair<KeySpec, KeySpec>> boundKeys_;
    Listener listener_;
    bool running_ = false;
    bool pushToTalkHeld_ = false;
    QVariantMap triggers_;
};

} // namespace quorvel::wayland
