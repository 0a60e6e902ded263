// The flow as a person sees it, offscreen: every step drawn at ratios 1 and 2 and kept as a screenshot,
// the places the layout gives its parts, the transition between steps, and a walk from welcome to done
// by clicks that writes completion and the pill choice to the settings and nothing else.
#include "FlowRig.h"
#include "OnboardingControls.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/onboarding/OnboardingWindowController.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::FlowRig;

namespace {

using Kind = OnboardingEngine::TierProgress::Phase::Kind;
using Stage = OnboardingEngine::DownloadProgress::Stage;
using Outcome = OnboardingEngine::TryOutcome;

// The widget's rectangle in the coordinates of `ancestor`, which has to be a real ancestor of it,
// since mapTo() walks up the parent chain.
QRect within(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Each step in a state worth looking at, drawn at ratios 1 and 2.
TEST(OnboardingFlowTest, EveryStepRendersAtRatiosOneAndTwoInTheFlowsGeometry) {
    struct Shot {
        const char* name;
        OnboardingStep step;
        // Runs once the rig already stands on `step`, and must leave it there; what it starts is
        // settled before drawing.
        std::function<void(FlowRig&)> arrange;
    };
    const Shot shots[] = {
        {"welcome", OnboardingStep::welcome, [](FlowRig&) {}},
        {"permissions", OnboardingStep::permissions,
         [](FlowRig& r) {
             r.probe.missing = {Permission::accessibility};
             r.probe.requestable = {Permission::accessibility};
             // Changing the probe's sets is not enough: the model sees them when refresh() reads
             // the probe again.
             r.model->permissions().refresh();
         }},
        {"speech-model", OnboardingStep::speechModel,
         [](FlowRig& r) {
             r.engine.speechProgress({1034.6, 2392.4, Stage::downloading, 0.39});
         }},
        {"speech-model-failed", OnboardingStep::speechModel,
         [](FlowRig& r) {
             // The long message doubles as a test of wrapping, because the label heights are
             // checked below.
             r.engine.speechDone(OnboardingEngine::DownloadResult::failure(
                 u"Not enough free disk space: 3.14 GB needed (2.51 GB to download, 627.1 MB kept), 1.2 GB free."_s));
         }},
        {"polish-models", OnboardingStep::polishModels,
         [](FlowRig& r) {
             r.model->downloadSelectedTiers();
             // The two tiers are left in different phases, one ready and one at 0.41, so a single
             // picture shows both looks.
             r.engine.tierReport(u"light"_s, {{Kind::ready, {}}, 1, u"Installed ✓"_s});
             r.engine.tierReport(u"flash"_s, {{Kind::downloading, {}}, 0.41, u"412.3 MB of 1 GB · 41%"_s});
         }},
        {"try-it", OnboardingStep::tryIt,
         [](FlowRig& r) {
             r.model->beginTryRecording();
             r.model->endTryRecording();
             // The newest take's callback is called twice, first with the raw transcript and then
             // with the polished text that replaces it.
             r.engine.takes.back()(Outcome::transcribed(u"um we could go there on uh thursday"_s));
             r.engine.takes.back()(
                 Outcome::polished(u"We could go there on Thursday at 3:30. Actually, make it 4."_s));
         }},
        {"try-it-unbroken", OnboardingStep::tryIt,
         [](FlowRig& r) {
             r.model->beginTryRecording();
             r.model->endTryRecording();
             // What a recogniser may make of noise: one long run without a space.
             r.engine.takes.back()(Outcome::polished(u"H"_s + QString(200, u'7')));
         }},
        {"try-it-long", OnboardingStep::tryIt,
         [](FlowRig& r) {
             r.model->beginTryRecording();
             r.model->endTryRecording();
             r.engine.takes.back()(Outcome::polished(
                 u"Please send the quarterly report to the whole team by Friday, and copy in everyone "
                 "who worked on the numbers, the slides and the summary at the end."_s));
         }},
        {"pill-choice", OnboardingStep::pillChoice, [](FlowRig&) {}},
        {"done", OnboardingStep::done, [](FlowRig&) {}},
    };
    for (const Shot& shot : shots) {
        // A fresh rig for every shot keeps one state from leaking into the next. It is built with
        // the microphone missing, then cleared and refreshed, so the walk starts with all
        // permissions granted.
        FlowRig rig({Permission::microphone});
        rig.probe.missing.clear();
        rig.model->permissions().refresh();
        rig.walkTo(shot.step);
        shot.arrange(rig);
        rig.settle();
        // The geometry and progress checks below compare against shot.step, so they would mean
        // nothing if arranging had moved the flow on.
        ASSERT_EQ(rig.model->step(), shot.step) << shot.name;
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = test::renderAt(*rig.flow, ratio);
            EXPECT_EQ(image.size(), QSize(640, 600) * ratio);
            test::keepScreenshot(image,
                                 u"onboarding-%1@%2x"_s.arg(QString::fromLatin1(shot.name)).arg(int(ratio)));
            // The background fills the corners; the bar runs from 56 to 584, 18 from the top.
            EXPECT_TRUE(test::near(test::pixel(image, 3, 590), Theme::bg)) << shot.name;
            // (62, 24) is 6 in from the bar's left end and halfway down its 12 of height. It must
            // be filled on the welcome step too, so progress there is already above zero.
            EXPECT_TRUE(test::near(test::pixel(image, 62, 24), Theme::accent)) << shot.name;
        }
        // Texts that wrap are never cut: each label is as tall as its lines.
        for (auto* label : rig.step()->findChildren<QLabel*>()) {
            // Hidden labels may not have been laid out, and a height for a given width matters
            // just for labels that wrap.
            if (!label->isVisible() || !label->wordWrap()) continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << shot.name << ": " << label->text().left(40).toStdString();
        }
        const QRect bar = within(rig.flow->progressBar(), rig.flow.get());
        // The margins are equal: 56 + 528 = 584, which leaves 56 of the 640 on the right.
        EXPECT_EQ(bar, QRect(56, 18, 528, 12)) << shot.name;
        EXPECT_DOUBLE_EQ(rig.flow->progressBar()->fraction(), OnboardingSteps::progress(shot.step));
        // The step's content takes 528 × 522 from (56, 56); its shadows fall past that.
        const int room = OnboardingFlowView::shadowRoom;
        // The extra room is added to the right and the bottom alone, so the origin stays at (56,
        // 56). Without it the step area would clip shadows drawn past the content.
        EXPECT_EQ(within(rig.flow->stepArea(), rig.flow.get()), QRect(56, 56, 528 + room, 522 + room))
            << shot.name;
        // The step's layout has to take that room off again as margins, or its parts would spread
        // into the space kept for shadows.
        EXPECT_EQ(rig.step()->layout()->contentsRect(), QRect(0, 0, 528, 522)) << shot.name;
        // A step without a footer gives null here and skips these checks.
        if (auto* foot = rig.step()->findChild<StepFoot*>()) {
            EXPECT_GE(foot->geometry().height(), StepFoot::minimumHeight) << shot.name;
            // QRect::bottom() and right() name the last pixel inside, so a content of 528 × 522
            // ends at 527 and 521.
            EXPECT_EQ(foot->geometry().bottom(), 521) << shot.name << ": the footer sits at the bottom";
            EXPECT_EQ(foot->geometry().right(), 527) << shot.name;
        }
    }
}

TEST(OnboardingFlowTest, StepPartsSitWhereTheLayoutPutsThem) {
    FlowRig rig;
    // Welcome: the mark, 112 square, centred.
    QWidget* mark = rig.find(u"Quorvel"_s);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->size(), QSize(112, 112));
    // Centred, the mark starts at (528 - 112) / 2 = 208 and its last pixel is 319. The middle,
    // 263.5, is cut to 263 in whole numbers.
    EXPECT_EQ(within(mark, rig.step()).center().x(), 263);

