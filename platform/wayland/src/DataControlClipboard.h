// The clipboard of a Wayland seat through wlroots' data-control protocol (sway, Hyprland, river,
// labwc, KDE Plasma): read and set without a focused window, which the core Wayland clipboard
// requires and a dictation tool never has. On a connection of our own (WaylandConnection).
//
// Reading asks the owner of the selection for every format at once, and reads the pipes they come
// through on a thread of its own up to a deadline; a format its owner does not hand over in time, or
// that is larger than the cap, is left out and said in the log. What this object offers is served
// from the event loop, which the reading never holds up: it may even be what is read.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QObject>

#include <memory>

namespace quorvel {
class SerialWorker;
}

namespace quorvel::wayland {

class DataControlClipboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `readDeadlineMs`: how long one snapshot waits for the selection's owner at the most.
    explicit DataControlClipboard(int readDeadlineMs = 2000, QObject* parent = nullptr,
                                  qsizetype maxFormatBytes = maxPasteboardFormatBytes);
    ~DataControlClipboard() override;

    // Whether the compositor offers data control on a seat; asks it (a round trip) the first time.
    bool isOffered();

    void writeText(const QString& text, std::function<void()> onFetched) override;
    void snapshot(std::function<void(PasteboardSnapshot)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return changeCount_; }

private:
    struct Session;
    void offer(PasteboardSnapshot content, std::function<void()> onFetched);

    std::unique_ptr<Session> session_;
    int readDeadlineMs_;
    qsizetype maxFormatBytes_;
    quint64 changeCount_ = 0;
    std::unique_ptr<SerialWorker> reader_; // last: a read under way ends before the rest goes
};

} // namespace quorvel::wayland
