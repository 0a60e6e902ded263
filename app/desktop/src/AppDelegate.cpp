#include "quorvel/app/AppDelegate.h"

#include "AppLogging.h"
#include "quorvel/app/LiveActions.h"
#include "quorvel/core/desktop/DesktopIntegration.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/KeyRecorder.h"
#include "quorvel/core/desktop/LoginItem.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/onboarding/LiveOnboardingEngine.h"
#include "quorvel/core/onboarding/OnboardingPermissions.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/onboarding/OnboardingWindowController.h"
#include "quorvel/panes/Panes.h"
#include "quorvel/pill/PillWindow.h"
#include "quorvel/platform/audio/PulseInputDevices.h"
#include "quorvel/platform/audio/PulseInputWatch.h"
#include "quorvel/platform/dbus/DesktopNotifications.h"
#include "quorvel/platform/session/DesktopSession.h"
#include "quorvel/road/SystemServices.h"
#include "quorvel/shell/MainWindow.h"
#include "quorvel/shell/MenuBarController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quorvel {

Q_LOGGING_CATEGORY(lcApp, "quorvel.app")

namespace {

// How long a quit waits for the sound server to take back the volumes a take lowered.
constexpr std::chrono::seconds quitSoundLimit{3};

void step(const char* name) {
    qCInfo(lcApp, "start-up: %s", name);
}

} // namespace

AppDelegate::AppDelegate(AppState& state, SystemServicesOptions options, QObject* parent)
    : QObject(parent), state_(state), options_(std::move(options)) {
    // However the application ends (the Quit item, SIGTERM, SIGINT), pending saves are written first,
    // then the music a take in progress turned down comes back: the process ends without destructors.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        state_.flush();
        qCInfo(lcApp) << "saved; quitting";
        if (services_ && !services_->restorePlaybackBeforeExit(quitSoundLimit))
            qCWarning(lcApp)
                << "the sound server did not answer: lowered playback is set back at the next start";
    });
}

AppDelegate::~AppDelegate() {
    // The hotkeys and the coordinator call back into what goes with this object.
    if (services_) {
        services_->hotkeys().onStart = services_->hotkeys().onLock = services_->hotkeys().onFinish =
            services_->hotkeys().onCancel = nullptr;
        services_->dictation().onStage = nullptr;
        services_->dictation().onMessage = nullptr;
    }
}

void AppDelegate::launch() {
    step("state");
    step("services");
    services_ = std::make_unique<SystemServices>(state_, state_.vocabulary(), options_);
    inputDevices_ = std::make_unique<audio::PulseInputDevices>();
    loginItem_ = std::make_unique<XdgAutostartItem>();

    step("live actions");
    // The pill's surface follows the session the desktop backend serves (the same setting decides).
    PillWindow& pillWindow = PillWindow::shared(PillSurface::forSession(
        session::chooseDesktopSession(state_.desktopBackend()) == session::DesktopSession::wayland));
    PillHooks hooks{
        .showAtRest = [&pillWindow] { pillWindow.show(); },
        .resetAndHide =
            [&pillWindow] {
                if (PillController* pill = pillWindow.controller()) pill->reset();
                pillWindow.hide();
            },
        .setRestHidden =
            [&pillWindow](bool hidden) {
                if (PillController* pill = pillWindow.controller()) pill->setRestHidden(hidden);
                pillWindow.updateInteractivity();
            },
    };
    pillHooks_ = hooks;
    state_.setActions(liveActions({state_, *services_, *inputDevices_, *loginItem_, std::move(hooks)}));

    step("pill");
    // The desktop's setting is followed from now on, so that the pill's first change already has it.
    ReduceMotion::follow();
    pillWindow.setReduceMotion(ReduceMotion::isOn);
    auto controller = std::make_unique<PillController>(&services_->levelMeter());
    controller->setEngine(state_.actions());
    pill_ = controller.get();
    pillWindow.install(std::move(controller));
    pill_->setRestHidden(state_.pillRestHidden());
    pillWindow.updateInteractivity();

    step("stage reports");
    services_->dictation().onStage = [pill = pill_](TakeId take, DictationStage stage) {
        if (pill) pill->applyStage(take, stage);
    };

    // The main window shows a take's message as a toast; while it is not on the screen (closed, as
    // it is by default, or minimised) the desktop shows it instead.
    notifications_ = std::make_unique<dbus::DesktopNotifications>();
    services_->dictation().onMessage = [this](const QString& text) {
        if (!window_ || !window_->isVisible() || window_->isMinimized()) notifications_->notify(text);
    };

    step("hotkeys");
    connectHotkeys();
    services_->applyHotkeyConfig(state_.pushToTalkKey(), state_.lockKey(), state_.lockKeyEnabled());
    step("bootstrap");
    services_->bootstrap();

    step("permissions");
    // Nothing to prompt for here: the hotkeys' status says what is missing, and is refreshed, the key
    // monitors re-armed, whenever that changes.
    PermissionsMonitor& permissions = services_->permissions();
    connect(&permissions, &PermissionsMonitor::missingPermissionsChanged, this,
            [this] { services_->hotkeys().refreshPermissionStatus(); });
    services_->hotkeys().refreshPermissionStatus();
    // Back from the desktop's settings or a terminal, whichever window it is through: read at once,
    // not at the next poll.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) services_->permissions().applicationBecameActive();
    });

    step("microphone");
    state_.actions().setMicrophone(state_.microphone());

    step("menu");
    menuBar_ = std::make_unique<MenuBarController>(state_, [services = services_.get()] {
        return std::optional<HotkeyManager::Status>(services->hotkeys().status());
    });
    menuBar_->hasMicrophone = [services = services_.get()] {
        return !services->permissions().missingPermissions().contains(Permission::microphone);
    };
    menuBar_->speechModel = [services = services_.get()] { return services->speech().modelStatus(); };
    menuBar_->onOpenApp = [this] { openPane(Pane::home); };
    menuBar_->onOpenSettings = [this] { openPane(Pane::advanced); };
    menuBar_->onSelectStyle = [this](std::optional<WritingStyle> style) { selectStyle(style); };
    menuBar_->setUpdates(&UpdateController::shared());
    menuBar_->onOpenUpdates = [this] { openPane(Pane::updates); };
    hasTray_ = menuBar_->install();
    qCInfo(lcApp) << (hasTray_ ? "tray icon shown" : "no tray on this desktop");

    step("taskbar");
    inputWatch_ = std::make_unique<audio::PulseInputWatch>();
    installPanes(views_, PaneServices{.state = state_,
                                      .updates = &UpdateController::shared(),
                                      .microphones = inputWatch_.get(),
                                      .tierDownloads = &services_->llmDownloads(),
                                      .speechModel = &services_->transcriber(),
                                      .speechDownload = &services_->downloadManager()});
    window_ = std::make_unique<MainWindow>(state_, views_, &UpdateController::shared());
    applyTaskbarEntry();
    connect(&state_, &AppState::settingsChanged, this, &AppDelegate::applyTaskbarEntry);
    // Without a tray the window is the way in, and closing it the way out.
    connect(window_.get(), &MainWindow::closed, this, [this] {
        if (!hasTray_) QCoreApplication::quit();
    });

    step("onboarding");
    onboarding_ = std::make_unique<OnboardingWindowController>(state_);
    // Its end brings the main window forward; the pill follows the choice made in it.
    if (onboarding_->showIfNeeded(onboardingSetup(), [this] { bringMainWindowForward(); })) {
        qCInfo(lcApp) << "onboarding shown";
    } else {
        // The first start's flow downloads the models and warms them as it finishes; otherwise the
        // ones already here load now, so the first take is as quick as the next.
        services_->warmInstalledModels();
        if (!hasTray_) bringMainWindowForward();
        if (state_.pillVisible()) PillWindow::shared().show();
        qCInfo(lcApp) << (state_.pillVisible() ? "pill shown" : "pill hidden by the setting");
    }
    step("done");
}

