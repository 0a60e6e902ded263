// The frontmost application of a Wayland session, where the compositor tells it: GNOME Shell's
// introspection interface (org.gnome.Shell.Introspect: the focused window's application id and
// title) when the shell allows it (its unsafe mode; it refuses otherwise); on wlroots compositors, the
// activated toplevel of the foreign-toplevel protocol. Elsewhere the compositor does not tell
// (isKnown()), and the desktop backend asks the accessibility bus instead.
#pragma once

#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/desktop/DesktopEntries.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>

#include <memory>

class QDBusMessage;

namespace quorvel::wayland {

class ForeignToplevels;

class WaylandFrontmostApplication final : public QObject, public FrontmostApplication {
    Q_OBJECT
public:
    WaylandFrontmostApplication(QDBusConnection bus, DesktopEntries& entries, QObject* parent = nullptr);
    ~WaylandFrontmostApplication() override;

    // The focused window as last reported, asked again for the next call. After a while in which
    // nothing wanted the window, the shell's answer is waited for, takeWait at most.
    AppContext current() override;
    // The compositor's focused toplevel, as last reported: GNOME Shell's window id, or the activated
    // toplevel's on wlroots compositors.
    std::optional<quint64> focusedWindow() override;
    // GNOME Shell does not say when the focus moves between windows of one application: its answer is
    // asked again in the background while it is wanted, one question at a time, once refreshAfter old.
    // It is late once it came longer ago than lateAfter, or when the shell has said that the focus
    // moved to another application since (an answer to a question sent before that does not count);
    // a window's new title asks again but leaves it as it is. Dated from its arrival, each answer lets
    // about lateAfter of typing go however long the shell takes: a slow shell slows typing, never
    // stops it.
    bool focusedWindowLate() override;

    // The window is wanted for this long after a call above: meanwhile the shell's signals ask again
    // at once, otherwise they ask nothing (a title may change many times a second) and the next call
    // asks.
    static constexpr std::chrono::milliseconds wantedFor{500};
    // A question unanswered this long is given up, so that another can still confirm the window
    // within an insertion's wait for it (3 s); a slow shell's answer is waited for until then.
    static constexpr std::chrono::milliseconds questionTimeout{2000};
    // The longest current() waits for the shell's answer.
    static constexpr std::chrono::milliseconds takeWait{100};

    static constexpr std::chrono::milliseconds refreshAfter{25};
    static constexpr std::chrono::milliseconds lateAfter{50};
    // Whether the compositor answered at all.
    bool isKnown() override;

private slots:
    void refresh();
    void windowsChanged();
    void applicationChanged();

private:
    void refreshWhenOld();
    void refreshForTake();
    bool isWanted() const;
    void answered(const QDBusMessage& reply, bool changedSince, bool signalledSince);
    AppContext contextOf(QString appId, const QString& windowClass, const QString& title) const;

    QDBusConnection bus_;
    DesktopEntries& entries_;
    AppContext current_ = AppContext::unknown();
    std::optional<quint64> window_;
    bool known_ = false;
    bool pending_ = false;
    bool changedWhilePending_ = false;
    bool signalledWhilePending_ = false;
    // Since the last call that wanted the window.
    QElapsedTimer wanted_;
    // When the last answer that counts came; invalid: none yet, or none since a change.
    QElapsedTimer answered_;
    std::unique_ptr<ForeignToplevels> toplevels_;
};

} // namespace quorvel::wayland
