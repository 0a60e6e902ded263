// The pill view over a controller on a manual clock: how each state looks once settled, which motion each
// entry takes, the landing and rest-hidden looks, the countdown bar's coming and going, the controls
// and hover calls it hands back to the controller, and what a screen reader hears of it.
#include "KitTestSupport.h"
#include "PillGlyphs.h"
#include "PillMetrics.h"
#include "PillTestSupport.h"
#include "PillView.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using S = PillState;

void advance(double seconds) {
    AnimationClock::shared().advance(seconds);
}

// A controller rig with a view on a stage; the view's panel is 216 × 58.
struct ViewRig : PillRig {
    PillView* view;
    Stage stage;
    explicit ViewRig(bool restHidden = false)
        : view(nullptr),
          stage((pill.setRestHidden(restHidden), view = new PillView(pill, level)), 0, Theme::bg) {
        stage.layout(PillMetrics::panelSize.toSize());
    }
    QWidget* control(const char* name) const {
        return view->content() ? view->content()->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
    void click(const char* name) {
        QWidget* button = control(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void enterCapsule(bool inside) {
        QWidget* capsule = view->childAt(view->capsuleRect().center().toPoint());
        while (capsule && capsule->parentWidget() != view)
            capsule = capsule->parentWidget();
        ASSERT_NE(capsule, nullptr);
        hover(*capsule, inside);
    }
};

QString shown(const QRectF& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(PillView, EveryStateSettlesToItsLook) {
    struct Case {
        const char* name;
        std::function<void(ViewRig&)> reach;
        S state;
        double opacity;
        qreal border;
        QColor borderColor;
        const char* content; // object name of the content, "" for none
    };
    const Case cases[] = {
        {"micro", [](ViewRig&) {}, S::micro, 0.58, 1.5, Theme::ink, ""},
        {"micro hidden", [](ViewRig& r) { r.pill.setRestHidden(true); }, S::micro, 0, 1.5, Theme::ink, ""},
        {"micro landing",
         [](ViewRig& r) {
             r.enter(S::paste);
             r.advance(350);
         },
         S::micro, 0.58, 1.5, Theme::ok, ""},
        {"prompt", [](ViewRig& r) { r.enter(S::prompt); }, S::prompt, 1, 2, Theme::ink, "prompt"},
        {"rec", [](ViewRig& r) { r.enter(S::rec); }, S::rec, 1, 2, Theme::ink, "rec"},
        {"lock", [](ViewRig& r) { r.enter(S::lock); }, S::lock, 1, 2, Theme::ink, "lock"},
        {"stt", [](ViewRig& r) { r.enter(S::stt); }, S::stt, 1, 2, Theme::ink, "stt"},
        {"polish", [](ViewRig& r) { r.enter(S::polish); }, S::polish, 1, 2, Theme::ink, "polish"},
        {"paste", [](ViewRig& r) { r.enter(S::paste); }, S::paste, 1, 2, Theme::ok, "paste"},
        {"cancel", [](ViewRig& r) { r.enter(S::cancel); }, S::cancel, 1, 2, Theme::ink, "cancel"},
        {"rec hidden at rest", [](ViewRig& r) { r.enter(S::rec); }, S::rec, 1, 2, Theme::ink, "rec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig r(QByteArray(c.name).endsWith("hidden at rest"));
        c.reach(r);
        ASSERT_EQ(r.pill.state(), c.state);
        settle();
        const QRectF capsule = PillMetrics::capsuleRect(c.state);
        EXPECT_EQ(shown(r.view->capsuleRect()), shown(capsule));
        EXPECT_DOUBLE_EQ(r.view->pillOpacity(), c.opacity);
        EXPECT_DOUBLE_EQ(r.view->contentOpacity(), c.state == S::micro ? 0 : 1);
        EXPECT_DOUBLE_EQ(r.view->borderWidth(), c.border);
        EXPECT_EQ(r.view->borderColor(), c.borderColor);
        EXPECT_EQ(r.view->content() ? r.view->content()->objectName() : QString(),
                  QString::fromLatin1(c.content));
        EXPECT_EQ(r.view->cancelBar() != nullptr, c.state == S::cancel);
        if (r.view->cancelBar()) {
            EXPECT_EQ(r.view->cancelBar()->geometry(), QRect(16, 55, 184, 3));
        }

        // On screen: the border's colour at the capsule's left end, the card inside, the desktop around.
        const QImage image = r.stage.render(2);
        keep(image, QStringLiteral("view-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        const QPointF leftEnd(capsule.left() + 0.5, capsule.center().y());
        const QPointF inside(capsule.left() + c.border + 2, capsule.center().y());
        EXPECT_TRUE(near(pixel(image, leftEnd.x(), leftEnd.y()),
                         detail::lerp(Theme::bg, c.borderColor, c.opacity), 12))
            << pixel(image, leftEnd.x(), leftEnd.y()).name().toStdString();
        EXPECT_TRUE(
            near(pixel(image, inside.x(), inside.y()), detail::lerp(Theme::bg, Theme::card, c.opacity), 6));
        EXPECT_TRUE(near(pixel(image, capsule.left() - 2, capsule.center().y()), Theme::bg, 2));
    }
}

TEST(PillView, CapsuleSizesAreTheWindowsHitRectangles) {
    const std::pair<S, QSizeF> sizes[] = {
        {S::micro, {48, 12}}, {S::prompt, {146, 38}}, {S::rec, {100, 38}},   {S::lock, {120, 38}},
        {S::stt, {100, 38}},  {S::polish, {100, 38}}, {S::paste, {100, 38}}, {S::cancel, {202, 38}}};
    for (const auto& [state, size] : sizes) {
        EXPECT_EQ(PillMetrics::size(state), size);
        const QRectF capsule = PillMetrics::capsuleRect(state);
        // Centred at the bottom of the panel, 6 higher in cancel.
        EXPECT_DOUBLE_EQ(capsule.center().x(), 108);
        EXPECT_DOUBLE_EQ(capsule.bottom(), state == S::cancel ? 52 : 58);
        EXPECT_EQ(PillMetrics::hitRect(state), capsule.adjusted(-4, -4, 4, 4));
    }
}

TEST(PillView, EachEntryTakesItsStatesMotion) {
    for (const S s : {S::stt, S::polish, S::paste})
        EXPECT_FALSE(PillView::motionFor(s, false).has_value());
    for (const S s : {S::prompt, S::rec, S::lock, S::cancel})
        EXPECT_EQ(PillView::motionFor(s, false)->response(), Theme::pop.response());
    EXPECT_EQ(PillView::motionFor(S::micro, false)->dampingFraction(), 1.0);
    for (const S s : {S::micro, S::prompt, S::rec, S::lock, S::stt, S::polish, S::paste, S::cancel})
        EXPECT_DOUBLE_EQ(PillView::motionFor(s, true)->duration(), 0.16);

    // Entering stt, polish or paste changes size and content at once.
    ViewRig r;
    r.enter(S::rec);
    settle();
    r.pill.finishRecording();
    EXPECT_EQ(shown(r.view->capsuleRect()), shown(PillMetrics::capsuleRect(S::stt)));
    r.pill.applyStage(r.pill.currentTake(), DictationStage::done);
    EXPECT_EQ(r.view->borderColor(), Theme::ok);

    // A start grows the resting capsule with the pop spring, which overshoots a little.
    ViewRig grow;
    grow.pill.startRecording(false);
    double widest = 0;
    for (int i = 0; i < 60; ++i) {
        advance(1.0 / 60);
        widest = std::max(widest, grow.view->capsuleRect().width());
    }
    EXPECT_GT(widest, 100.5);
    EXPECT_DOUBLE_EQ(grow.view->capsuleRect().width(), 100);
    // Back to rest with the critically damped spring: it never passes the small size.
    grow.pill.reset();
    double narrowest = 1000;
    for (int i = 0; i < 60; ++i) {
        advance(1.0 / 60);
        narrowest = std::min(narrowest, grow.view->capsuleRect().width());
    }
    EXPECT_GE(narrowest, 48 - 1e-6);

    // Under reduce motion every change eases over 0.16 s, stt included.
    ViewRig reduced;
    reduced.view->setReduceMotion([] { return true; });
    reduced.pill.startRecording(false);
    reduced.pill.finishRecording();
    advance(0.08);
    const double mid = reduced.view->capsuleRect().width();
    EXPECT_GT(mid, 48);
    EXPECT_LT(mid, 100);
    advance(0.08);
    EXPECT_DOUBLE_EQ(reduced.view->capsuleRect().width(), 100);
}

TEST(PillView, LandingTurnsTheBorderGreenAndEasesItBack) {
    ViewRig r;
    r.enter(S::paste);
    r.advance(350);
    settle();
    ASSERT_TRUE(r.pill.landing());
    EXPECT_EQ(r.view->borderColor(), Theme::ok);
    r.advance(500);
    ASSERT_FALSE(r.pill.landing());
    advance(0.25);
    const QColor mid = r.view->borderColor();
    EXPECT_NE(mid, Theme::ok);
    EXPECT_NE(mid, Theme::ink);
    advance(0.25);
    EXPECT_EQ(r.view->borderColor(), Theme::ink);

    // A take that ends without "done" never shows green.
    for (const auto& end : std::vector<std::function<void(ViewRig&)>>{
             [](ViewRig& v) { v.pill.applyStage(v.pill.currentTake(), DictationStage::failed); },
             [](ViewRig& v) { v.advance(20000); }}) {
        ViewRig other;
        other.enter(S::stt);
        end(other);
        for (int i = 0; i < 40; ++i) {
            advance(0.025);
            EXPECT_EQ(other.view->borderColor(), Theme::ink);
        }
    }
}

TEST(PillView, HiddenAtRestShowsNothingAndSendsNoHover) {
    ViewRig r(true);
    settle();
    EXPECT_DOUBLE_EQ(r.view->pillOpacity(), 0);
    r.enterCapsule(true);
    EXPECT_EQ(r.pill.state(), S::micro);
    // A take shows at full opacity although the setting is still on.
    r.pill.startRecording(false);
    settle();
    EXPECT_DOUBLE_EQ(r.view->pillOpacity(), 1);
    EXPECT_TRUE(r.pill.restHidden());

    // Without the setting, the capsule's crossings are hover calls.
    ViewRig shown;
    settle();
    shown.enterCapsule(true);
    EXPECT_EQ(shown.pill.state(), S::prompt);
    settle();
    shown.enterCapsule(false);
    shown.advance(200);
    EXPECT_EQ(shown.pill.state(), S::micro);
}

TEST(PillView, ControlsCallTheController) {
    struct Case {
        S from;
        const char* control;
        S to;
        const char* calls;
    };
    const Case cases[] = {{S::prompt, "dictate", S::lock, "audio.start start lock"},
                          {S::lock, "stop", S::cancel, "audio.stop cancel"},
                          {S::cancel, "undo", S::stt, "undo"},
                          {S::cancel, "dismiss", S::micro, "discard"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ViewRig r;
        r.enter(c.from);
        settle();
        r.click(c.control);
        EXPECT_EQ(r.pill.state(), c.to);
        EXPECT_EQ(r.log.join(u' '), QString::fromLatin1(c.calls));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
}

// What a screen reader hears of each state: every control says in words what it does (the dismiss chip
// shows "✕" and is read "Dismiss"), and the glyphs are passed over, the words or control beside them
// saying what they show.
TEST(PillView, ScreenReadersHearTheControlsInWordsAndPassTheGlyphsOver) {
    struct Case {
        S state;
        const char* controls; // the names read, in order
        qsizetype glyphs;
    };
    const Case cases[] = {{S::prompt, "Dictate, hide pill", 0},
                          {S::rec, "", 1},
                          {S::lock, "Stop dictation", 1},
                          {S::stt, "", 1},
                          {S::polish, "", 1},
                          {S::paste, "", 1},
                          {S::cancel, "undo, Dismiss", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(PillStates::rawValue(c.state).toStdString());
        ViewRig r;
        r.enter(c.state);
        settle();
        QStringList names;
        for (QAbstractButton* button : r.view->content()->findChildren<QAbstractButton*>())
            names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        EXPECT_EQ(names.join(QStringLiteral(", ")).toStdString(), c.controls);
        const QList<GlyphView*> glyphs = r.view->content()->findChildren<GlyphView*>();
        EXPECT_EQ(glyphs.size(), c.glyphs);
        for (GlyphView* glyph : glyphs)
            EXPECT_TRUE(passedOverByScreenReaders(*glyph));
        if (c.state == S::cancel) {
            auto* dismiss = qobject_cast<QAbstractButton*>(r.control("dismiss"));
            ASSERT_NE(dismiss, nullptr);
            EXPECT_EQ(dismiss->text().toStdString(), "✕");
        }
    }
}

TEST(PillView, HidePillStoresTheSettingFirstAndFadesStraightOut) {
    ViewRig r;
    EngineActions actions = loggingActions(r.log, r.takes);
    actions.setPillRestHidden = [&r](bool hidden) {
        r.log << QStringLiteral("restHidden=%1").arg(hidden);
        r.pill.setRestHidden(hidden);
    };
    r.pill.setEngine(actions);
    r.enter(S::prompt);
    settle();
    r.click("hidePill");
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("restHidden=1 audio.stop"));
    EXPECT_EQ(r.pill.state(), S::micro);
    // One fade from full to nothing: never the translucent resting capsule in between.
    double last = 1;
    for (int i = 0; i < 60; ++i) {
        advance(1.0 / 60);
        const double opacity = r.view->pillOpacity();
        EXPECT_LE(opacity, last + 1e-9);
        last = opacity;
    }
    EXPECT_DOUBLE_EQ(last, 0);
}

TEST(PillView, PolishLabelFollowsWarmingWithoutResizing) {
    ViewRig r;
    r.enter(S::stt);
    r.pill.applyStage(r.pill.currentTake(), DictationStage::warming);
    settle();
    auto* label = r.view->content()->findChild<KitLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("warming up…"));
    const QRectF before = r.view->capsuleRect();
    r.pill.applyStage(r.pill.currentTake(), DictationStage::polishing);
    EXPECT_EQ(label->text(), QStringLiteral("polishing…"));
    EXPECT_EQ(r.view->capsuleRect(), before);
    // The label is never cut short.
    EXPECT_GE(label->width(), textSize(label->font(), QStringLiteral("warming up…")).width() - 1);
}

TEST(PillView, CountdownBarFadesInAndLeavesWithTheStateEntered) {
    ViewRig r;
    r.enter(S::rec);
    settle();
    r.pill.cancelRecording();
    ASSERT_NE(r.view->cancelBar(), nullptr);
    advance(0.05);
    EXPECT_GT(r.view->cancelBarOpacity(), 0);
    EXPECT_LT(r.view->cancelBarOpacity(), 1);
    settle();
    EXPECT_DOUBLE_EQ(r.view->cancelBarOpacity(), 1);
    // Undo: gone at once.
    r.pill.undoCancel();
    EXPECT_EQ(r.view->cancelBar(), nullptr);

    // Dismiss: it fades out with the capsule and goes.
    r.pill.startRecording(false);
    r.pill.cancelRecording();
    settle();
    QPointer<CancelBar> first = r.view->cancelBar();
    r.pill.dismissCancel();
    advance(0.05);
    EXPECT_EQ(r.view->cancelBar(), first.data());
    EXPECT_LT(r.view->cancelBarOpacity(), 1);
    settle();
    EXPECT_EQ(r.view->cancelBar(), nullptr);
    // A new offer brings a new, full bar.
    r.pill.startRecording(false);
    r.pill.cancelRecording();
    ASSERT_NE(r.view->cancelBar(), nullptr);
    EXPECT_DOUBLE_EQ(r.view->cancelBar()->fraction(), 1);
}

TEST(PillView, LevelBarsFollowTheProvider) {
    ViewRig r;
    r.enter(S::rec);
    settle();
    auto* bars = r.view->content()->findChild<LiveEqualizer*>(QStringLiteral("equalizer"));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->level(), 0);
    r.level.setLevel(0.7f);
    EXPECT_EQ(bars->level(), 0.7f);
    settle();
    EXPECT_GT(bars->heights()[3], 10);
}

TEST(PillView, ContentFadesOutOnTheWayToRestAndGoes) {
    ViewRig r;
    r.enter(S::prompt);
    settle();
    QPointer<QWidget> content = r.view->content();
    r.pill.hoverExited();
    r.advance(200);
    ASSERT_EQ(r.pill.state(), S::micro);
    advance(0.05);
    EXPECT_EQ(r.view->content(), content.data());
    EXPECT_LT(r.view->contentOpacity(), 1);
    EXPECT_GT(r.view->contentOpacity(), 0);
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(r.view->content(), nullptr);
}

TEST(PillView, NothingOfTheCancelOfferShowsOutsideTheShrinkingCapsule) {
    ViewRig r;
    r.enter(S::cancel);
    settle();
    r.pill.dismissCancel();
    // The first frames back to rest: the capsule has shrunk, the content has hardly faded.
    advance(1.0 / 30);
    ASSERT_GT(r.view->contentOpacity(), 0.4);
    const QRectF capsule = r.view->capsuleRect();
    ASSERT_LT(capsule.width(), PillMetrics::cancelW - 20);
    // As the screen shows it (QWidget::render() would draw the content's children a second time).
    QApplication::processEvents();
    const QImage image = r.stage.host().screen()->grabWindow(r.stage.host().winId()).toImage();
    keep(image, QStringLiteral("pill-cancel-shrinking"));

    // Away from the capsule's antialiased outline and from the fading countdown bar, the panel shows
    // only what lies behind it.
    const QPainterPath outline = quorvel::capsule(capsule.adjusted(-1, -1, 1, 1));
    const QRect bar = r.view->cancelBar() ? r.view->cancelBar()->geometry() : QRect();
    int strays = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            if (outline.contains(centre) || bar.contains(x, y)) continue;
            if (!near(pixel(image, x, y), Theme::bg, 2)) ++strays;
        }
    EXPECT_EQ(strays, 0);
}

TEST(PillView, TheDrawnRegionIsTheCapsuleAndTheBarWhileTheyShow) {
    ViewRig r;
    int changes = 0;
    QObject::connect(r.view, &PillView::drawnChanged, [&] { ++changes; });
    const QRect rest = PillMetrics::capsuleRect(S::micro).toAlignedRect();
    EXPECT_EQ(r.view->drawnRegion().boundingRect(), rest);
    // A capsule, not its box: the corners of the box are out.
    EXPECT_FALSE(r.view->drawnRegion().contains(rest.topLeft()));
    EXPECT_TRUE(r.view->drawnRegion().contains(rest.center()));

    r.enter(S::cancel);
    settle();
    EXPECT_GT(changes, 0);
    const QRect offer = PillMetrics::capsuleRect(S::cancel).toAlignedRect();
    ASSERT_NE(r.view->cancelBar(), nullptr);
    EXPECT_EQ(r.view->drawnRegion().boundingRect(), offer.united(r.view->cancelBar()->geometry()));

    // Hidden at rest, nothing is drawn at all.
    r.pill.dismissCancel();
    r.pill.setRestHidden(true);
    settle();
    EXPECT_TRUE(r.view->drawnRegion().isEmpty());
}

} // namespace
} // namespace quorvel::test
