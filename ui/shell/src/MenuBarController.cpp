/*
 * Puts an icon in the system tray and rebuilds its menu from the current state each time it is
 * about to show. inputs() takes the snapshot that the menu's items are worked out from, rebuild()
 * turns the items into actions, and a chosen one comes back through perform(). There a callback
 * set by the host wins over the built-in behaviour. Apart from the copied mark in an open menu, a
 * change of state shows at the next opening.
 */
#include "quorvel/shell/MenuBarController.h"

#include "FeedbackWindowController.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/shell/MainWindow.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Action = MenuItemModel::Action;

QString menuText(const QString& title) {
    // An ampersand in a dictation would otherwise become a keyboard mnemonic and vanish.
    QString text = title;
    // "R&D" becomes "R&&D", which the menu draws as "R&D" again.
    return text.replace(u'&', u"&&"_s);
}

} // namespace

MenuBarController::MenuBarController(AppState& state,
                                     std::function<std::optional<HotkeyManager::Status>()> hotkeyStatus,
                                     Clock& clock, QObject* parent)
    : QObject(parent), state_(state), hotkeyStatus_(std::move(hotkeyStatus)), clock_(clock) {}

MenuBarController::~MenuBarController() = default;

bool MenuBarController::install() {
    // A second call builds nothing and only reports again whether there is a tray.
    if (!tray_) {
        menu_ = std::make_unique<QMenu>();
        menu_->setToolTipsVisible(true);
        connect(menu_.get(), &QMenu::aboutToShow, this, [this] { rebuild(*menu_); });
        rebuild(*menu_);
        tray_ = std::make_unique<QSystemTrayIcon>(icon());
        tray_->setToolTip(u"quorvel"_s);
        // The tray icon does not take ownership of the menu; menu_ keeps it alive.
        tray_->setContextMenu(menu_.get());
        // A plain click opens the same menu, as a status item does.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Only a plain click is handled here, since the context menu set above answers
                    // the other button by itself.
                    if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible())
                        menu_->popup(QCursor::pos());
                });
        tray_->show();
    }
    // The icon is made and shown even when this is false.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

MenuInputs MenuBarController::inputs() const {
    MenuInputs in;
    in.pillVisible = state_.pillVisible();
    in.pillRestHidden = state_.pillRestHidden();
    // With no callback the status stays unset, which the status line shows as "Mic idle" while the
    // pill is visible.
    in.hotkeys = hotkeyStatus_ ? hotkeyStatus_() : std::nullopt;
    in.hasMicrophone = hasMicrophone && hasMicrophone();
    in.speechModel = speechModel ? speechModel() : SpeechModelStatus{SpeechModelStatus::Kind::missing};
    in.tiers = state_.polishTiers();
    // Read afresh, as the dictation does at each take: a tier installed since counts at once.
    const std::optional<TierManifest> manifest = TierManifest::load();
    const PolishTier* active = PolishTiers::active(in.tiers);
    // No active tier, no readable manifest or a tier not deployed all give false, and the status
    // line then names no model.
    in.activeTierInstalled = active && manifest && manifest->isDeployed(active->id);
    in.styleOverride = state_.activeStyleOverride();
    in.entries = state_.sessions().entries();
    in.recentlyCopied = recentlyCopiedID_;
    if (updates_) {
        in.appUpdateAvailable = updates_->appUpdateAvailable();
        in.modelUpdateAvailable = !updates_->modelUpdatesAvailable().empty();
    }
    return in;
}

