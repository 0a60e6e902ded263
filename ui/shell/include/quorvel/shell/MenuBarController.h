// The application's tray item: a monochrome icon (readable on light and dark panels) with the tooltip
// "quorvel" and a menu rebuilt from the state each time it opens (MenuModel). A click on the icon opens
// the menu as well. The start-up gives it callbacks that open the main window on a pane and set the
// writing-style override; without them it falls back to simpler behaviour of its own.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/shell/MenuModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace quorvel {

class AppState;

class MenuBarController : public QObject {
    Q_OBJECT
public:
    // How long a copied dictation reads "Copied ✓".
    static constexpr std::chrono::milliseconds copiedMarkDuration{2000};

    // `hotkeyStatus` answers none once the services are gone.
    MenuBarController(AppState& state, std::function<std::optional<HotkeyManager::Status>()> hotkeyStatus,
                      Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~MenuBarController() override;

    std::function<void()> onOpenApp;
    std::function<void()> onOpenSettings;
    std::function<void(std::optional<WritingStyle>)> onSelectStyle;
    std::function<void()> onOpenUpdates;
    // Opening the feedback window, and quitting; by default the shared feedback window and the
    // application's own quit.
    std::function<void()> onSendFeedback;
    std::function<void()> onQuit;
    // Held weakly.
    void setUpdates(UpdateController* updates) { updates_ = updates; }
    // Whether a microphone answers, and where the speech model stands, asked as the menu opens; unset,
    // the menu tells of neither as there.
    std::function<bool()> hasMicrophone;
    std::function<SpeechModelStatus()> speechModel;

    // Creates the tray icon and its menu once; true when the desktop has a tray to show it in.
    bool install();
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // What the menu shows now.
    MenuInputs inputs() const;
    std::vector<MenuItemModel> model() const { return MenuModel::build(inputs()); }
    // Refills `menu` from the model (done each time the tray menu is about to open).
    void rebuild(QMenu& menu);
    // What choosing an item does.
    void perform(const MenuItemModel& item);
    std::optional<QUuid> recentlyCopied() const { return recentlyCopiedID_; }

    // The icon: a wave drawn dark with a light rim, so it reads on any panel.
    static QIcon icon();

private:
    void activateMainWindow();
    void togglePill();
    void copyRecent(const QUuid& id);

    AppState& state_;
    std::function<std::optional<HotkeyManager::Status>()> hotkeyStatus_;
    Clock& clock_;
    QPointer<UpdateController> updates_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::optional<QUuid> recentlyCopiedID_;
    std::unique_ptr<TimerHandle> copiedResetTimer_;
};

} // namespace quorvel
