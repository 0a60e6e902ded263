// The feedback form's state and its one operation: a kind (feedback or a bug report), the message (at
// most 4,000 characters), an optional reply address, and the progress of the send through idle,
// sending, sent and failed. A failed send can be sent again; a sent form stays sent. Main thread only.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FeedbackModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, sending, sent, failed };
    // Sends one form; `done` gets whether the backend took it, unless `context` is gone by then.
    using Sender = std::function<void(QObject* context, const QString& kind, const QString& message,
                                      const std::optional<QString>& email, std::function<void(bool)> done)>;

    static constexpr qsizetype maxMessageLength = 4000;
    // How long "sent" shows before onSent runs.
    static constexpr std::chrono::milliseconds sentPause{1200};

    // By default the backend client sends, on the system clock.
    explicit FeedbackModel(Sender sender = {}, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~FeedbackModel() override;

    int kindIndex() const { return kindIndex_; }
    void setKindIndex(int index);
    QString message() const { return message_; }
    // Keeps the first 4,000 characters.
    void setMessage(const QString& message);
    QString email() const { return email_; }
    void setEmail(const QString& email);
    Phase phase() const { return phase_; }

    // Neither sending nor sent, and the message holds more than white space.
    bool canSend() const;
    // Sends the trimmed message as "bug" (segment 1) or "feedback", with the trimmed address when
    // there is one; the fields keep what was typed.
    void send();

    // Runs once, 1.2 s after a successful send.
    std::function<void()> onSent;

signals:
    void changed();

private:
    void setPhase(Phase phase);

    Sender sender_;
    Clock& clock_;
    int kindIndex_ = 0;
    QString message_;
    QString email_;
    Phase phase_ = Phase::idle;
    std::unique_ptr<TimerHandle> sentTimer_;
};

} // namespace quorvel
