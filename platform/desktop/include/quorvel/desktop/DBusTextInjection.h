// The developer hook's texts as signals on the session bus: interface "<application id>.debug",
// member "inject", one string, sent from any object path, e.g.
//   dbus-send --session --type=signal / app.quorvel.Quorvel.debug.inject string:"some text"
// A text is admitted only when the bus daemon says its sender runs as this user (the session bus may
// admit others, and a signal names no sender one could trust otherwise) and when it is no longer than
// InjectedTextSource::maxTextLength. The log names refusals by reason and size, never the text.
#pragma once

#include "quorvel/core/InjectedTextSource.h"

#include <QObject>

#include <memory>

class QDBusMessage;

namespace quorvel::desktop {

class DBusTextInjection final : public QObject, public InjectedTextSource {
    Q_OBJECT
public:
    explicit DBusTextInjection(QObject* parent = nullptr);
    ~DBusTextInjection() override;

    bool listen(std::function<void(const QString& text)> onText) override;

    static QString interfaceName();
    static QString memberName();

private slots:
    void received(const QDBusMessage& message);

private:
    std::function<void(const QString&)> onText_;
    bool listening_ = false;
};

} // namespace quorvel::desktop
