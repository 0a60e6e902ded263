#include "quorvel/app/AppDelegate.h"

#include "AppLogging.h"
#include "quorvel/core/AppState.h"
#include "quorvel/core/UpdateController.h"
#include "quorvel/shell/MainWindow.h"
#include "quorvel/shell/MenuBarController.h"
#include "quorvel/shell/OnboardingWindowController.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace quorvel {

Q_LOGGING_CATEGORY(lcApp, "quorvel.app")

AppDelegate::AppDelegate(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    // However the application ends (the Quit item, SIGTERM, SIGINT), pending saves are written first.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        state_.flush();
        qCInfo(lcApp) << "saved; quitting";
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch() {
    qCInfo(lcApp) << "start-up: state";

    qCInfo(lcApp) << "start-up: menu";
    menuBar_ = std::make_unique<MenuBarController>(state_, [] { return std::nullopt; });
    menuBar_->onOpenApp = [this] { openPane(Pane::home); };
    menuBar_->onOpenSettings = [this] { openPane(Pane::advanced); };
    menuBar_->onSelectStyle = [this](std::optional<WritingStyle> style) { selectStyle(style); };
    menuBar_->setUpdates(&UpdateController::shared());
    menuBar_->onOpenUpdates = [this] { openPane(Pane::updates); };
    hasTray_ = menuBar_->install();
    qCInfo(lcApp) << (hasTray_ ? "tray icon shown" : "no tray on this desktop");

    window_ = std::make_unique<MainWindow>(state_, views_, &UpdateController::shared());
    // Without a tray the window is the only way back in, so it keeps a taskbar entry, and closing it
    // is the way out.
    window_->setInTaskbar(state_.showDockIcon() || !hasTray_);
    connect(window_.get(), &MainWindow::closed, this, [this] {
        if (!hasTray_) QCoreApplication::quit();
    });

    qCInfo(lcApp) << "start-up: onboarding";
    const bool onboarding =
        OnboardingWindowController::shared().showIfNeeded([this] { bringMainWindowForward(); });
    if (!onboarding && !hasTray_) {
        bringMainWindowForward();
    }
    qCInfo(lcApp) << "start-up: done";
}

void AppDelegate::bringMainWindowForward() {
    if (OnboardingWindowController::shared().isActive() || !window_) return;
    window_->setInTaskbar(state_.showDockIcon() || !hasTray_);
    window_->bringForward();
}

void AppDelegate::openPane(Pane pane) {
    state_.setPane(pane);
    bringMainWindowForward();
}

void AppDelegate::selectStyle(std::optional<WritingStyle> style) {
    state_.setActiveStyleOverride(style);
    state_.showToast(u"Writing style: "_s + (style ? WritingStyles::rawValue(*style) : u"Automatic"_s));
}

} // namespace quorvel
