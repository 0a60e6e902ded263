// The lines logged under one logging category while it lives, from whichever thread logs them, each
// as "E <message>" (critical) or "I <message>" (anything else).
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

namespace quorvel::test {

class LogCapture {
public:
    explicit LogCapture(const char* category) : category_(category) {
        instance_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!context.category ||
            QLatin1StringView(context.category) != QLatin1StringView(instance_->category_))
            return;
        std::lock_guard lock(instance_->mutex_);
        instance_->lines_ << (type == QtCriticalMsg ? QStringLiteral("E ") : QStringLiteral("I ")) + message;
    }

    static inline LogCapture* instance_ = nullptr;
    const char* category_;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};

} // namespace quorvel::test
