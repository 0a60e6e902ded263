/*
 * Passes the key events of the application's own windows to one handler as LocalKeyEvents.
 * install() stores the handler and sets this object as an event filter on the application;
 * eventFilter() then sees events before their targets do, sends key presses and releases through
 * translate(), and returns the handler's answer to Qt, where true swallows the key. translate()
 * works from the native keysym when there is one and from Qt's key otherwise. remove() undoes
 * install(), and the destructor calls it too.
 */
#include "quorvel/core/desktop/QtLocalKeyMonitor.h"

#include "quorvel/core/desktop/Keysyms.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace quorvel {
namespace {

// Qt's keys for the platforms that report no keysym (offscreen, say). Left and right modifier keys
// look alike here.
std::optional<std::uint16_t> codeForQtKey(int key) {
    switch (key) {
    case Qt::Key_Escape:
        return KeyCode::escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCode::returnKey;
    // Qt reports Shift+Tab as Key_Backtab, a key of its own, so both values lead to the one
    // physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return KeyCode::tab;
    case Qt::Key_Backspace:
        return KeyCode::deleteKey;
    case Qt::Key_Delete:
        return KeyCode::forwardDelete;
    case Qt::Key_Space:
        return KeyCode::space;
    case Qt::Key_Left:
        return KeyCode::left;
    case Qt::Key_Right:
        return KeyCode::right;
    case Qt::Key_Down:
        return KeyCode::down;
    case Qt::Key_Up:
        return KeyCode::up;
    case Qt::Key_Shift:
        return KeyCode::shift;
    case Qt::Key_Control:
        return KeyCode::control;
    case Qt::Key_Alt:
        return KeyCode::option;
    case Qt::Key_AltGr:
        return KeyCode::rightOption;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return KeyCode::command;
    case Qt::Key_Super_R:
        return KeyCode::rightCommand;
    case Qt::Key_CapsLock:
        return KeyCode::capsLock;
    default:
        break;
    }
    // Qt numbers the function keys in sequence, so the distance from F1 gives the name to look up:
    // F12 is 11 past F1 and becomes "f12". F16 and above end in nullopt.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F15) {
        return KeyCodes::functionKeys().at(QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1));
    }
    // Below 0x80 Qt's key values are the ASCII characters, letters as capitals: Key_K is 0x4b,
    // "K". The named keys in the switch lie above that, apart from the space.
    if (key < 0x80) return KeyCodes::code(QChar(static_cast<char16_t>(key)));
    return std::nullopt;
}

ModifierFlags flagsOf(Qt::KeyboardModifiers modifiers) {
    ModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier) flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier) flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier) flags |= ModifierFlag::command;
    return flags;
}

} // namespace

QtLocalKeyMonitor::QtLocalKeyMonitor(QObject* parent) : QObject(parent) {}

QtLocalKeyMonitor::~QtLocalKeyMonitor() {
    remove();
}

void QtLocalKeyMonitor::install(std::function<bool(const LocalKeyEvent&)> handler) {
    handler_ = std::move(handler);
    // A second install() replaces the handler and leaves the filter as it is.
    if (!installed_) QGuiApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void QtLocalKeyMonitor::remove() {
    // The application object may already be gone when the destructor gets here; instance() is then
    // null and there is no filter left to take off.
    if (installed_ && QGuiApplication::instance()) QGuiApplication::instance()->removeEventFilter(this);
    installed_ = false;
    handler_ = nullptr;
}

LocalKeyEvent QtLocalKeyMonitor::translate(const QKeyEvent& event) {
    LocalKeyEvent local;
    local.type =
        event.type() == QEvent::KeyRelease ? LocalKeyEvent::Type::keyUp : LocalKeyEvent::Type::keyDown;
    const quint32 keysym = event.nativeVirtualKey();
    // A keysym decides alone: when it has no key code the result is none, and Qt's key is not
    // tried.
    local.code = keysym != 0 ? Keysyms::keyCode(keysym) : codeForQtKey(event.key());
    local.flags = flagsOf(event.modifiers());
    // Qt's modifiers do not tell left from right. The keysym does: 0xffe4 adds rightControl to
    // control.
    if (keysym != 0) local.flags |= Keysyms::modifierFlags(keysym);
    // Shift applies, Ctrl and Alt do not: Ctrl+K types a control character, its key is still "k".
    QString text = event.text();
    if (!text.isEmpty() && text.front().isPrint()) {
        // Qt's values for keys without a character start at 0x01000000, past the end of Unicode at
        // 0x110000, so the range check keeps them out of the conversion. Ctrl+K arrives with the
        // text 0x0b, which is not printable, so its key 0x4b gives "K", lowered to "k" as Shift is
        // not held.
        local.characters = text;
    } else if (event.key() > 0 && event.key() < 0x110000 && QChar::isPrint(char32_t(event.key()))) {
        const QString key = QString::fromUcs4(std::u32string{char32_t(event.key())}.data(), 1);
        local.characters = event.modifiers() & Qt::ShiftModifier ? key : key.toLower();
    } else {
        local.characters = text;
    }
    return local;
}

bool QtLocalKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (!handler_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // While recording, a key must reach the recorder, not trigger a shortcut.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Qt sends a key event to each object on the way to the focus widget; the window's is the first.
        if (!watched->isWindowType()) return false;
        // remove() empties handler_, which would destroy the callable while it is still running;
        // the copy keeps it alive until the call returns.
        auto handler = handler_; // the handler may remove this monitor
        return handler(translate(*static_cast<QKeyEvent*>(event)));
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace quorvel