    rig.probe.missing = {Permission::microphone, Permission::accessibility};
    rig.model->permissions().refresh();
    rig.model->advance();
    rig.settle();
    // Three full-width rows, 14 apart, the two after the microphone dimmed until it is granted.
    std::vector<QWidget*> rows;
    for (const char* name :
         {"permission-microphone", "permission-accessibility", "permission-inputMonitoring"})
        rows.push_back(rig.find(QString::fromLatin1(name)));
    // The lookup can come back empty, and the rows are dereferenced from here on.
    ASSERT_TRUE(rows[0] && rows[1] && rows[2]);
    EXPECT_EQ(rows[0]->width(), 528);
    // bottom() is the last pixel inside the row, so the extra 1 is taken off to get the true gap:
    // a row covering 0 to 59 followed by one at 74 gives 74 - 59 - 1 = 14.
    EXPECT_EQ(rows[1]->y() - rows[0]->geometry().bottom() - 1, 14);
    // Needs a widget that carries a KitEffect. The rows keep theirs even when fully opaque, as the
    // later reading of 1.0 relies on.
    auto opacity = [](QWidget* w) { return qobject_cast<KitEffect*>(w->graphicsEffect())->opacity(); };
    EXPECT_EQ(opacity(rows[1]), 0.45);
    EXPECT_EQ(rig.button(u"Continue"_s), nullptr) << "Continue comes with the last grant";
    EXPECT_TRUE(rig.step()->findChild<StepFoot*>()->hint()->text() == u"Start with the microphone."_s);
    // Showing how: the desktop's words, selectable.
    rig.button(u"Show me how"_s)->click();
    auto* help = rig.find<QLabel>(u"permission-instructions"_s);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    // Accessibility is missing as well, so the microphone's text shows that the button found by
    // its caption belongs to the first row.
    EXPECT_EQ(help->text(), u"microphone"_s);
    rig.probe.missing = {Permission::accessibility};
    rig.model->permissions().refresh();
    // The dimming is animated, so the row reads exactly 1.0 once the motion has run out.
    rig.settle();
    EXPECT_EQ(opacity(rows[1]), 1.0);
    EXPECT_EQ(rig.step()->findChild<StepFoot*>()->hint()->text(), u"Now flip the last switch."_s);
    rig.probe.missing.clear();
    rig.model->permissions().refresh();
    // There is no settle() before this: Continue can be found as soon as the refresh has been
    // handled, while it may still be fading in.
    EXPECT_NE(rig.button(u"Continue"_s), nullptr);
    EXPECT_EQ(rig.step()->findChild<StepFoot*>()->hint()->text(), u"All set."_s);

