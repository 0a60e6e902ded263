// The panes' motions as one table. Each is drawn at its start, half way through and at its end on the
// manual animation clock; half way it stands where its curve puts it, beyond its end where the curve
// swings past. With reduce motion on, the motions that would overshoot take a plain ease-out of 0.12 s,
// and the hover looks keep their own. Every frame is kept under build/screenshots as
// pane-motion-<case>-<start|middle|end>[-reduced]@2x.png. The row buttons' press, which does not ease,
// is kept as pane-row-press-<button>-<rest|pressed|released>@2x.png.
#include "AppStylesView.h"
#include "DictationRow.h"
#include "PaneMotion.h"
#include "PaneTestSupport.h"
#include "PaneText.h"
#include "PanesTestSupport.h"
#include "RowStack.h"
#include "StyleTexts.h"
#include "StyleView.h"
#include "VocabularyView.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/kit/SegControl.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::named;

// A pane on its page, what sets its motion going, and the value the motion moves, read off a frame
// (drawn at two device pixels per logical pixel) or off the widget the frame was drawn from.
struct Scene {
    std::unique_ptr<test::PaneStage> page;
    std::function<void()> start;
    std::function<double(const QImage&)> read;
};

struct Rig {
    Rig() { log.install(*state.state); }
    test::StateRig state;
    test::ActionLog log;
};

struct MotionCase {
    const char* name;
    Motion motion;
    bool calmed; // reduce motion turns it into the plain ease-out
    // Where the value begins and ends; none: wherever the layout puts it, but somewhere else at the end.
    std::optional<double> from, to;
    double tolerance;
    std::function<Scene(Rig&)> make;
    // Bounds the value cannot pass (an opacity, a colour channel), however far the curve swings.
    double lowest = -1e9, highest = 1e9;
};

VocabRow word(int n, const char* text, bool starred = false) {
    return {QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), QString::fromUtf8(text), u"2d"_s, starred};
}

// The blue of a row button's border half way through its width: `line` at rest, `muted` hovered.
double borderBlue(test::PaneStage& page, QWidget* button, const QImage& frame) {
    const QRect at = page.placeOf(button);
    return test::pixel(frame, at.x() + 0.75, at.center().y()).blue();
}

Scene styleScene(Rig& rig, int width = test::paneWidth) {
    auto* view = new StyleView(*rig.state.state);
    Scene scene{std::make_unique<test::PaneStage>(view), {}, {}};
    scene.page->relayout(width);
    scene.start = [view] { test::click(view->card(WritingStyle::formal)); };
    return scene;
}

Scene vocabularyScene(Rig& rig, std::vector<VocabRow> rows) {
    rig.state.state->vocabulary().setRows(std::move(rows));
    auto* view = new VocabularyView(*rig.state.state, rig.state.state->vocabulary());
    return {std::make_unique<test::PaneStage>(view), {}, {}};
}

// A polished dictation's card on its page.
std::unique_ptr<test::PaneStage> rowPage(Rig& rig) {
    const DictationEntry e =
        test::dictation(test::march(4, 9, 41), u"Send it Friday."_s, u"send it friday"_s);
    rig.state.state->sessions().add(e);
    return std::make_unique<test::PaneStage>(
        new DictationRow(*rig.state.state, e, u"home-motion"_s, AIButtonVariant::wide));
}

Scene rowScene(Rig& rig, std::function<QWidget*(DictationRow&)> button) {
    Scene scene{rowPage(rig), {}, {}};
    QWidget* target = button(static_cast<DictationRow&>(scene.page->pane()));
    scene.start = [target] { test::hover(*target, true); };
    scene.read = [page = scene.page.get(), target](const QImage& frame) {
        return borderBlue(*page, target, frame);
    };
    return scene;
}

