// When the window shows, what finishing writes and what closing it midway leaves.
#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "FlowRig.h"
#include "quorvel/onboarding/OnboardingWindowController.h"

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

using TryPhase = OnboardingModel::TryPhase;

// Drives the real controller and AppState on a temporary folder, with the clock, login item,
// permission probe and engine replaced by test objects. Members are destroyed in reverse order, so
// the controller goes before the state it was built on, and both go before the monitor, engine and
// folder.
class OnboardingWindowTest : public ::testing::Test {
protected:
    QString settingsPath() const { return folder.path() + u"/config/settings.json"_s; }
    // An ASSERT here leaves only this helper, so the test itself runs on after a failed open. The
    // file is closed as the helper returns, which puts the JSON on disk before openState() is
    // called.
    void store(const QByteArray& json) {
        QDir().mkpath(folder.path() + u"/config"_s);
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    // Plays an application start. Each call builds a new state and controller on the same folder,
    // so what an earlier run saved there is what the next one finds.
    AppState& openState() {
        state = std::make_unique<AppState>(test::environmentIn(folder.path(), clock, login));
        controller = std::make_unique<OnboardingWindowController>(*state);
        return *state;
    }
    OnboardingSetup setup() {
        OnboardingSetup s;
        s.engine = engine.record();
        s.permissions = [this] {
            return std::make_unique<OnboardingPermissions>(
                OnboardingPermissions::Desktop{monitor, probe, {}, u"X11"_s});
        };
        // Goes into the engine's own call list, so one comparison can check its order against the
        // engine's calls.
        s.putPillAway = [this] { engine.calls << u"putPillAway"_s; };
        s.reduceMotion = [] { return false; };
        s.clock = &clock;
        return s;
    }
    bool show() {
        return controller->showIfNeeded(setup(), [this] { ++finished; });
    }
    // Opened from disk at each call, so the checks see what was really saved and not what the
    // state holds in memory.
    SettingsFile settings() const { return SettingsFile(settingsPath()); }

    QTemporaryDir folder;
    test::ManualClock clock;
    test::FakeLoginItem login;
    test::FakePermissionProbe probe;
    // Built from the probe and the clock, so it has to stay declared after both.
    PermissionsMonitor monitor{probe, clock};
    test::ScriptedOnboardingEngine engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<OnboardingWindowController> controller;
    int finished = 0;
};

TEST_F(OnboardingWindowTest, WhenTheFlowShows) {
    struct Case {
        const char* stored;
        bool shown;
    };
    // The flow stays away only when completion is stored as true and nothing forces it. A
    // completion value of the wrong type, such as the string "garbled", counts as not completed.
    const Case cases[] = {
        {"{}", true},
        {R"({"completedOnboarding": true})", false},
        {R"({"completedOnboarding": true, "forceOnboarding": true})", true},
        {R"({"completedOnboarding": false, "forceOnboarding": false})", true},
        {R"({"completedOnboarding": "garbled"})", true},
    };
    for (const Case& c : cases) {
        store(c.stored);
        openState();
        EXPECT_EQ(show(), c.shown) << c.stored;
        EXPECT_EQ(controller->isActive(), c.shown) << c.stored;
        EXPECT_EQ(state->onboardingActive(), c.shown) << c.stored;
        EXPECT_EQ(controller->loadedWindow() != nullptr, c.shown) << "no window made when not shown";
        if (c.shown) {
            EXPECT_EQ(controller->model()->step(), OnboardingStep::welcome);
            EXPECT_EQ(controller->loadedWindow()->size(), QSize(640, 600));
            EXPECT_TRUE(controller->loadedWindow()->isVisible());
        }
    }
}

TEST_F(OnboardingWindowTest, FinishingWritesCompletionOnceAndHidesTheWindow) {
    // Completion alone would keep the flow away, so the force key is what shows it. It also gives
    // finishing a stored true to turn into false, checked below.
    store(R"({"completedOnboarding": true, "forceOnboarding": true})");
    openState();
    ASSERT_TRUE(show());
    controller->model()->advance();
    ASSERT_NE(controller->flow(), nullptr);
    // The done step's button is the flow's completion.
    while (controller->model()->step() != OnboardingStep::done)
        controller->model()->advance();
    // No event loop runs in the test, so the events queued while advancing are delivered by hand
    // before the step's buttons are searched.
    QApplication::sendPostedEvents();
    QAbstractButton* start = nullptr;
    for (QAbstractButton* b : controller->flow()->currentStep()->findChildren<QAbstractButton*>())
        if (b->text() == u"Start using Quorvel"_s) start = b;
    ASSERT_TRUE(start);
    start->click();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(controller->loadedWindow()->isVisible());
    EXPECT_EQ(settings().boolean("completedOnboarding"), true);
    EXPECT_EQ(settings().boolean("forceOnboarding"), false);
    // The window was hidden and not destroyed, so the button can still be clicked; the count must
    // stay at 1.
    start->click(); // once only
    EXPECT_EQ(finished, 1);
}

// A settings folder that cannot be written: a file stands where it should be (the tests run as root,
// whom no file mode stops). Finishing says why, in the flow's error style, and the flow stays up; once
// the folder can be made, the same button finishes.
TEST_F(OnboardingWindowTest, AFailedWriteIsToldAndTheFlowStaysToTryAgain) {
    // Nothing was stored, so the flow shows as on a first start.
    openState();
    ASSERT_TRUE(show());
    while (controller->model()->step() != OnboardingStep::done)
        controller->model()->advance();
    QApplication::sendPostedEvents();
    const QString folderPath = folder.path() + u"/config"_s;
    // The folder has to go before a file can take its name. With a plain file at "config", the
    // path "config/settings.json" runs through something that is no directory, hence the "Not a
    // directory" in the message expected below.
    ASSERT_TRUE(QDir(folderPath).removeRecursively());
    QFile blocker(folderPath);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QWidget* step = controller->flow()->currentStep();
    QAbstractButton* start = step->findChild<QAbstractButton*>();
    ASSERT_TRUE(start);
    start->click();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(controller->isActive());
    EXPECT_TRUE(state->onboardingActive()) << "the hotkeys still hold still";
    EXPECT_TRUE(controller->loadedWindow()->isVisible());
    auto* failure = step->findChild<QLabel*>(u"finish-failure"_s);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), u"Couldn’t save your settings to %1: Not a directory. Fix that and try again, "
                               u"or this shows again at the next start."_s.arg(settingsPath()));
    test::settle();
    test::keepScreenshot(controller->loadedWindow()->grab().toImage(), u"onboarding-done-save-failed"_s);

    // Only the blocking file is removed. The folder is not made again here, so the second save has
    // to create it.
    ASSERT_TRUE(QFile::remove(folderPath));
    start->click();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->isActive());
    EXPECT_EQ(settings().boolean("completedOnboarding"), true);
    // The closed window makes its children invisible anyway, so isVisible() would prove nothing;
    // isHidden() tells that the label itself was hidden.
    EXPECT_TRUE(failure->isHidden());
}

