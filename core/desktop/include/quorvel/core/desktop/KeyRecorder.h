// Captures one key press in the application's own windows and names it, for the push-to-talk and
// lock key settings. The names are the ones KeySpec::parse reads, where the key can serve as one.
#pragma once

#include "quorvel/core/desktop/KeySpec.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// One key event of the application's own windows, as a UI toolkit adapter reports it.
struct LocalKeyEvent {
    enum class Type { keyDown, keyUp };
    Type type = Type::keyDown;
    std::optional<std::uint16_t> code; // none for keys without a code
    ModifierFlags flags = 0;           // the modifiers held with the key, the key itself included
    std::optional<QString> characters; // what the key types, Shift applied and other modifiers ignored
};

// Key events of the application's own windows (an event filter of the UI toolkit).
class LocalKeyMonitor {
public:
    virtual ~LocalKeyMonitor() = default;
    // Hands each key event to the handler on the main thread until remove(); an event for which the
    // handler returns true is swallowed (not delivered to the window).
    virtual void install(std::function<bool(const LocalKeyEvent&)> handler) = 0;
    virtual void remove() = 0;
};

class KeyRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
public:
    explicit KeyRecorder(std::unique_ptr<LocalKeyMonitor> monitor, QObject* parent = nullptr);
    ~KeyRecorder() override;

    // Listens until one key is captured; the callback gets its name. A call while listening is
    // ignored: the first callback stays in force. A modifier key is captured when it is tapped
    // alone (pressed and released with no other key); with another key, the other key is named.
    // Escape is never captured: it cancels takes, so as push-to-talk it would cancel its own take
    // and as lock key it could never lock. It ends listening without a capture (`refused`).
    void begin(std::function<void(const QString&)> onCapture);
    void stop();
    bool listening() const { return listening_; }
    // Whether any recorder of the process listens now. The global hotkeys see the keys pressed in our
    // own windows too: while a key is being recorded, they must not start a take with it.
    static bool anyListening();

    // The name of a key press: special keys by code, then a press with exactly one modifier by the
    // modifier's glyph, then the typed character upper-cased.
    static QString map(const LocalKeyEvent& event);

signals:
    void listeningChanged();
    void refused(const QString& name);

private:
    void setListening(bool listening);
    bool handle(const LocalKeyEvent& event);
    void capture(const QString& name);

    std::unique_ptr<LocalKeyMonitor> monitor_;
    std::function<void(const QString&)> onCapture_;
    bool listening_ = false;
    std::optional<std::uint16_t> pendingModifier_; // a modifier key down with nothing after it yet
};

} // namespace quorvel
