// The general pasteboard on the system clipboard (QClipboard's Clipboard mode). Needs a
// QGuiApplication; main thread only.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QObject>

namespace quorvel {

class ClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit ClipboardPasteboard(QObject* parent = nullptr);

    void writeText(const QString& text, std::function<void()> onFetched) override;
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return changeCount_; }

private:
    quint64 changeCount_ = 0;
};

} // namespace quorvel
