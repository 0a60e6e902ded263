// The clipboard of a Wayland seat through wlroots' data-control protocol (sway, Hyprland, river,
// labwc, KDE Plasma): read and set without a focused window, which the core Wayland clipboard
// requires and a dictation tool never has. On a connection of our own (WaylandConnection).
//
// Reading is synchronous, as the pasteboard's contract has it: each format comes through a pipe
// from the program that owns the selection, waited for up to a deadline; a format its owner does not
// hand over in time is left out and said in the log. What this object offers is served from the
// event loop, so it never waits on itself.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QObject>

#include <memory>

namespace quorvel::wayland {

class DataControlClipboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `readDeadlineMs`: how long one snapshot waits for the selection's owner at the most.
    explicit DataControlClipboard(int readDeadlineMs = 2000, QObject* parent = nullptr);
    ~DataControlClipboard() override;

    // Whether the compositor offers data control on a seat; asks it (a round trip) the first time.
    bool isOffered();

    void writeText(const QString& text, std::function<void()> onFetched) override;
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return changeCount_; }

private:
    struct Session;
    void offer(PasteboardSnapshot content, std::function<void()> onFetched);

    std::unique_ptr<Session> session_;
    int readDeadlineMs_;
    quint64 changeCount_ = 0;
};

} // namespace quorvel::wayland
