// The developer hook's texts from the session bus. A tool sends one string as the method "inject" of
// interface "<application id>.debug" on the object "/app/quorvel/Quorvel" of the bus name
// "<application id>.debug" (a name of its own: the application id itself is the single-instance
// name of the application), for example with
//   dbus-send --session --print-reply --dest=app.quorvel.Quorvel.debug /app/quorvel/Quorvel
//             app.quorvel.Quorvel.debug.inject string:"some text"
// or emits it as a signal of that interface and member from any path. A text is admitted only when the
// bus daemon says its sender runs as this user (the message itself proves nothing, and a session bus
// may admit other users) and when it is no longer than InjectedTextSource::maxTextLength. A signal's
// sender must still be on the bus to be asked about, which a method call's sender always is, waiting
// for the answer: an empty reply, or an error naming the reason (AccessDenied for the sender or the
// size, LimitsExceeded when the receiver turns the text away). The log names refusals by reason and
// size, never the text.
#pragma once

#include "quorvel/core/dictation/InjectedTextSource.h"

#include <QObject>

#include <memory>

class QDBusMessage;

namespace quorvel::dbus {

class DBusTextInjection final : public QObject, public InjectedTextSource {
    Q_OBJECT
public:
    explicit DBusTextInjection(QObject* parent = nullptr);
    ~DBusTextInjection() override;

    // Listens for the signal and serves the method; false when there is no session bus. The method is
    // served only while no other program holds the bus name.
    bool listen(Receiver onText) override;

    static QString busName();
    static QString objectPath();
    static QString interfaceName();
    static QString memberName();

private slots:
    void signalReceived(const QDBusMessage& message);

private:
    class Object;
    // Hands the text on when its sender passes; `verdict` (may be empty) hears the outcome: no error,
    // or the error's name and reason.
    using Verdict = std::function<void(const QString& error, const QString& reason)>;
    void admit(const QDBusMessage& message, Verdict verdict);

    Receiver onText_;
    std::unique_ptr<Object> object_;
    bool listening_ = false;
};

} // namespace quorvel::dbus