    rig.model->advance();
    // The first advance leaves the permissions for the speech model, the second reaches the polish
    // models with the tier cards.
    rig.model->advance();
    rig.settle();
    // Two tier cards sharing the row, 16 apart.
    QWidget* light = rig.find(u"tier-light"_s);
    QWidget* flash = rig.find(u"tier-flash"_s);
    ASSERT_TRUE(light && flash);
    // Two cards and the gap fill the row: 256 + 16 + 256 = 528.
    EXPECT_EQ(light->width(), 256);
    EXPECT_EQ(flash->width(), 256);
    EXPECT_EQ(flash->x() - light->geometry().right() - 1, 16);
}

TEST(OnboardingFlowTest, AStepSlidesInFromTheTrailingEdgeOrFadesWithReduceMotion) {
    for (bool reduce : {false, true}) {
        FlowRig rig;
        rig.reduceMotion = reduce;
        // Kept for its address. Once the old step has been deleted the pointer is just compared
        // with the remaining children, not dereferenced.
        QWidget* welcome = rig.step();
        rig.model->advance();
        // A moment short enough to fall inside both the slide and the fade, so that the opacity is
        // strictly between 0 and 1.
        AnimationClock::shared().advance(0.05);
        ASSERT_TRUE(rig.flow->isTransitioning());
        auto* effect = qobject_cast<KitEffect*>(rig.step()->graphicsEffect());
        ASSERT_TRUE(effect);
        EXPECT_GT(effect->opacity(), 0);
        EXPECT_LT(effect->opacity(), 1);
        if (reduce)
            EXPECT_EQ(effect->translation().x(), 0) << "a plain fade";
        else
            EXPECT_GT(effect->translation().x(), 0) << "from the trailing edge";
        rig.settle();
        EXPECT_FALSE(rig.flow->isTransitioning());
        // The effect is there for the transition alone; a step at rest is drawn without one.
        EXPECT_EQ(rig.step()->graphicsEffect(), nullptr);
        // deleteLater() waits for an event loop, and none runs here, so the deferred deletions are
        // flushed by hand before looking for the old step.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(
            rig.flow->stepArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).contains(welcome));
        // Back also comes in from the trailing edge.
        rig.model->goBack();
        AnimationClock::shared().advance(0.05);
        // With reduce motion there is no sideways movement to check, whichever way the flow goes.
        if (!reduce) {
            EXPECT_GT(qobject_cast<KitEffect*>(rig.step()->graphicsEffect())->translation().x(), 0);
        }
        rig.settle();
    }
}

