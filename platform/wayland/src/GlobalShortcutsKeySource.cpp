#include "GlobalShortcutsKeySource.h"

#include "PortalTypes.h"
#include "WaylandLogging.h"

#include <QDBusMessage>

namespace quorvel::wayland {
namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

QVariantMap shortcut(const QString& description, const std::optional<QString>& trigger) {
    QVariantMap properties{{QStringLiteral("description"), description}};
    if (trigger) properties.insert(QStringLiteral("preferred_trigger"), *trigger);
    return properties;
}

} // namespace

GlobalShortcutsKeySource::GlobalShortcutsKeySource(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    registerPortalTypes();
    for (const QString& name : {QStringLiteral("Activated"), QStringLiteral("Deactivated")})
        bus_.connect(portalService, portalPath, interfaceName, name, this,
                     SLOT(onShortcutSignal(QDBusMessage)));
}

GlobalShortcutsKeySource::~GlobalShortcutsKeySource() {
    for (const QString& name : {QStringLiteral("Activated"), QStringLiteral("Deactivated")})
        bus_.disconnect(portalService, portalPath, interfaceName, name, this,
                        SLOT(onShortcutSignal(QDBusMessage)));
}

bool GlobalShortcutsKeySource::isOffered(QDBusConnection bus) {
    return portalProperty(std::move(bus), interfaceName, QStringLiteral("version")).has_value();
}

std::optional<QString> GlobalShortcutsKeySource::preferredTrigger(const KeySpec& key) {
    if (key.isModifier()) return std::nullopt;
    const std::uint16_t code = key.code();
    for (const auto& [character, letterCode] : KeyCodes::letters())
        if (letterCode == code) return QString(character);
    for (const auto& [name, functionCode] : KeyCodes::functionKeys())
        if (functionCode == code) return name.toUpper();
    switch (code) {
    case KeyCode::space:
        return QStringLiteral("space");
    case KeyCode::returnKey:
        return QStringLiteral("Return");
    case KeyCode::tab:
        return QStringLiteral("Tab");
    case KeyCode::deleteKey:
        return QStringLiteral("BackSpace");
    case KeyCode::escape:
        return QStringLiteral("Escape");
    case KeyCode::left:
        return QStringLiteral("Left");
    case KeyCode::right:
        return QStringLiteral("Right");
    case KeyCode::up:
        return QStringLiteral("Up");
    case KeyCode::down:
        return QStringLiteral("Down");
    default:
        return std::nullopt;
    }
}

void GlobalShortcutsKeySource::watch(const KeySpec& pushToTalk, const KeySpec& lockKey) {
    pushToTalk_ = pushToTalk;
    lockKey_ = lockKey;
    // Other keys: the bound shortcuts no longer say what the user asked for. The next start binds
    // anew in a new session (a session binds once); the desktop keeps the user's own triggers.
    if (boundKeys_ && *boundKeys_ != std::pair(pushToTalk, lockKey) && state_ == State::bound) {
        release();
        dropSession();
        boundKeys_.reset();
        setState(State::idle);
    }
}

bool GlobalShortcutsKeySource::start(Listener listener) {
    stop();
    if (state_ == State::idle) bind();
    if (state_ != State::binding && state_ != State::bound) return false;
    listener_ = std::move(listener);
    running_ = true;
    return true;
}

void GlobalShortcutsKeySource::stop() {
    running_ = false;
    listener_ = {};
}

std::optional<HeldKeys> GlobalShortcutsKeySource::heldKeys() {
    if (state_ != State::bound) return std::nullopt;
    HeldKeys held;
    if (pushToTalkHeld_) {
        if (pushToTalk_.isModifier()) {
            held.flags = pushToTalk_.flags();
        } else {
            held.codes.insert(pushToTalk_.code());
        }
    }
    return held;
}

// Called from the session's own callbacks too: it goes once they are over.
void GlobalShortcutsKeySource::dropSession() {
    if (!session_) return;
    session_->close();
    session_.release()->deleteLater();
}

