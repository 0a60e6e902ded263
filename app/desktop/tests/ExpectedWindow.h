// The main window as the running application lays it out, built in this process by the same code on
// copies of the application's files: where a control is, and what the application should show there.
#pragma once

#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/panes/Panes.h"
#include "quorvel/shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace quorvel::test {

class ExpectedWindow {
public:
    // What the window shows of the data folder: the history and the vocabulary.
    static inline const QStringList copied{QStringLiteral("history/sessions.json"),
                                           QStringLiteral("history/keystrokes.json"),
                                           QStringLiteral("vocabulary.json")};

    // `updates` and `tierDownloads` give the window its Models and Updates panes.
    explicit ExpectedWindow(const QString& data, UpdateController* updates = nullptr,
                            LLMDownloadManager* tierDownloads = nullptr) {
        for (const QString& name : copied) {
            const QString to = folder.path() + QStringLiteral("/data/") + name;
            QDir().mkpath(QFileInfo(to).path());
            if (QFile::exists(data + u'/' + name)) QFile::copy(data + u'/' + name, to);
        }
        state = std::make_unique<AppState>(environmentIn(folder.path(), Clock::system(), login));
        Fonts::load();
        installPanes(views,
                     PaneServices{.state = *state, .updates = updates, .tierDownloads = tierDownloads});
        window = std::make_unique<MainWindow>(*state, views, updates);
        window->resize(MainWindow::fixedSize);
        window->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QWidget* named(const QString& name) {
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->accessibleName() == name && widget->isVisible()) return widget;
        return nullptr;
    }
    QRect rectOf(const QWidget* widget) {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    QPoint centreOf(const QWidget* widget) { return rectOf(widget).center(); }
    QImage shot() {
        settle();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir folder;
    FakeLoginItem login;
    std::unique_ptr<AppState> state;
    PaneViews views;
    std::unique_ptr<MainWindow> window;
};

} // namespace quorvel::test
