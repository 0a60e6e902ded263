// The flow's motions frame by frame on the manual animation clock: each drawn at its start, its middle
// and its end (kept as screenshots), the middle where its curve puts it (a spring's overshoot
// included), the same with reduce motion, and a change that comes mid-way starting from where the
// motion is.
#include "FlowRig.h"
#include "OnboardingControls.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <numbers>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::FlowRig;

namespace {

using Values = std::vector<double>;
using Stage = OnboardingEngine::DownloadProgress::Stage;

Values rgb(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF()};
}

KitEffect& effect(QWidget* widget) {
    return OnboardingLook::effectOf(widget);
}

QWidget* row(FlowRig& rig, const char* permission) {
    return rig.find(u"permission-"_s + QString::fromLatin1(permission));
}

// The "✓ On" badge of a permission row.
QWidget* badge(FlowRig& rig, const char* permission) {
    for (QWidget* w : row(rig, permission)->findChildren<QWidget*>())
        if (w->accessibleName() == u"On"_s) return w;
    return nullptr;
}

void grantAllBut(FlowRig& rig, std::set<Permission> missing) {
    rig.probe.missing = std::move(missing);
    rig.model->permissions().refresh();
}

struct MotionCase {
    const char* name;
    OnboardingStep step;
    std::function<void(FlowRig&)> arrange; // the state before, settled
    std::function<void(FlowRig&)> change;  // what starts the motion
    std::function<void(FlowRig&)> undo;    // the opposite change, or none
    std::function<Values(FlowRig&)> read;  // what the motion moves, as drawn now
    std::function<Values(double)> at;      // what it reads at a progress of the motion (0 start, 1 end)
    Motion motion;
    double middle; // seconds after the start
};

// The spring's peak: half a period of its damped swing after the start.
double popPeak() {
    const double omega = 2 * std::numbers::pi / Theme::pop.response();
    const double zeta = Theme::pop.dampingFraction();
    return std::numbers::pi / (omega * std::sqrt(1 - zeta * zeta));
}

std::vector<MotionCase> cases() {
    const auto lerp = [](double a, double b) { return [a, b](double p) { return Values{a + (b - a) * p}; }; };
    return {
        {"speech-model-ready", OnboardingStep::speechModel,
         [](FlowRig& r) {
             r.engine.speechProgress({2392.4, 2392.4, Stage::downloading, 1});
         },
         [](FlowRig& r) { r.engine.speechDone(OnboardingEngine::DownloadResult::success()); }, nullptr,
         [](FlowRig& r) { return rgb(r.step()->findChild<LongProgressBar*>()->shownFill()); },
         [](double p) { return rgb(detail::lerp(Theme::accent, Theme::ok, p)); }, Theme::pop, popPeak()},
        {"footer-continue", OnboardingStep::permissions,
         [](FlowRig& r) { grantAllBut(r, {Permission::inputMonitoring}); },
         [](FlowRig& r) { grantAllBut(r, {}); },
         [](FlowRig& r) { grantAllBut(r, {Permission::inputMonitoring}); },
         [](FlowRig& r) { return Values{r.step()->findChild<StepFoot*>()->trailingOpacity()}; }, lerp(0, 1),
         Theme::hover, 0.08},
        {"permission-enabled", OnboardingStep::permissions,
         [](FlowRig& r) {
             grantAllBut(r, {Permission::microphone, Permission::accessibility});
         },
         [](FlowRig& r) { grantAllBut(r, {Permission::accessibility}); },
         [](FlowRig& r) {
             grantAllBut(r, {Permission::microphone, Permission::accessibility});
         },
         [](FlowRig& r) {
             QWidget* accessibility = row(r, "accessibility");
             Values v{effect(accessibility).opacity()};
             for (double c : rgb(effect(accessibility).shadow()->color))
                 v.push_back(c);
             return v;
         },
         [](double p) {
             Values v{0.45 + 0.55 * p};
             for (double c : rgb(detail::lerp(Theme::line, Theme::ink, p)))
                 v.push_back(c);
             return v;
         },
         Theme::hover, 0.08},
        {"permission-granted", OnboardingStep::permissions,
         [](FlowRig& r) { grantAllBut(r, {Permission::accessibility}); },
         [](FlowRig& r) { grantAllBut(r, {}); }, nullptr,
         [](FlowRig& r) {
             KitEffect& pill = effect(badge(r, "accessibility"));
             return Values{pill.scale(), pill.opacity()};
         },
         [](double p) {
             return Values{0.8 + 0.2 * p, std::clamp(p, 0.0, 1.0)};
         },
         Theme::pop, popPeak()},
        {"tier-card", OnboardingStep::polishModels, [](FlowRig&) {},
         [](FlowRig& r) { r.find<PickCard>(u"tier-light"_s)->click(); },
         [](FlowRig& r) { r.find<PickCard>(u"tier-light"_s)->click(); },
         [](FlowRig& r) {
             auto* card = r.find<PickCard>(u"tier-light"_s);
             Values v{card->pickedLook()};
             for (double c : rgb(card->fill()))
                 v.push_back(c);
             return v;
         },
         [](double p) {
             Values v{1 - p};
             for (double c : rgb(detail::lerp(Theme::alt, Theme::card, p)))
                 v.push_back(c);
             return v;
         },
         Theme::hover, 0.08},
        {"pill-card", OnboardingStep::pillChoice, [](FlowRig&) {},
         [](FlowRig& r) { r.find<PickCard>(u"pill-hidden"_s)->click(); },
         [](FlowRig& r) { r.find<PickCard>(u"pill-shown"_s)->click(); },
         [](FlowRig& r) {
             return Values{r.find<PickCard>(u"pill-hidden"_s)->pickedLook(),
                           r.find<PickCard>(u"pill-shown"_s)->pickedLook()};
         },
         [](double p) {
             return Values{p, 1 - p};
         },
         Theme::hover, 0.08},
    };
}

