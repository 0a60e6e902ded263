#include "quorvel/core/desktop/KeyRecorder.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using KeyName = std::pair<std::uint16_t, const char16_t*>;

// The names of modifier keys tapped alone.
constexpr KeyName modifierKeyNames[] = {
    {KeyCode::shift, u"shift"},   {KeyCode::rightShift, u"right shift"},
    {KeyCode::control, u"ctrl"},  {KeyCode::rightControl, u"right ctrl"},
    {KeyCode::option, u"alt"},    {KeyCode::rightOption, u"right alt"},
    {KeyCode::command, u"super"}, {KeyCode::rightCommand, u"right super"},
};

// Keys named by their code whatever is held with them.
constexpr KeyName specialKeyNames[] = {
    {KeyCode::returnKey, u"return"},
    {KeyCode::tab, u"tab"},
    {KeyCode::space, u"space"},
    {KeyCode::deleteKey, u"delete"},
    {KeyCode::escape, u"esc"},
    {KeyCode::capsLock, u"caps"},
    {KeyCode::function, u"fn"},
    {KeyCode::left, u"←"},
    {KeyCode::right, u"→"},
    {KeyCode::down, u"↓"},
    {KeyCode::up, u"↑"},
    {122, u"F1"},
    {120, u"F2"},
    {99, u"F3"},
    {118, u"F4"},
    {96, u"F5"},
    {97, u"F6"},
    {98, u"F7"},
    {100, u"F8"},
    {101, u"F9"},
    {109, u"F10"},
    {103, u"F11"},
    {111, u"F12"},
};

// Recorders listening now; main thread only.
int listeningRecorders = 0;

template <std::size_t N> std::optional<QString> nameOf(std::uint16_t code, const KeyName (&names)[N]) {
    for (const auto& [key, name] : names) {
        if (key == code) return QString::fromUtf16(name);
    }
    return std::nullopt;
}

std::optional<QString> modifierKeyName(std::uint16_t code) {
    return nameOf(code, modifierKeyNames);
}

} // namespace

KeyRecorder::KeyRecorder(std::unique_ptr<LocalKeyMonitor> monitor, QObject* parent)
    : QObject(parent), monitor_(std::move(monitor)) {}

KeyRecorder::~KeyRecorder() {
    if (!listening_) return;
    monitor_->remove();
    --listeningRecorders;
}

bool KeyRecorder::anyListening() {
    return listeningRecorders > 0;
}

void KeyRecorder::setListening(bool listening) {
    listening_ = listening;
    listeningRecorders += listening ? 1 : -1;
}

void KeyRecorder::begin(std::function<void(const QString&)> onCapture) {
    if (listening_) return;
    setListening(true);
    onCapture_ = std::move(onCapture);
    pendingModifier_.reset();
    QPointer<KeyRecorder> self(this);
    monitor_->install([self](const LocalKeyEvent& event) { return self && self->handle(event); });
    emit listeningChanged();
}

void KeyRecorder::stop() {
    if (!listening_) return;
    setListening(false);
    monitor_->remove();
    emit listeningChanged();
}

bool KeyRecorder::handle(const LocalKeyEvent& event) {
    if (!listening_) return false;
    if (event.type == LocalKeyEvent::Type::keyUp) {
        if (!pendingModifier_ || event.code != pendingModifier_) return false;
        capture(*modifierKeyName(*pendingModifier_));
        return true;
    }
    if (event.code && modifierKeyName(*event.code)) {
        pendingModifier_ = event.code;
        return true;
    }
    pendingModifier_.reset();
    const QString name = map(event);
    if (event.code == KeyCode::escape) {
        stop();
        emit refused(name);
        return true;
    }
    capture(name);
    return true;
}

void KeyRecorder::capture(const QString& name) {
    auto callback = std::move(onCapture_);
    stop();
    if (callback) callback(name);
}

QString KeyRecorder::map(const LocalKeyEvent& event) {
    if (event.code) {
        if (auto name = nameOf(*event.code, specialKeyNames)) return *name;
    }
    switch (event.flags & ModifierFlag::deviceIndependentMask) {
    case ModifierFlag::shift:
        return u"⇧"_s;
    case ModifierFlag::control:
        return u"⌃"_s;
    case ModifierFlag::option:
        return u"⌥"_s;
    case ModifierFlag::command:
        return u"❖"_s;
    default:
        break;
    }
    if (!event.characters) return u"key"_s;
    const QString& characters = *event.characters;
    // One user-perceived character: a letter or digit, or a symbol beyond the 16-bit range.
    if (characters.size() == 1 || (characters.size() == 2 && characters.front().isHighSurrogate())) {
        const char32_t c = characters.toUcs4().front();
        if (!QChar::isSpace(c) && c != U'\n' && c != U'\r') return characters.toUpper();
    }
    return characters;
}

} // namespace quorvel
