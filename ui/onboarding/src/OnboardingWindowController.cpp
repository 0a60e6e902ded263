#include "quorvel/onboarding/OnboardingWindowController.h"

#include "OnboardingControls.h"
#include "OnboardingFlowView.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Theme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {

namespace {
const char* const completedKey = "completedOnboarding";
const char* const forceKey = "forceOnboarding";
} // namespace

// A titled window of a fixed 640 × 600 with only a close button; closing it keeps it for another showing.
class OnboardingWindowController::Window : public QWidget {
public:
    explicit Window(OnboardingWindowController& controller)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(controller) {
        setObjectName(u"onboarding-window"_s);
        setWindowTitle(u"Welcome to Quorvel"_s);
        setFixedSize(OnboardingWindowController::width, OnboardingWindowController::height);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::bg);
        setPalette(palette);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        controller_.windowWillClose();
    }
    bool event(QEvent* event) override {
        // Back from the desktop's settings or a terminal: the permissions are read again at once.
        if (event->type() == QEvent::WindowActivate && controller_.model_)
            controller_.model_->permissions().refresh();
        return QWidget::event(event);
    }

private:
    OnboardingWindowController& controller_;
};

OnboardingWindowController::OnboardingWindowController(AppState& state, QObject* parent)
    : QObject(parent), state_(state) {}

OnboardingWindowController::~OnboardingWindowController() {
    // The flow refers to the model: it goes first.
    window_.reset();
}

bool OnboardingWindowController::showIfNeeded(OnboardingSetup setup, std::function<void()> onFinish) {
    // A value that cannot be read counts as not completed and not forced.
    const SettingsFile& settings = state_.settingsFile();
    const bool completed = settings.boolean(completedKey).value_or(false);
    const bool forced = settings.boolean(forceKey).value_or(false);
    if (completed && !forced) return false;
    present(std::move(setup), std::move(onFinish));
    return true;
}

void OnboardingWindowController::present(OnboardingSetup setup, std::function<void()> onFinish) {
    if (!window_) window_ = std::make_unique<Window>(*this);
    delete flow_.data(); // refers to the model it showed
    model_ = std::make_unique<OnboardingModel>(std::move(setup.engine), setup.permissions(),
                                               setup.clock ? *setup.clock : Clock::system());
    onFinish_ = std::move(onFinish);
    putPillAway_ = std::move(setup.putPillAway);
    state_.setOnboardingActive(true);

    StepContext context;
    context.pushToTalkKey = [state = &state_] { return state->pushToTalkKey(); };
    context.speechModelMebibytes = setup.speechModelMebibytes;
    context.reduceMotion = setup.reduceMotion ? setup.reduceMotion : OnboardingLook::desktopReducesMotion;
    context.hasTray = setup.hasTray;
    flow_ = new OnboardingFlowView(*model_, std::move(context), [this] { return finish(); });
    window_->layout()->addWidget(flow_);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool OnboardingWindowController::isActive() const {
    return state_.onboardingActive();
}

QWidget* OnboardingWindowController::loadedWindow() const {
    return window_.get();
}

OnboardingFlowView* OnboardingWindowController::flow() const {
    return flow_;
}

std::optional<QString> OnboardingWindowController::finish() {
    SettingsFile& settings = state_.settingsFile();
    settings.set(completedKey, true);
    // Only an existing key is cleared: finishing writes nothing else.
    if (settings.contains(forceKey)) settings.set(forceKey, false);
    // Unrecorded, the flow would come back at the next start without a word: the user hears why now,
    // and the flow stays up to try again.
    if (!settings.save())
        return u"Couldn’t save your settings to %1: %2. Fix that and try again, or this shows again at "
               u"the next start."_s.arg(settings.path(), settings.saveError());
    state_.setOnboardingActive(false);
    if (auto done = std::exchange(onFinish_, nullptr)) done();
    // Hidden, not closed: the model and whatever it started run on.
    window_->hide();
    return std::nullopt;
}

void OnboardingWindowController::windowWillClose() {
    state_.setOnboardingActive(false);
    if (model_) {
        model_->permissions().stopPolling();
        model_->endTryRecording();
    }
    // No preview stays on screen; the settings keep what was last written.
    if (putPillAway_) putPillAway_();
}

} // namespace quorvel