// Colours are read as components of 0 … 1, so within a step of 8 bits passes.
void expectNear(const Values& got, const Values& want, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.005) << where << " [" << i << "]";
}

Values between(const Values& a, const Values& b, double p) {
    Values v;
    for (size_t i = 0; i < a.size(); ++i)
        v.push_back(a[i] + (b[i] - a[i]) * p);
    return v;
}

TEST(OnboardingMotionTest, EachMotionAtItsStartMiddleAndEnd) {
    AnimationClock& clock = AnimationClock::shared();
    for (const MotionCase& c : cases()) {
        for (const bool reduce : {false, true}) {
            const std::string where = std::string(c.name) + (reduce ? " (reduce motion)" : "");
            FlowRig rig({Permission::microphone});
            rig.reduceMotion = reduce;
            grantAllBut(rig, {});
            rig.walkTo(c.step);
            rig.settle();
            c.arrange(rig);
            rig.settle();
            ASSERT_EQ(rig.model->step(), c.step) << where;
            const Motion motion = reduce ? OnboardingLook::reducedMotion : c.motion;
            const double middle = reduce ? motion.duration() / 2 : c.middle;
            const auto shoot = [&](const char* moment) {
                if (reduce) return;
                QApplication::sendPostedEvents(); // the layout, as the event loop does before drawing
                test::keepScreenshot(test::renderAt(*rig.flow, 1),
                                     u"onboarding-motion-%1-%2"_s.arg(QString::fromLatin1(c.name),
                                                                      QString::fromLatin1(moment)));
            };

            c.change(rig);
            expectNear(c.read(rig), c.at(0), where + ": start");
            shoot("start");
            clock.advance(middle);
            const Values halfway = c.read(rig);
            expectNear(halfway, c.at(motion.progress(middle)), where + ": middle");
            shoot("middle");
            clock.advance(motion.duration() - middle);
            expectNear(c.read(rig), c.at(1), where + ": end");
            shoot("end");

            if (!c.undo) continue;
            // Back the other way from the middle: it turns where it is, then runs its full course.
            c.undo(rig);
            rig.settle();
            c.change(rig);
            clock.advance(middle);
            const Values turned = c.read(rig);
            c.undo(rig);
            expectNear(c.read(rig), turned, where + ": turning");
            const double step = motion.duration() / 4;
            clock.advance(step);
            expectNear(c.read(rig), between(turned, c.at(0), motion.progress(step)), where + ": turned");
            clock.advance(motion.duration());
            expectNear(c.read(rig), c.at(0), where + ": back");
        }
    }
}

// The permissions step with its button `text` (Continue, with nothing missing) focused from the keyboard.
void focusFromKeyboard(FlowRig& rig, const QString& text = u"Continue"_s) {
    rig.walkTo(OnboardingStep::permissions);
    rig.settle();
    QAbstractButton* button = rig.button(text);
    ASSERT_NE(button, nullptr);
    rig.flow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.flow.get()));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
}