void GlobalShortcutsKeySource::bind() {
    release();
    dropSession();
    session_ = std::make_unique<PortalSession>(bus_, interfaceName);
    connect(session_.get(), &PortalSession::closed, this, [this] {
        qCInfo(lcWayland) << "The desktop withdrew the global shortcuts";
        setState(State::revoked);
        lose();
    });
    setState(State::binding);
    const auto keys = std::pair(pushToTalk_, lockKey_);
    session_->create({}, [this, keys](PortalResponse response, const QString& error) {
        if (response != PortalResponse::success) {
            qCInfo(lcWayland).noquote()
                << "No global-shortcuts session:" << (error.isEmpty() ? QStringLiteral("refused") : error);
            dropSession();
            setState(response == PortalResponse::cancelled ? State::refused : State::unavailable);
            return lose();
        }
        const PortalShortcuts shortcuts{
            {pushToTalkId,
             shortcut(QStringLiteral("Push to talk (hold to dictate)"), preferredTrigger(keys.first))},
            {lockId, shortcut(QStringLiteral("Keep dictating hands-free (while holding push to talk)"),
                              std::nullopt)},
            {cancelId, shortcut(QStringLiteral("Cancel the dictation"), std::nullopt)},
        };
        session_->request(
            QStringLiteral("BindShortcuts"), {QVariant::fromValue(shortcuts), QString()}, {},
            [this, keys](PortalResponse response, const QVariantMap& results, const QString& error) {
                if (response != PortalResponse::success) {
                    qCInfo(lcWayland).noquote() << "Global shortcuts not bound:"
                                                << (error.isEmpty() ? QStringLiteral("refused") : error);
                    dropSession();
                    setState(response == PortalResponse::cancelled ? State::refused : State::unavailable);
                    return lose();
                }
                boundKeys_ = keys;
                bound(results);
            });
    });
}

void GlobalShortcutsKeySource::bound(const QVariantMap& results) {
    triggers_.clear();
    for (const PortalShortcut& s : portalShortcuts(results.value(QStringLiteral("shortcuts"))))
        triggers_.insert(s.id, s.properties.value(QStringLiteral("trigger_description")));
    qCInfo(lcWayland).noquote() << "Global shortcuts bound; push to talk:"
                                << triggers_.value(pushToTalkId).toString();
    setState(State::bound);
}

void GlobalShortcutsKeySource::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

void GlobalShortcutsKeySource::lose() {
    pushToTalkHeld_ = false;
    if (!running_) return;
    running_ = false;
    auto listener = std::exchange(listener_, {});
    if (listener.onLost) listener.onLost();
}

// A shortcut held when the session goes is released first.
void GlobalShortcutsKeySource::release() {
    if (!pushToTalkHeld_) return;
    pushToTalkHeld_ = false;
    if (pushToTalk_.isModifier()) {
        deliver({KeyEvent::Type::flagsChanged, 0, std::nullopt});
    } else {
        deliver({KeyEvent::Type::keyUp, 0, pushToTalk_.code()});
    }
}

// Activated and Deactivated are (o session, s id, t timestamp, a{sv} options). They are taken as the
// message itself: QtDBus refuses a typed slot with an object path and a 64-bit number as these have.
void GlobalShortcutsKeySource::onShortcutSignal(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (!session_ || args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_->handle()) return;
    const QString id = args[1].toString();
    const bool pressed = message.member() == QLatin1StringView("Activated");
    if (id == pushToTalkId) {
        if (!pressed) return release();
        pushToTalkHeld_ = true;
        if (pushToTalk_.isModifier()) {
            deliver({KeyEvent::Type::flagsChanged, pushToTalk_.flags(), std::nullopt});
        } else {
            deliver({KeyEvent::Type::keyDown, 0, pushToTalk_.code()});
        }
        return;
    }
    const auto type = pressed ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    if (id == lockId) {
        if (!lockKey_.isModifier()) deliver({type, 0, lockKey_.code()});
    } else if (id == cancelId) {
        deliver({type, 0, KeyCode::escape});
    }
}

void GlobalShortcutsKeySource::deliver(const KeyEvent& event) {
    if (running_ && listener_.onEvent) listener_.onEvent(event);
}

} // namespace quorvel::wayland
