// Lines logged under one "quorvel.*" category, from whichever thread logs them, each prefixed with
// "E " (critical) or "I " (anything else).
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

namespace quorvel::test {

// Replaces Qt's message handler for as long as the object lives and collects matching lines until
// take empties them. The static handler finds the object through instance_, so only one capture
// may exist at a time. Messages of other categories are dropped, not passed on.
class LogCapture {
public:
    explicit LogCapture(const char* category = "quorvel.dictation") : category_(category) {
        // Set before the handler is installed, since handle dereferences it at once.
        instance_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        // The handler goes first, for the same reason.
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    QStringList take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!context.category || QLatin1StringView(context.category) != instance_->category_) return;
        std::lock_guard lock(instance_->mutex_);
        instance_->lines_ << (type == QtCriticalMsg ? QStringLiteral("E ") : QStringLiteral("I ")) + message;
    }

    static inline LogCapture* instance_ = nullptr;
    QLatin1StringView category_;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};

} // namespace quorvel::test