// Continue fading out is already gone for the hand and the keyboard: a press on it mid-fade leaves the
// step where it is. Fading back in, it works again at once. (Return and Enter act on no button here.)
TEST(OnboardingMotionTest, AContinueOnItsWayOutTakesNoPress) {
    struct Press {
        const char* name;
        std::function<void(QWidget*)> on;
    };
    const std::vector<Press> presses{
        {"click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }},
        {"space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
    };
    AnimationClock& clock = AnimationClock::shared();
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        FlowRig rig;
        ASSERT_NO_FATAL_FAILURE(focusFromKeyboard(rig));
        QAbstractButton* next = rig.button(u"Continue"_s);
        StepFoot* foot = rig.step()->findChild<StepFoot*>();

        grantAllBut(rig, {Permission::inputMonitoring});
        clock.advance(Theme::hover.duration() / 4);
        ASSERT_GT(foot->trailingOpacity(), 0.05);
        ASSERT_LT(foot->trailingOpacity(), 0.95);
        ASSERT_TRUE(next->isVisible()) << "still on screen, fading";
        if (&press == &presses.front()) {
            QApplication::sendPostedEvents();
            test::keepScreenshot(test::renderAt(*rig.flow, 1), u"onboarding-continue-fading-out"_s);
        }
        EXPECT_FALSE(next->hasFocus()) << "out of the keyboard's reach";
        press.on(next);
        QApplication::sendPostedEvents();
        EXPECT_EQ(rig.model->step(), OnboardingStep::permissions);
        if (rig.model->step() != OnboardingStep::permissions) continue; // the step's widgets are gone

        // Granted again mid-fade: it turns back from where it is and takes a click at once.
        grantAllBut(rig, {});
        ASSERT_LT(foot->trailingOpacity(), 0.95);
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(rig.model->step(), OnboardingStep::speechModel);
    }
}

// A focused Continue on its way out leaves the focus with the step, not with the next control in the
// chain (the row that asks again, then Back once that row is done, where Space goes back a step).
// Back again, mid-fade or after it has gone, it has the focus and its ring again, unless the user has
// put the focus elsewhere meanwhile.
TEST(OnboardingMotionTest, AContinueOnItsWayOutLeavesTheFocusOnTheStep) {
    struct Case {
        const char* name;
        double away;  // how long it fades out before it comes back
        bool backtab; // the user moves the focus on meanwhile, with Shift+Tab to Back
    };
    const double fade = Theme::hover.duration();
    const std::vector<Case> cases{
        {"back mid-fade", fade / 4, false},
        {"back once gone", 2 * fade, false},
        {"focus moved meanwhile", fade / 4, true},
    };
    AnimationClock& clock = AnimationClock::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRig rig;
        ASSERT_NO_FATAL_FAILURE(focusFromKeyboard(rig));
        auto* next = qobject_cast<KitButton*>(rig.button(u"Continue"_s));
        ASSERT_NE(next, nullptr);
        QAbstractButton* back = rig.button(u"Back"_s);
        // Keys as the keyboard sends them: to the window, which hands them to its focus.
        const auto type = [&rig](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(rig.flow->windowHandle(), key, modifiers);
        };

        grantAllBut(rig, {Permission::inputMonitoring});
        clock.advance(c.away);
        EXPECT_EQ(QApplication::focusWidget(), rig.step());
        if (&c == &cases[1]) {
            QApplication::sendPostedEvents();
            test::keepScreenshot(test::renderAt(*rig.flow, 1), u"onboarding-continue-gone-focus-kept"_s);
        }
        // Nothing takes these: neither Back nor the row the permission went from.
        int pressed = 0;
        for (QAbstractButton* button : rig.step()->findChildren<QAbstractButton*>())
            QObject::connect(button, &QAbstractButton::clicked, [&pressed] { ++pressed; });
        type(Qt::Key_Space);
        type(Qt::Key_Space);
        EXPECT_EQ(pressed, 0);
        EXPECT_EQ(rig.model->step(), OnboardingStep::permissions);
        if (rig.model->step() != OnboardingStep::permissions) continue; // the step's widgets are gone

        if (c.backtab) {
            type(Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), back);
        }
        grantAllBut(rig, {});
        if (c.backtab) {
            EXPECT_EQ(QApplication::focusWidget(), back) << "left where the user put it";
            continue;
        }
        EXPECT_TRUE(next->hasFocus());
        EXPECT_TRUE(next->showsFocusRing());
        type(Qt::Key_Space);
        EXPECT_EQ(rig.model->step(), OnboardingStep::speechModel);
    }
}

// A row's "Show me how", focused from the keyboard, goes once its permission is granted (the user did
// what it showed): the focus stays with the step, not with the next control in the chain (Back, where
// Space goes back a step), as with a Continue on its way out.
TEST(OnboardingMotionTest, ARowsButtonGoneWithItsGrantLeavesTheFocusOnTheStep) {
    FlowRig rig({Permission::inputMonitoring});
    ASSERT_NO_FATAL_FAILURE(focusFromKeyboard(rig, u"Show me how"_s));
    QAbstractButton* how = rig.button(u"Show me how"_s);
    const auto space = [&rig] { QTest::keyClick(rig.flow->windowHandle(), Qt::Key_Space); };
    space();
    ASSERT_TRUE(rig.find(u"permission-instructions"_s)->isVisible()) << "shown how";

    grantAllBut(rig, {});
    ASSERT_FALSE(how->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), rig.step());
    int pressed = 0;
    for (QAbstractButton* button : rig.step()->findChildren<QAbstractButton*>())
        QObject::connect(button, &QAbstractButton::clicked, [&pressed] { ++pressed; });
    space();
    space();
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(rig.model->step(), OnboardingStep::permissions);
}

// The spring overshoots on its way: the test above would not tell a spring from an ease-out otherwise.
TEST(OnboardingMotionTest, ThePopsMiddleFrameIsPastItsEnd) {
    EXPECT_GT(Theme::pop.progress(popPeak()), 1.02);
    EXPECT_LT(Theme::hover.progress(0.08), 1);
}

} // namespace
