// The general pasteboard on the system clipboard (QClipboard's Clipboard mode). Needs a
// QGuiApplication; main thread only. Qt reads the clipboard on the main thread alone, so a snapshot
// taken here waits there: desktop backends that can read the clipboard elsewhere do so.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QObject>

namespace quorvel {

class ClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `maxFormatBytes`: the cap on one format's bytes in a snapshot.
    explicit ClipboardPasteboard(QObject* parent = nullptr,
                                 qsizetype maxFormatBytes = maxPasteboardFormatBytes);

    void writeText(const QString& text, std::function<void()> onFetched) override;
    void snapshot(std::function<void(PasteboardSnapshot)> done) override;
    // The same, read at once.
    PasteboardSnapshot read();
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return changeCount_; }

private:
    quint64 changeCount_ = 0;
    qsizetype maxFormatBytes_;
};

} // namespace quorvel
