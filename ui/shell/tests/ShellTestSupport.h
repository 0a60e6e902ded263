// An application state of its own for each test (files in a temporary folder, toasts on a manual
// clock), and screenshots kept for people to look at.
#pragma once

#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "KitTestSupport.h"
#include "ManualClock.h"
#include "quorvel/core/state/AppState.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace quorvel::test {

struct StateRig {
    QTemporaryDir folder;
    ManualClock clock;
    FakeLoginItem login;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(environmentIn(folder.path(), clock, login));
};

// The texts of every label inside `widget`, in creation order.
inline QStringList labelTexts(const QWidget* widget) {
    QStringList all;
    for (auto* label : widget->findChildren<QLabel*>())
        all << label->text();
    return all;
}

// Writes `image` as build/screenshots/<name>.png, where people look at it.
inline QString keepScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QV_SHELL_SCREENSHOTS));
    const QString path = QStringLiteral(QV_SHELL_SCREENSHOTS) + u'/' + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

} // namespace quorvel::test
