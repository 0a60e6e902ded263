// The UI kit's value types that the application state holds: the main window draws them.
#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace quorvel {

// A handle naming one of the UI kit's vector icons; the kit draws it.
enum class QVIcon {
    home,
    dictation,
    models,
    transcribe,
    vocabulary,
    replacements,
    history,
    cleanup,
    modes,
    advanced,
    privacy,
    sidebarToggle,
    wave,
    keyboard,
    copy,
    undo,
    sparkle,
    dropTray
};

enum class ToyButtonKind { primary, lite, danger, yellow };

// An in-window confirmation dialog; `action` runs when the user confirms.
struct ConfirmRequest {
    QUuid id;
    QString title;
    QString message;
    QString confirmLabel;
    ToyButtonKind confirmKind = ToyButtonKind::primary;
    std::function<void()> action;
};

struct MoreMenuItem {
    QUuid id;
    QString label;
    bool destructive = false;
    std::function<void()> action;
};

// A pop-up menu anchored at a rectangle in the main window's coordinates.
struct MoreMenuRequest {
    QUuid id;
    QRectF anchor;
    std::vector<MoreMenuItem> items;
};

} // namespace quorvel