void AppDelegate::connectHotkeys() {
    HotkeyManager& hotkeys = services_->hotkeys();
    // The first-start flow's flag is read at each key event, so the keys work as soon as it ends.
    // The pill runs the take (it names it, shows it and calls the live table); gone, nothing happens.
    auto guarded = [this](void (*act)(PillController&)) {
        return [this, act] {
            if (state_.onboardingActive() || !pill_) return;
            act(*pill_);
        };
    };
    // A key pressed to be recorded as a setting (the dictation pane's "Change…") starts no take.
    hotkeys.onStart = guarded([](PillController& p) {
        if (!KeyRecorder::anyListening()) p.startRecording(false);
    });
    hotkeys.onLock = guarded([](PillController& p) { p.lockNow(); });
    hotkeys.onFinish = guarded([](PillController& p) { p.finishRecording(); });
    hotkeys.onCancel = guarded([](PillController& p) { p.cancelRecording(); });
    // The screen locking drops every take (the container tells the coordinator first): an undo offer
    // on the pill would have nothing left to bring back.
    connect(&services_->desktop().screenLock(), &ScreenLock::lockedChanged, this, [this](bool locked) {
        if (locked && pill_) pill_->dismissCancel();
    });
}

OnboardingSetup AppDelegate::onboardingSetup() {
    SystemServices* services = services_.get();
    OnboardingSetup setup;
    setup.engine = liveOnboardingEngine({state_,
                                         *services,
                                         services->transcriber(),
                                         services->downloadManager(),
                                         services->llmDownloads(),
                                         [hooks = pillHooks_](bool shown) {
                                             const auto& move = shown ? hooks.showAtRest : hooks.resetAndHide;
                                             if (move) move();
                                         },
                                         {}});
    setup.permissions = [services] {
        DesktopIntegration& desktop = services->desktop();
        return std::make_unique<OnboardingPermissions>(
            OnboardingPermissions::Desktop{services->permissions(), desktop.permissions(),
                                           [&desktop] { desktop.requestAccess(); }, desktop.sessionName()});
    };
    setup.putPillAway = pillHooks_.resetAndHide;
    setup.hasTray = hasTray_;
    setup.speechModelMebibytes = double(services->transcriber().expectedBytes()) / 1048576.0;
    return setup;
}

void AppDelegate::bringMainWindowForward() {
    // While the first-start flow has the screen, it is what comes forward.
    if (state_.onboardingActive() && onboarding_ && onboarding_->loadedWindow()) {
        QWidget* flow = onboarding_->loadedWindow();
        flow->show();
        flow->raise();
        flow->activateWindow();
        return;
    }
    if (state_.onboardingActive() || !window_) return;
    applyTaskbarEntry();
    window_->bringForward();
}

void AppDelegate::applyTaskbarEntry() {
    if (window_) window_->setInTaskbar(state_.showDockIcon() || !hasTray_);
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
