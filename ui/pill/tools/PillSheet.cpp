// The gallery's pill sheet: the 216 × 58 panel in each of the pill's states (rest, hidden at rest and
// landing too), the controls under the pointer, the undo offer's countdown at three moments, and the
// glyphs large. Each panel is a real controller and view; states are reached through the controller's
// own events on a manual clock, as the hotkeys, the coordinator and the pointer would reach them.
#include "GallerySheet.h"
#include "LiveEqualizer.h"
#include "ManualClock.h"
#include "PillGlyphs.h"
#include "PillMetrics.h"
#include "PillView.h"
#include "quorvel/kit/Animation.h"

#include <QPainter>

namespace quorvel {
namespace {

using namespace gallery;

// A level that stays where it is put.
class FixedLevel final : public AudioLevelProvider {
public:
    explicit FixedLevel(float level) : level_(level) {}
    float level() const override { return level_; }
    void start() override {}
    void stop() override {}

private:
    float level_;
};

// One panel: a controller on its own manual clock and its view, over a desktop-coloured backdrop with the
// panel's edge dashed.
class PanelSpecimen final : public QWidget {
public:
    explicit PanelSpecimen(float level = 0) : level_(level), controller_(&level_, clock_) {
        setFixedSize(PillMetrics::panelSize.toSize());
        view_ = new PillView(controller_, level_, this);
        view_->setGeometry(rect());
    }
    PillController& controller() { return controller_; }
    test::ManualClock& clock() { return clock_; }
    // A control of the state shown, by object name.
    QWidget* control(const char* name) const {
        return view_->content() ? view_->content()->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
    // Runs a take to its end: done, then back to rest (the landing flag up).
    void land() {
        controller_.startRecording(false);
        controller_.finishRecording();
        controller_.applyStage(controller_.currentTake(), DictationStage::done);
        clock_.advance(PillController::pasteHold);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::bg);
        QPen edge(Theme::muted, 1, Qt::DashLine);
        p.setPen(edge);
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    FixedLevel level_;
    test::ManualClock clock_;
    PillController controller_;
    PillView* view_;
};

QString sizeNote(PillState state, const QString& extra = {}) {
    const QSizeF s = PillMetrics::size(state);
    QString note = QStringLiteral("%1 %2×%3").arg(PillStates::rawValue(state)).arg(s.width()).arg(s.height());
    return extra.isEmpty() ? note : note + QStringLiteral(", ") + extra;
}

std::unique_ptr<QWidget> pillSheet(Later& later, Later& settled) {
    Sheet s(QStringLiteral("Pill"));

    s.row(QStringLiteral("at rest"));
    s.add(new PanelSpecimen(), sizeNote(PillState::micro));
    auto* hidden = s.add(new PanelSpecimen(), QStringLiteral("micro, hidden at rest"));
    later.push_back([hidden] { hidden->controller().setRestHidden(true); });
    auto* landing = s.add(new PanelSpecimen(), QStringLiteral("micro, landing"));
    later.push_back([landing] { landing->land(); });
    s.endRow();

    s.row(QStringLiteral("hover offer"));
    auto* prompt = s.add(new PanelSpecimen(), sizeNote(PillState::prompt));
    auto* dictate = s.add(new PanelSpecimen(), QStringLiteral("\"Dictate\" hovered"));
    auto* hide = s.add(new PanelSpecimen(), QStringLiteral("\"hide pill\" hovered"));
    later.push_back([=] {
        for (PanelSpecimen* p : {prompt, dictate, hide})
            p->controller().hoverEntered();
        put(dictate->control("dictate"), State::hover);
        put(hide->control("hidePill"), State::hover);
    });
    s.endRow();

    s.row(QStringLiteral("recording"));
    for (const float level : {0.0f, 0.25f, 1.0f}) {
        auto* rec =
            s.add(new PanelSpecimen(level), sizeNote(PillState::rec, QStringLiteral("level %1").arg(level)));
        later.push_back([rec] { rec->controller().startRecording(false); });
    }
    s.endRow();
    s.row(QStringLiteral("locked"));
    auto* lock = s.add(new PanelSpecimen(0.5f), sizeNote(PillState::lock, QStringLiteral("level 0.5")));
    auto* stop = s.add(new PanelSpecimen(0.5f), QStringLiteral("stop button hovered"));
    later.push_back([=] {
        lock->controller().startRecording(true);
        stop->controller().startRecording(true);
        put(stop->control("stop"), State::hover);
    });
    s.endRow();

    s.row(QStringLiteral("processing"));
    auto* stt = s.add(new PanelSpecimen(), sizeNote(PillState::stt));
    auto* warming = s.add(new PanelSpecimen(), sizeNote(PillState::polish, QStringLiteral("warming")));
    auto* polish = s.add(new PanelSpecimen(), sizeNote(PillState::polish));
    auto* paste = s.add(new PanelSpecimen(), sizeNote(PillState::paste));
    later.push_back([=] {
        for (PanelSpecimen* p : {stt, warming, polish, paste}) {
            p->controller().startRecording(false);
            p->controller().finishRecording();
        }
        warming->controller().applyStage(warming->controller().currentTake(), DictationStage::warming);
        polish->controller().applyStage(polish->controller().currentTake(), DictationStage::polishing);
        paste->controller().applyStage(paste->controller().currentTake(), DictationStage::done);
    });
    s.endRow();

    // The countdown runs on the animation clock from the moment the offer appears, so these panels enter
    // `cancel` after everything else has settled, one after another.
    s.row(QStringLiteral("undo offer"));
    auto* late = s.add(new PanelSpecimen(), sizeNote(PillState::cancel, QStringLiteral("2.5 s in")));
    auto* middle = s.add(new PanelSpecimen(), QStringLiteral("cancel, 1.5 s in"));
    auto* early = s.add(new PanelSpecimen(), QStringLiteral("cancel, 1 s in"));
    s.endRow();
    s.row(QString());
    auto* undo = s.add(new PanelSpecimen(), QStringLiteral("\"undo\" hovered, 1 s in"));
    auto* dismiss = s.add(new PanelSpecimen(), QStringLiteral("\"✕\" hovered, 1 s in"));
    s.endRow();
    const auto offer = [](PanelSpecimen* p) {
        p->controller().startRecording(false);
        p->controller().cancelRecording();
    };
    settled.push_back([=] {
        offer(late);
        AnimationClock::shared().advance(1.0);
        offer(middle);
        AnimationClock::shared().advance(0.5);
        for (PanelSpecimen* p : {early, undo, dismiss})
            offer(p);
        AnimationClock::shared().advance(0.5);
        put(undo->control("undo"), State::hover);
        put(dismiss->control("dismiss"), State::hover);
        AnimationClock::shared().advance(0.5);
    });

    s.row(QStringLiteral("glyphs, 48"));
    s.add(new PadlockIcon(QSizeF(48, 48)), QStringLiteral("padlock"));
    s.add(new MiniChipIcon(QSizeF(48, 48)), QStringLiteral("chip"));
    s.add(new MiniPenIcon(QSizeF(48, 48)), QStringLiteral("pen"));
    s.add(new GlyphView(
              [](QPainter& p, const QRectF& r) {
                  p.setRenderHint(QPainter::Antialiasing);
                  p.fillPath(capsule(r), Theme::bad);
                  PillGlyphs::paintX(p, r.adjusted(1, 1, -1, -1), Theme::onAccent);
              },
              QSizeF(48, 48)),
          QStringLiteral("stop X"));
    s.add(new PadlockIcon(QSizeF(48, 30)), QStringLiteral("padlock 48×30"));
    s.endRow();
    return s.take();
}

const GallerySheet registration("pill", pillSheet);

} // namespace
} // namespace quorvel
