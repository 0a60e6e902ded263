#include "quorvel/core/desktop/ClipboardPasteboard.h"

#include "quorvel/core/base/Logging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Content that tells when another program reads it. The clipboard asks a mime object for a format's
// bytes only to answer a request from outside; the program itself never reads back what it offers.
class FetchTrackingMimeData final : public QMimeData {
public:
    explicit FetchTrackingMimeData(std::function<void()> onFetched) : onFetched_(std::move(onFetched)) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        QVariant data = QMimeData::retrieveData(format, type);
        if (onFetched_ && data.isValid()) {
            // Reported once the request has been answered, from the event loop.
            QMetaObject::invokeMethod(QGuiApplication::instance(), onFetched_, Qt::QueuedConnection);
        }
        return data;
    }

private:
    std::function<void()> onFetched_;
};

} // namespace

ClipboardPasteboard::ClipboardPasteboard(QObject* parent, qsizetype maxFormatBytes)
    : QObject(parent), maxFormatBytes_(maxFormatBytes) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) ++changeCount_;
    });
}

void ClipboardPasteboard::writeText(const QString& text, std::function<void()> onFetched) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // A fresh mime object with only the text: nothing of the previous content survives.
    auto* data = new FetchTrackingMimeData(std::move(onFetched));
    data->setText(text);
    clipboard->setMimeData(data);
}

void ClipboardPasteboard::snapshot(std::function<void(PasteboardSnapshot)> done) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), formats = read()]() mutable { done(std::move(formats)); },
        Qt::QueuedConnection);
}

PasteboardSnapshot ClipboardPasteboard::read() {
    PasteboardSnapshot formats;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return formats;
    for (const QString& format : data->formats()) {
        if (!isPasteboardContentFormat(format)) continue;
        const bool seen = std::any_of(formats.begin(), formats.end(),
                                      [&](const auto& entry) { return entry.first == format; });
        if (seen) continue;
        QByteArray bytes = data->data(format);
        if (bytes.isNull()) continue;
        if (bytes.size() > maxFormatBytes_) {
            qCWarning(lcDictation).noquote()
                << u"The clipboard's content as %1 is larger than %2 bytes: it is left out of what is put "
                   u"back after the dictation"_s.arg(format)
                       .arg(maxFormatBytes_);
            continue;
        }
        formats.emplace_back(format, std::move(bytes));
    }
    return formats;
}

void ClipboardPasteboard::restore(const PasteboardSnapshot& snapshot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (snapshot.empty()) return;
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}

} // namespace quorvel