void MenuBarController::rebuild(QMenu& menu) {
    // Actions go with the menu they belong to; submenus are children of it.
    menu.clear();
    // A submenu is closed whenever its parent is rebuilt, so it can go at once.
    qDeleteAll(menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    // A std::function, because the lambda has to call itself for submenus.
    const std::function<void(QMenu&, const std::vector<MenuItemModel>&)> fill =
        [&](QMenu& into, const std::vector<MenuItemModel>& items) {
            for (const MenuItemModel& item : items) {
                switch (item.kind) {
                case MenuItemModel::Kind::separator:
                    into.addSeparator();
                    break;
                case MenuItemModel::Kind::submenu:
                    fill(*into.addMenu(menuText(item.title)), item.children);
                    break;
                case MenuItemModel::Kind::item: {
                    QAction* action = into.addAction(menuText(item.title));
                    action->setEnabled(item.enabled());
                    // An unset value means an item without a tick; false means one that can be
                    // ticked but is not. A click flips the tick by itself, and the next rebuild
                    // sets it from the state again.
                    if (item.checked) {
                        action->setCheckable(true);
                        action->setChecked(*item.checked);
                    }
                    if (!item.shortcut.isEmpty()) action->setShortcut(QKeySequence(item.shortcut));
                    if (!item.toolTip.isEmpty()) action->setToolTip(item.toolTip);
                    // The lambda holds its own copy of the item, so a later click does not depend
                    // on the list it came from.
                    connect(action, &QAction::triggered, this, [this, item] { perform(item); });
                    break;
                }
                }
            }
        };
    fill(menu, model());
}

void MenuBarController::perform(const MenuItemModel& item) {
    // A callback replaces the whole default, pane included. Otherwise the pane is selected first,
    // so the window comes up already showing it.
    auto open = [this](const std::function<void()>& callback, std::optional<Pane> pane) {
        if (callback) return callback();
        if (pane) state_.setPane(*pane);
        activateMainWindow();
    };
    switch (item.action) {
    case Action::none:
        break;
    case Action::checkAppUpdate:
        if (updates_) updates_->checkForAppUpdates();
        break;
    case Action::openUpdates:
        open(onOpenUpdates, Pane::updates);
        break;
    case Action::openSettings:
        open(onOpenSettings, Pane::advanced);
        break;
    case Action::openApp:
        open(onOpenApp, std::nullopt);
        break;
    case Action::openHistory:
        // The open callback shows the home pane; history is set after it.
        if (onOpenApp) {
            onOpenApp();
            state_.setPane(Pane::history);
        } else {
            open({}, Pane::history);
        }
        break;
    case Action::selectMode:
    case Action::selectAutomaticMode: {
        const std::optional<WritingStyle> style =
            item.action == Action::selectMode ? item.style : std::nullopt;
        // An empty style means automatic from here on, so a mode item that lacks its style must
        // stop here.
        if (item.action == Action::selectMode && !style) break;
        // The callback takes over the toast as well as the change.
        if (onSelectStyle) return onSelectStyle(style);
        state_.setActiveStyleOverride(style);
        state_.showToast(u"Writing style: "_s + (style ? WritingStyles::rawValue(*style) : u"Automatic"_s));
        break;
    }
    case Action::togglePill:
        togglePill();
        break;
    case Action::copyRecent:
        if (item.entry) copyRecent(*item.entry);
        break;
    case Action::sendFeedback:
        if (onSendFeedback)
            onSendFeedback();
        else
            FeedbackWindowController::shared().show();
        break;
    case Action::quit:
        if (onQuit)
            onQuit();
        else
            QCoreApplication::quit();
        break;
    }
}

void MenuBarController::togglePill() {
    if (state_.onboardingActive()) return;
    EngineActions& actions = state_.actions();
    // Either flag can hide the resting pill, so showing it clears both. This is the same test that
    // titles the menu item "Show pill": visible but hidden at rest counts as not shown.
    if (!state_.pillVisible() || state_.pillRestHidden()) {
        actions.setPillVisibility(true);
        actions.setPillRestHidden(false);
    } else {
        // Still enabled, so it shows while dictating; only its resting look is hidden.
        actions.setPillRestHidden(true);
    }
}

void MenuBarController::copyRecent(const QUuid& id) {
    const auto& entries = state_.sessions().entries();
    // Looked up by id, not position, as the history may have changed since the menu was built. An
    // entry that is gone copies nothing and leaves the mark alone.
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const DictationEntry& e) { return e.id == id; });
    if (entry == entries.end()) return;
    // The same version of the text as the menu title shows, but whole, neither trimmed nor cut.
    state_.actions().copyText(entry->showRaw ? entry->raw : entry->polished);
    recentlyCopiedID_ = id;
    // Running out only clears the id; the item gets its own title back at the next rebuild.
    copiedResetTimer_ = clock_.startTimer(copiedMarkDuration, [this] { recentlyCopiedID_.reset(); });
    // An open menu shows the mark at once.
    if (menu_ && menu_->isVisible()) rebuild(*menu_);
}

void MenuBarController::activateMainWindow() {
    // The main window itself, not whichever window happens to come first (the feedback window can).
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget)) {
            // The taskbar wish is set before the window is shown. While onboarding is active the
            // window still hides itself again.
            window->setInTaskbar(true);
            window->bringForward();
            return;
        }
}

QIcon MenuBarController::icon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        for (qreal ratio : {1.0, 2.0}) {
            // Side 22 at ratio 2 gives 44 by 44 pixels, yet drawing still uses coordinates up to
            // 22 because the ratio is set before the painter opens.
            QPixmap pixmap(QSize(side, side) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box(side * 0.08, side * 0.08, side * 0.84, side * 0.84);
            // A light rim under a dark glyph: one of the two always contrasts with the panel.
            QVIconGlyph rim = QVIconGlyph::of(QVIcon::wave);
            // The extra width is in view-box units, scaled so that it looks alike at every size: a
            // view box of 24 gets 3.6 units at side 16 and 1.2 at side 48.
            for (QVIconPath& path : rim.paths)
                path.strokeWidth += 2.4 * rim.viewBox / side;
            paintIcon(painter, rim, box, QColor(255, 255, 255, 230));
            paintIcon(painter, QVIcon::wave, box, Theme::ink);
            // The painter is still in scope, so it is ended by hand before the pixmap goes into
            // the icon.
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

} // namespace quorvel