const std::vector<MotionCase>& cases() {
    static const std::vector<MotionCase> all{
        {"apps-bar-selection", Theme::hover, false, 0xFF, 0x3B, 3,
         [](Rig& rig) {
             // The newly picked segment turns from `card` to `yellow`: its blue channel.
             auto* view = new AppStylesView(*rig.state.state);
             Scene scene{std::make_unique<test::PaneStage>(view), {}, {}};
             SegControl* bar = view->bar(AppCategory::mail);
             scene.start = [bar] { test::click(bar->segment(1)); };
             scene.read = [page = scene.page.get(), bar](const QImage& frame) {
                 const QRect at = page->placeOf(bar);
                 const QRectF segment = bar->segmentRect(1);
                 return double(test::pixel(frame, at.x() + segment.x() + 5, at.y() + 5).blue());
             };
             return scene;
         }},
        {"style-card-choice", PaneMotion::choice, true, 0, 2.5, 0.01,
         [](Rig& rig) {
             // The chosen card's hard shadow grows out from under it.
             Scene scene = styleScene(rig);
             auto* view = static_cast<StyleView*>(&scene.page->pane());
             scene.read = [view](const QImage&) {
                 const auto* effect =
                     qobject_cast<KitEffect*>(view->card(WritingStyle::formal)->graphicsEffect());
                 return effect && effect->shadow() ? effect->shadow()->x : 0.0;
             };
             return scene;
         }},
        {"style-note-sentence", Theme::hover, false, 0, 1, 0.01,
         [](Rig& rig) {
             // The formal sentence fades in over the general one.
             Scene scene = styleScene(rig);
             auto* view = static_cast<StyleView*>(&scene.page->pane());
             scene.read = [view](const QImage&) {
                 for (const PaneText* text : view->note()->findChildren<PaneText*>())
                     if (text->text() == StyleTexts::preview(WritingStyle::formal).sample)
                         return text->opacity();
                 return 0.0;
             };
             return scene;
         }},
        {"style-note-frame", Theme::hover, false, std::nullopt, std::nullopt, 1,
         [](Rig& rig) {
             // At a width where the formal sentence takes more lines than the general one, the note
             // grows.
             int width = test::paneWidth;
             const StyleNotesVignette general(WritingStyle::general), formal(WritingStyle::formal);
             while (width > 200 && general.heightForWidth(width) == formal.heightForWidth(width))
                 width -= 10;
             Scene scene = styleScene(rig, width);
             auto* view = static_cast<StyleView*>(&scene.page->pane());
             scene.read = [view](const QImage&) { return double(view->note()->height()); };
             return scene;
         }},
        {"row-copy-hover", Theme::hover, false, 0xF6, 0x74, 3,
         [](Rig& rig) { return rowScene(rig, [](DictationRow& row) { return row.copyButton(); }); }},
        {"row-ai-hover", PaneMotion::aiHover, false, 0xF6, 0x74, 3,
         [](Rig& rig) { return rowScene(rig, [](DictationRow& row) { return row.aiControl(); }); }},
        {"row-more-hover", Theme::hover, false, 0xF6, 0x74, 3,
         [](Rig& rig) { return rowScene(rig, [](DictationRow& row) { return row.moreButton(); }); }},
        {"vocabulary-add", PaneMotion::wordAdded, true, std::nullopt, std::nullopt, 1,
         [](Rig& rig) {
             // A word added below the others pushes the add row down by a row.
             Scene scene = vocabularyScene(rig, {word(1, "Ada"), word(2, "Grace")});
             auto* view = static_cast<VocabularyView*>(&scene.page->pane());
             scene.start = [view] {
                 view->field()->lineEdit()->setText(u"Linus"_s);
                 QTest::keyClick(view->field()->lineEdit(), Qt::Key_Return);
             };
             scene.read = [page = scene.page.get(), view](const QImage&) {
                 return double(page->placeOf(view->field()).y());
             };
             return scene;
         }},
        {"vocabulary-star-to-top", PaneMotion::wordStarred, true, std::nullopt, 0, 1,
         [](Rig& rig) {
             // The third of five rows travels to the top of the list.
             Scene scene = vocabularyScene(rig, {word(1, "Ada"), word(2, "Grace"), word(3, "Linus"),
                                                 word(4, "Margaret"), word(5, "Edsger")});
             auto* view = static_cast<VocabularyView*>(&scene.page->pane());
             scene.start = [view] { test::click(named(*view, u"Star Linus"_s)); };
             scene.read = [view](const QImage&) { return double(view->list()->row(word(3, "").id)->y()); };
             return scene;
         }},
        {"vocabulary-remove", PaneMotion::wordRemoved, true, std::nullopt, std::nullopt, 1,
         [](Rig& rig) {
             // Once "Grace" is confirmed gone, "Linus" closes up into its place.
             Scene scene = vocabularyScene(rig, {word(1, "Ada"), word(2, "Grace"), word(3, "Linus")});
             auto* view = static_cast<VocabularyView*>(&scene.page->pane());
             AppState* state = rig.state.state.get();
             scene.start = [view, state] {
                 test::click(named(*view, u"Remove Grace"_s));
                 const ConfirmRequest confirm = *state->confirm();
                 state->setConfirm(std::nullopt);
                 confirm.action();
             };
             scene.read = [view](const QImage&) { return double(view->list()->row(word(3, "").id)->y()); };
             return scene;
         }},
        {"vocabulary-star-off", PaneMotion::star, true, 1, 0.45, 0.01,
         [](Rig& rig) {
             // Unstarred in place: the star fades from gold to its resting 0.45.
             Scene scene = vocabularyScene(rig, {word(1, "Ada", true), word(2, "Grace")});
             auto* view = static_cast<VocabularyView*>(&scene.page->pane());
             scene.start = [view] { test::click(named(*view, u"Unstar Ada"_s)); };
             scene.read = [view](const QImage&) { return named<VStar>(*view, u"Star Ada"_s)->starOpacity(); };
             return scene;
         },
         0, 1},
        {"vocabulary-star-hover", PaneMotion::star, true, 1, 1.12, 0.001,
         [](Rig& rig) {
             // Under the pointer the star grows to 1.12.
             Scene scene = vocabularyScene(rig, {word(1, "Ada")});
             auto* view = static_cast<VocabularyView*>(&scene.page->pane());
             scene.start = [view] { test::hover(*named(*view, u"Star Ada"_s), true); };
             scene.read = [view](const QImage&) { return named<VStar>(*view, u"Star Ada"_s)->starScale(); };
             return scene;
         }},
    };
    return all;
}

class PaneMotionTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ReduceMotion::setOverride(GetParam()); }
    void TearDown() override { ReduceMotion::setOverride(false); }
};

TEST_P(PaneMotionTest, EachMotionStartsMovesAlongItsCurveAndEnds) {
    const bool reduced = GetParam();
    for (const MotionCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Scene scene = c.make(rig);
        const Motion motion = reduced && c.calmed ? ReduceMotion::applied(c.motion) : c.motion;
        const auto frame = [&](const char* phase) {
            scene.page->fit();
            const QImage image = scene.page->stage().render(2);
            test::keepScreenshot(image, u"pane-motion-"_s + QString::fromLatin1(c.name) + u'-' +
                                            QString::fromLatin1(phase) +
                                            (reduced ? u"-reduced"_s : QString()) + u"@2x"_s);
            return scene.read(image);
        };
        scene.start();
        const double start = frame("start");
        AnimationClock::shared().advance(motion.duration() / 2);
        const double middle = frame("middle");
        AnimationClock::shared().advance(motion.duration() / 2);
        const double end = frame("end");
        test::settle();

        if (c.from) {
            EXPECT_NEAR(start, *c.from, c.tolerance);
        }
        if (c.to) {
            EXPECT_NEAR(end, *c.to, c.tolerance);
        }
        EXPECT_GT(std::abs(end - start), 2 * c.tolerance) << "something moves";
        const double expected =
            std::clamp(start + (end - start) * motion.progress(motion.duration() / 2), c.lowest, c.highest);
        EXPECT_NEAR(middle, expected, c.tolerance) << "from " << start << " to " << end;
        if (!reduced && c.calmed && c.highest > 1e8) {
            EXPECT_GT(std::abs(middle - start), std::abs(end - start)) << "half way it swings past its end";
        }
    }
}

// A row button's press is not eased: pressed, it is drawn the whole half point right and down in the
// first frame, and back in place in the first frame after the release.
TEST(RowButtonPress, SinksAndRisesWithinOneFrame) {
    const std::vector<std::pair<const char*, std::function<IconButton*(DictationRow&)>>> buttons{
        {"copy", [](DictationRow& row) { return row.copyButton(); }},
        {"ai", [](DictationRow& row) { return row.aiControl(); }},
        {"more", [](DictationRow& row) { return row.moreButton(); }},
    };
    for (const auto& [name, pick] : buttons) {
        SCOPED_TRACE(name);
        Rig rig;
        const std::unique_ptr<test::PaneStage> page = rowPage(rig);
        IconButton* button = pick(static_cast<DictationRow&>(page->pane()));
        // How far right the button is drawn, read off the device pixel just inside its left edge: all
        // border at rest, all card behind it once it has moved the half point.
        const auto drawnShift = [&](const char* phase) {
            page->fit();
            const QImage frame = page->stage().render(2);
            test::keepScreenshot(frame, u"pane-row-press-%1-%2@2x"_s.arg(QString::fromLatin1(name),
                                                                         QString::fromLatin1(phase)));
            const QRect at = page->placeOf(button);
            const double border =
                (Theme::card.red() - test::pixel(frame, at.x() + 0.25, at.center().y()).red()) /
                double(Theme::card.red() - Theme::line.red());
            return (1 - border) / 2;
        };
        const double frameTime = 1.0 / 60;
        EXPECT_NEAR(drawnShift("rest"), 0, 0.02);
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        AnimationClock::shared().advance(frameTime);
        EXPECT_NEAR(drawnShift("pressed"), 0.5, 0.02);
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        AnimationClock::shared().advance(frameTime);
        EXPECT_NEAR(drawnShift("released"), 0, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Motion, PaneMotionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ReduceMotion" : "FullMotion"; });

} // namespace
} // namespace quorvel