TEST(OnboardingFlowTest, TheTryItButtonIsHeldNotClicked) {
    FlowRig rig;
    rig.walkTo(OnboardingStep::tryIt);
    rig.settle();
    QWidget* hold = rig.find(u"hold-to-talk"_s);
    ASSERT_TRUE(hold);
    // Press and release are sent apart, because recording must start on the press and last until
    // the release; a click would do both at once.
    QTest::mousePress(hold, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(rig.model->tryPhase(), OnboardingModel::TryPhase::recording);
    QTest::mouseMove(hold, QPoint(30, 25));
    QTest::mouseMove(hold, QPoint(hold->width() + 40, 25)); // off the button: still holding
    // The list holds one entry per call, so a count of 1 shows that neither move started a second
    // recording.
    EXPECT_EQ(rig.engine.calls.count(u"startTryRecording"_s), 1);
    EXPECT_EQ(rig.model->tryPhase(), OnboardingModel::TryPhase::recording);
    auto* output = rig.find<QLabel>(u"try-output-text"_s);
    EXPECT_EQ(output->text(), u"Listening…"_s);
    QTest::mouseRelease(hold, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(rig.model->tryPhase(), OnboardingModel::TryPhase::transcribing);
    EXPECT_EQ(output->text(), u"Transcribing…"_s);
    QTest::mousePress(hold, Qt::LeftButton, {}, QPoint(20, 20)); // ignored while it is worked on
    // Still 1: while the take is being transcribed, a new press does not reach the engine.
    EXPECT_EQ(rig.engine.calls.count(u"startTryRecording"_s), 1);
    // The transcript is shown as it stands while the polished text is awaited, and the second
    // outcome then takes its place.
    rig.engine.takes.back()(Outcome::transcribed(u"um hi"_s));
    EXPECT_EQ(output->text(), u"um hi"_s);
    rig.engine.takes.back()(Outcome::polished(u"Hi."_s));
    EXPECT_EQ(output->text(), u"Hi."_s);
    EXPECT_TRUE(rig.button(u"Continue"_s)->isEnabled());
}

// The pill step names the tray icon only where the desktop shows one; elsewhere the choice is changed
// in the main window.
TEST(OnboardingFlowTest, ThePillStepSaysWhereTheChoiceIsChanged) {
    struct Case {
        bool hasTray;
        QString blurb;
        QString hint;
    };
    const Case cases[] = {
        {true, u"no floating UI — tray icon only"_s, u"You can change this anytime from the tray icon."_s},
        {false, u"no floating UI — nothing on screen while you dictate"_s,
         u"You can change this anytime in the main window’s Dictation pane."_s},
    };
    for (const Case& c : cases) {
        FlowRig rig({}, u"right ctrl"_s, c.hasTray);
        rig.walkTo(OnboardingStep::pillChoice);
        rig.settle();
        const QStringList texts = test::labelTexts(rig.step());
        // QStringList::contains() compares whole entries, so one label has to read exactly like
        // the blurb.
        EXPECT_TRUE(texts.contains(c.blurb)) << texts.join(u" | "_s).toStdString();
        EXPECT_EQ(rig.step()->findChild<StepFoot*>()->hint()->text(), c.hint);
        // With a tray the texts rightly mention it, so the search for the word and the extra
        // screenshot are for the desktop without one.
        if (c.hasTray) continue;
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(u"tray"_s)) << text.toStdString();
        test::keepScreenshot(test::renderAt(*rig.flow, 1), u"onboarding-pill-choice-no-tray@1x"_s);
    }
}

// From welcome to done by clicks, on a state whose settings file holds every setting: afterwards the
// file differs by completion and the pill choice only.
TEST(OnboardingFlowTest, AWalkFromWelcomeToDoneWritesCompletionAndThePillChoiceOnly) {
    // Declared first so that it is destroyed last: the settings file lies in this folder, and the
    // state must not outlive it.
    QTemporaryDir folder;
    test::ManualClock clock;
    test::FakeLoginItem login;
    AppState state(test::environmentIn(folder.path(), clock, login));
    state.setActions(EngineActions::onState(state, nullptr));
    // Writes the file in full before the walk. Otherwise the first save during the flow would add
    // settings that the comparison at the end counts as changes.
    state.persist();
    const QString path = folder.path() + u"/config/settings.json"_s;
    const auto before = nlohmann::json::parse(test::readAll(path).toStdString());

    test::FakePermissionProbe probe;
    PermissionsMonitor monitor(probe, clock);
    test::ScriptedOnboardingEngine scripted;
    OnboardingSetup setup;
    setup.engine = scripted.record();
    // The pill choice goes through the state's real actions, while the rest of the engine is
    // scripted. Choosing hidden sets the visibility alone; choosing shown also clears the
    // rest-hidden setting.
    setup.engine.applyPillChoice = [&state](bool shown) {
        state.actions().setPillVisibility(shown);
        if (shown) state.actions().setPillRestHidden(false);
    };
    // The factory captures by reference, so the monitor and the probe have to outlive the
    // controller; being declared before it, they do.
    setup.permissions = [&] {
        return std::make_unique<OnboardingPermissions>(
            OnboardingPermissions::Desktop{monitor, probe, {}, u"X11"_s});
    };
    setup.reduceMotion = [] { return false; };
    setup.clock = &clock;
    OnboardingWindowController controller(state);
    int finished = 0;
    // Returns whether the flow was shown; with onboarding not yet completed in this state it has
    // to be. The callback counts how often the flow reports its end.
    ASSERT_TRUE(controller.showIfNeeded(setup, [&] { ++finished; }));
    OnboardingModel& model = *controller.model();

    // Clicks a button of the current step by its exact caption. Posted events are delivered and
    // the clock is moved 2 s first, so that layouts, transitions and fades are over and the button
    // can take the click. If none fits, it records a failure with the caption and the step and
    // returns false, and the ASSERT_TRUE around each call then stops the walk.
    const auto click = [&](const QString& text) {
        QApplication::sendPostedEvents();
        AnimationClock::shared().advance(2);
        for (QAbstractButton* b : controller.flow()->currentStep()->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisible() && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Leaves the loop at once, since the click may have replaced the step whose
                // buttons are being listed.
                return true;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString() << " on step "
                      << OnboardingSteps::rawValue(model.step());
        return false;
    };
    ASSERT_TRUE(click(u"Get started"_s));
    ASSERT_TRUE(click(u"Continue"_s)); // all granted
    ASSERT_EQ(model.step(), OnboardingStep::speechModel);
    // The engine is scripted, so nothing is downloaded; the test reports the result itself, which
    // is what lets the next Continue be clicked.
    scripted.speechDone(OnboardingEngine::DownloadResult::success());
    ASSERT_TRUE(click(u"Continue"_s));
    ASSERT_TRUE(click(u"Download"_s));
    // These reports come after the click on Download, which is what starts the tiers; both have to
    // be ready before the walk goes on.
    scripted.tierReport(u"light"_s, {{Kind::ready, {}}, 1, u"Installed ✓"_s});
    scripted.tierReport(u"flash"_s, {{Kind::ready, {}}, 1, u"Installed ✓"_s});
    ASSERT_TRUE(click(u"Continue"_s));
    ASSERT_EQ(model.step(), OnboardingStep::tryIt);
    // The take is driven through the model here, as the hold button's own press and release have a
    // test above.
    model.beginTryRecording();
    model.endTryRecording();
    scripted.takes.back()(Outcome::polished(u"Hi."_s));
    ASSERT_TRUE(click(u"Continue"_s));
    QApplication::sendPostedEvents();
    // The card is found by its object name rather than its caption, so the click helper is not
    // used and the posted events are delivered by hand before it.
    QTest::mouseClick(controller.flow()->currentStep()->findChild<QAbstractButton*>(u"pill-hidden"_s),
                      Qt::LeftButton);
    EXPECT_FALSE(model.pillShown());
    ASSERT_TRUE(click(u"Continue"_s));
    ASSERT_EQ(model.step(), OnboardingStep::done);
    QApplication::sendPostedEvents();
    // Lets the transition to the last step run out before the key is sent.
    AnimationClock::shared().advance(2);
    QApplication::setActiveWindow(controller.loadedWindow());
    // The focus is put on the step itself, so Return has to be handled there and not by a focused
    // button.
    controller.flow()->currentStep()->setFocus();
    QTest::keyClick(controller.flow()->currentStep(), Qt::Key_Return); // "Start using Quorvel"
    EXPECT_EQ(finished, 1);
    // filter() picks the entries that contain the name, so comparing whole lists proves a single
    // call. Its argument is flash although light was ready too.
    EXPECT_EQ(scripted.calls.filter(u"finishModelSetup"_s), QStringList{u"finishModelSetup(flash)"_s});

    const auto after = nlohmann::json::parse(test::readAll(path).toStdString());
    nlohmann::json changed = nlohmann::json::object();
    // Collects settings that are new or hold another value. The test for the key has to come
    // first, because reading a missing key from a const json object is undefined.
    for (const auto& [key, value] : after.items())
        if (!before.contains(key) || before[key] != value) changed[key] = value;
    // The nested pairs build a json object, so both keys must be there with these values and no
    // others beside them. The rest-hidden setting stays out because the hidden choice does not
    // touch it.
    EXPECT_EQ(changed, (nlohmann::json{{"completedOnboarding", true}, {"qv.pillVisible", false}}))
        << changed.dump();
}

} // namespace