// Counterpart of the forced case: with no stored settings, finishing writes the completion key but
// must not bring in a force key set to false.
TEST_F(OnboardingWindowTest, FinishingWithoutAForceKeyAddsNone) {
    openState();
    ASSERT_TRUE(show());
    while (controller->model()->step() != OnboardingStep::done)
        controller->model()->advance();
    controller->flow()->currentStep()->findChild<QAbstractButton*>()->click();
    EXPECT_TRUE(settings().contains("completedOnboarding"));
    EXPECT_FALSE(settings().contains("forceOnboarding"));
}

TEST_F(OnboardingWindowTest, ClosingMidwayLeavesTheFlowForTheNextLaunch) {
    openState();
    ASSERT_TRUE(show());
    OnboardingModel& model = *controller->model();
    while (model.step() != OnboardingStep::tryIt)
        model.advance();
    // Makes sure polling runs before the close, or finding it stopped afterwards would show
    // nothing.
    ASSERT_TRUE(model.permissions().isPolling());
    model.beginTryRecording();
    // Drops the calls made so far, so the list compared below holds only what closing caused, in
    // order: the take is stopped before the pill is put away.
    engine.takeCalls();
    controller->loadedWindow()->close();
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(state->onboardingActive());
    EXPECT_FALSE(model.permissions().isPolling());
    EXPECT_EQ(model.tryPhase(), TryPhase::transcribing) << "the take was ended";
    EXPECT_EQ(engine.takeCalls(), (QStringList{u"stopTryRecording"_s, u"putPillAway"_s}));
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(settings().contains("completedOnboarding"));

    // A new state on the same folder shows the flow again because closing stored no completion.
    openState(); // the next launch
    EXPECT_TRUE(show());
}

} // namespace
