// The toplevel windows of a wlroots compositor (sway, Hyprland, river, labwc, ...) through its
// foreign-toplevel management protocol: each window's application id and title, and which one is
// activated. Read on a Wayland connection of our own as the events arrive; only the first question
// waits, for the compositor's first answer (two round trips).
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel::wayland {

class ForeignToplevels final : public QObject {
    Q_OBJECT
public:
    struct Toplevel {
        QString appId;
        QString title;
        quint64 id = 0; // this toplevel's own, never given to another while this object lives
    };

    explicit ForeignToplevels(QObject* parent = nullptr);
    ~ForeignToplevels() override;

    // Whether the compositor offers the protocol; false after the connection is lost.
    bool isOffered();
    // The activated toplevel, if any.
    std::optional<Toplevel> activated() const;

signals:
    // A toplevel was activated, renamed or closed, or the protocol came or went.
    void changed();

private:
    struct Windows;
    std::unique_ptr<Windows> windows_;
};

} // namespace quorvel::wayland
