// The general pasteboard (the desktop's clipboard) as the action tables and text insertion use it;
// the clipboard implementation needs Qt Gui and lives beside the core library (qv_core_gui).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace quorvel {

// Every format of the pasteboard's content with its bytes, in the order its owner offers them.
using PasteboardSnapshot = std::vector<std::pair<QString, QByteArray>>;

// The most bytes of one format a snapshot keeps: a larger format (a big image, say) is left out, which
// the log says, and the content comes back after a dictation without it.
inline constexpr qsizetype maxPasteboardFormatBytes = 32 * 1024 * 1024;

// Formats a clipboard lists that are the selection protocol's own or Qt's aliases of another format,
// not content to carry over.
inline bool isPasteboardContentFormat(const QString& format) {
    return !format.isEmpty() && !format.startsWith(QLatin1StringView("application/x-qt-")) &&
           format != QLatin1StringView("TARGETS") && format != QLatin1StringView("MULTIPLE") &&
           format != QLatin1StringView("TIMESTAMP") && format != QLatin1StringView("SAVE_TARGETS");
}

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Clears the pasteboard and leaves the text as its only content, as plain text.
    void setPlainText(const QString& text) { writeText(text, {}); }
    // The same; `onFetched` is called on the main thread each time another program reads the text
    // (a paste target fetching it, or a clipboard manager copying it).
    virtual void writeText(const QString& text, std::function<void()> onFetched) = 0;
    // Reads the current content and calls `done` with it once, on the main thread, after this call
    // has returned. The reading holds the main thread up only where the clipboard can be read
    // nowhere else: a large format or a slow owner costs the wait, never the user interface. A format
    // whose bytes cannot be read, or that is larger than the cap (maxPasteboardFormatBytes unless an
    // implementation says otherwise), is left out; an empty pasteboard gives an empty snapshot.
    virtual void snapshot(std::function<void(PasteboardSnapshot)> done) = 0;
    // Clears the pasteboard and offers the snapshot's formats again, byte for byte; an empty
    // snapshot leaves it empty.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;
    // Rises with every change of the content, by this program or any other.
    virtual quint64 changeCount() const = 0;
};

} // namespace quorvel
