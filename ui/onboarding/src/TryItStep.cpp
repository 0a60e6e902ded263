// The try-it step: a sentence to say, a key-shaped button held to talk (the only way to dictate while
// the flow is up), and a card that shows the raw transcript and then the polished text.
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using TryPhase = OnboardingModel::TryPhase;

QFont body(qreal size, FontWeight weight = FontWeight::regular) {
    return Fonts::font(FontFamily::interface, size, weight, 0.2);
}

// The caret of the empty output card: fades out over 0.5 s and back, for ever, unless motion is reduced.
class BlinkCursor : public QWidget {
public:
    // Takes the motion setting once: a caret built with motion on keeps blinking until it is
    // destroyed, whatever the setting becomes.
    explicit BlinkCursor(bool reduceMotion, QWidget* parent = nullptr)
        : QWidget(parent), blinking_(!reduceMotion), start_(AnimationClock::shared().now()),
          animator_(new Animator(
              this, [this] { return blinking_ && isVisible(); }, [this] { update(); })) {
        setFixedSize(3, 17);
        animator_->kick();
    }
    // 1 at the start, 0 half a second later, 1 again at a second.
    qreal opacity() const {
        if (!blinking_) return 1;
        // The phase runs from 0 up to 1 and starts over, so 2.25 s after the start t is 0.25. The
        // ease curve is symmetric, so halfway through its 0.5 s it stands at 0.5: the opacity is
        // 0.5 and falling at t = 0.25, 0.5 and rising at t = 0.75.
        const double t = std::fmod(AnimationClock::shared().now() - start_, 1.0);
        static constexpr Motion fade = Motion::curve(0.42, 0, 0.58, 1, 0.5);
        return t < 0.5 ? 1 - fade.progress(t) : fade.progress(t - 0.5);
    }

protected:
    // The animator's condition includes isVisible(), which turns false whenever refresh() hides
    // the caret for text, so each return to the screen has to kick it again or the caret would
    // stand still.
    void showEvent(QShowEvent*) override { animator_->kick(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(opacity());
        painter.fillRect(QRectF(0, 0, 2.5, 17), Theme::ink);
    }

private:
    bool blinking_;
    // Counted from construction, not from the last show, so a caret that comes back may appear in
    // mid-fade.
    double start_;
    Animator* animator_;
};

// A key on an ink base: the face sinks 5 onto the base while a take records. Pressing it starts the
// take and releasing it ends it, wherever the pointer went meanwhile (Space does the same from the
// keyboard); it ignores the pointer while a take is worked on.
class HoldButton : public KitButton {
public:
    // Both the travel of the face and the strip of base left free for it. sizeHint() adds it and
    // place() and paintEvent() take it off again, so they must use the same value. With a button
    // 81 high the face is 76: it covers 0 to 76 at rest and 5 to 81 when sunk, exactly over the
    // base.
    static constexpr qreal ledge = 5;
    static constexpr qreal radius = 16;

    HoldButton(const QString& key, QWidget* parent = nullptr) : KitButton(parent) {
        setObjectName(u"hold-to-talk"_s);
        setAccessibleName(u"Hold "_s + key + u" to talk"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A bare child placed by place() rather than by a layout on the button: a layout would put
        // it back where it was while the face sinks.
        face_ = new QWidget(this);
        auto* row = new QHBoxLayout(face_);
        row->setContentsMargins(14, 12, 26, 12);
        row->setSpacing(14);
        row->addStretch(1);
        keycap_ = new FnKeycap(52, Theme::alt, 0, FnKeycap::capLabel(key));
        row->addWidget(keycap_);
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        words->addWidget(
            new KitLabel(u"Hold "_s + key + u" to talk"_s, body(16, FontWeight::heavy), Theme::ink));
        words->addWidget(
            new KitLabel(u"press and hold, then release"_s, body(11, FontWeight::semibold), Theme::muted));
        row->addLayout(words);
        row->addStretch(1);
        OnboardingLook::adoptContent(this);
        sink_ = new Animator(
            this, [this] { return sunk_.isRunning(); }, [this] { place(); });
    }

    void setRecording(bool recording) {
        // refresh() calls this on every change of the model; without the early return each one
        // would start the animation afresh.
        if (recording == recording_) return;
        recording_ = recording;
        sunk_.animateTo(recording ? ledge : 0, Theme::press);
        sink_->kick();
        keycap_->setFill(recording ? Theme::greenSoft : Theme::alt);
        // paintEvent() takes the face's colour from recording_, so this repaints now instead of
        // leaving the new colour to the first animation frame.
        place();
    }
    void setBusy(bool busy) {
        // Stops the pointer only. Space still reaches the button while it is busy, and
        // TryItStep::press() turns that down by looking at the phase.
        setAttribute(Qt::WA_TransparentForMouseEvents, busy);
        effect().setOpacity(busy ? 0.45 : 1);
    }
    qreal sunk() const { return sunk_.value(); }

    std::function<void()> onPress;
    std::function<void()> onRelease;

    QSize sizeHint() const override {
        // No layout on the button reports the size of the face, so it is worked out here from the
        // layout inside the face, margins included, plus the ledge.
        const QSize content = face_->layout()->totalSizeHint();
        return {content.width(), content.height() + int(ledge)};
    }
    // Lets the step squeeze the button's width below that of its words, but never its height,
    // which the ledge and the face depend on.
    QSize minimumSizeHint() const override { return {100, sizeHint().height()}; }

protected:
    // A hold, not a click: leaving the button while holding does not end the take.
    void mousePressEvent(QMouseEvent* event) override {
        // The base class never sees the press, so the mouse sets off no click, only the two
        // callbacks. Ignoring the other mouse buttons passes them on to the parent widget.
        if (event->button() != Qt::LeftButton) return event->ignore();
        if (onPress) onPress();
    }
    void mouseMoveEvent(QMouseEvent*) override {}
    // Qt keeps sending the mouse to the widget that took the press until the button is let go, so
    // this arrives even when the pointer ends up outside.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return event->ignore();
        if (onRelease) onRelease();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space) return KitButton::keyPressEvent(event);
        if (!event->isAutoRepeat() && onPress) onPress();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space) return KitButton::keyReleaseEvent(event);
        // Keyboard repeat can deliver a run of releases and presses while Space is still down.
        // Taking those as real would end the take soon after it began, so only the first press and
        // the last release count.
        if (!event->isAutoRepeat() && onRelease) onRelease();
    }
    void resizeEvent(QResizeEvent* event) override {
        KitButton::resizeEvent(event);
        place();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF base(0, ledge, width(), height() - ledge);
        fillRounded(painter, base, radius, Theme::ink);
        // The painted face follows the animation in fractions, while place() has to round for the
        // child widget: at 2.4 the card is drawn at 2.4 and its words sit at 2.
        const QRectF face(0, sunk_.value(), width(), height() - ledge);
        OnboardingLook::paintCard(painter, face, recording_ ? Theme::greenSoft : Theme::card, radius);
    }

private:
    void place() {
        face_->setGeometry(0, qRound(sunk_.value()), width(), height() - int(ledge));
        update();
    }

    QWidget* face_;
    FnKeycap* keycap_;
    bool recording_ = false;
    Animated<double> sunk_{0};
    Animator* sink_;
};

// The phase, the texts and the failure live in the model; the step keeps only whether a hold is
// under way and whether the help was asked for. press() and release() tell the model to begin and
// end a take, and refresh() redraws everything from the model when it signals a change. Nothing
// else sets the state of the widgets, so a new element that depends on the model belongs in
// refresh().
class TryItStep : public QWidget {
public:
    TryItStep(OnboardingModel& model, const StepContext& context) : model_(model), context_(context) {
        setObjectName(u"try-it-step"_s);
        // Read once: the button, the keycap and the hint keep the key that was set when the step
        // was built.
        const QString key = context.pushToTalkKey ? context.pushToTalkKey() : u"fn"_s;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new StickerLabel(u"Step 5 — Try it"_s), 0, Qt::AlignLeading);
        column->addSpacing(14);
        column->addWidget(new StepTitle(u"Say something."_s, 30, false));
        // This stretch and the one below the failure line share the spare height, which centres
        // the cards between title and footer; the fixed spacings keep a gap when there is none to
        // share.
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));

        auto* middle = new QVBoxLayout;
        middle->setSpacing(14);
        auto* say = new OnboardingCard(Theme::greenSoft, 4, Theme::ink);
        auto* sayColumn = new QVBoxLayout(say);
        sayColumn->setContentsMargins(20, 16, 20, 16);
        sayColumn->setSpacing(6);
        auto* label = new KitLabel(u"TRY SAYING — STUMBLES AND ALL"_s,
                                   Fonts::font(FontFamily::interface, 12, FontWeight::heavy, 1.2), Theme::ok);
        label->setAlignment(Qt::AlignHCenter);
        sayColumn->addWidget(label);
        auto* sample = new KitLabel(
            u"“Um, we could go there on, uh, Thursday at three thirty… actually make it four.”"_s,
            body(15, FontWeight::heavy), Theme::ink, true);
        sample->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        sayColumn->addWidget(sample);
        middle->addWidget(say);

        hold_ = new HoldButton(key);
        middle->addWidget(hold_);
        hold_->onPress = [this] { press(); };
        hold_->onRelease = [this] { release(); };

        // Rows of the step's own layout, so that the button's shadow may fall past the content's edge.
        auto* fallbackColumn = new QVBoxLayout;
        fallbackColumn->setContentsMargins(0, 12, 0, 12);
        fallbackColumn->setSpacing(8);
        auto* fallbackRow = new QHBoxLayout;
        fallbackRow->setSpacing(qRound(Theme::s12));
        fallbackText_ = new KitLabel(u"Grant the microphone first so Quorvel can hear you."_s,
                                     body(13, FontWeight::semibold), Theme::muted, true);
        fallbackRow->addWidget(fallbackText_, 1);
        how_ = new ToyButton(u"Show me how"_s, ToyButtonKind::lite);
        fallbackRow->addWidget(how_, 0, Qt::AlignVCenter);
        fallbackColumn->addLayout(fallbackRow);
        micHelp_ = new KitLabel({}, body(12), Theme::ink, true);
        micHelp_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        micHelp_->hide();
        fallbackColumn->addWidget(micHelp_);
        QObject::connect(how_, &QAbstractButton::clicked, this, [this] {
            model_.permissions().refresh();
            micHelp_->setText(model_.permissions().instructions(Permission::microphone));
            // Kept for the life of the step, so later refreshes leave the instructions up while
            // the microphone is missing. The model knows nothing of this flag, hence the direct
            // call to refresh().
            helpShown_ = true;
            refresh();
        });
        middle->addLayout(fallbackColumn);

        output_ = new OnboardingCard(Theme::card, 4, Theme::line);
        output_->setObjectName(u"try-output"_s);
        output_->setAccessibleName(u"Try-it result"_s);
        output_->setMinimumHeight(56);
        auto* outputRow = new QHBoxLayout(output_);
        outputRow->setContentsMargins(20, 16, 20, 16);
        outputRow->setSpacing(0);
        outputText_ = new KitLabel({}, body(15), Theme::ink, true);
        outputText_->setObjectName(u"try-output-text"_s);
        // A run without a space (a long address, noise heard as one word) must not widen the step and
        // squeeze the cards above: the text takes the card's width, whatever it says.
        QSizePolicy outputPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A newly made policy starts without height-for-width, and the wrapped text needs it for
        // the card to grow with its lines.
        outputPolicy.setHeightForWidth(true);
        outputText_->setSizePolicy(outputPolicy);
        outputRow->addWidget(outputText_, 1, Qt::AlignTop);
        cursor_ = new BlinkCursor(context.reduceMotion && context.reduceMotion());
        outputRow->addWidget(cursor_, 0, Qt::AlignTop | Qt::AlignLeading);
        outputRow->addStretch(0);
        middle->addWidget(output_);
        column->addLayout(middle);

        failure_ = new KitLabel({}, body(12, FontWeight::semibold), Theme::bad, true);
        failure_->setObjectName(u"try-failure"_s);
        failure_->setContentsMargins(0, 8, 0, 0);
        column->addWidget(failure_);
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));

        continue_ = new ToyButton(u"Continue"_s, ToyButtonKind::yellow);
        QObject::connect(continue_, &QAbstractButton::clicked, &model, &OnboardingModel::advance);
        foot_ = new StepFoot(model, u"In the real app you hold "_s + key + u" anywhere."_s, continue_,
                             context.reduceMotion);
        column->addLayout(foot_);
        // With the step as context the connection ends when the step is destroyed, so the lambda
        // never runs on a dead one.
        QObject::connect(&model, &OnboardingModel::changed, this, [this] { refresh(); });
        // Comes last because refresh() touches nearly every widget made above, foot_ included. It
        // also gives the step its state before the model's first signal.
        refresh();
    }

private:
    void press() {
        // One take a press; none while the last one is worked on.
        if (holding_) return;
        const TryPhase phase = model_.tryPhase();
        if (phase == TryPhase::transcribing || phase == TryPhase::polishing) return;
        holding_ = true;
        model_.beginTryRecording();
    }
    // Runs for every release, also one whose press() was turned down, so the model can be told to
    // end when this step began nothing.
    void release() {
        holding_ = false;
        model_.endTryRecording();
    }

    void refresh() {
        const TryPhase phase = model_.tryPhase();
        const bool mic = model_.permissions().micGranted();
        hold_->setVisible(mic);
        fallbackText_->setVisible(!mic);
        how_->setVisible(!mic);
        micHelp_->setVisible(!mic && helpShown_);
        hold_->setRecording(phase == TryPhase::recording);
        hold_->setBusy(phase == TryPhase::transcribing || phase == TryPhase::polishing);

        QString text;
        QColor color = Theme::muted;
        // The order decides what wins: polished text, then raw text, then a word for the phase.
        // While polishing with a raw transcript at hand, the card shows that transcript in the
        // muted colour, not “Transcribing…”; “Listening…” needs both texts to be empty.
        if (!model_.cleanText().isEmpty()) {
            text = model_.cleanText();
            color = Theme::ink;
        } else if (!model_.rawText().isEmpty()) {
            text = model_.rawText();
        } else if (phase == TryPhase::recording) {
            text = u"Listening…"_s;
        } else if (phase == TryPhase::transcribing || phase == TryPhase::polishing) {
            text = u"Transcribing…"_s;
        }
        outputText_->setText(text);
        outputText_->setColor(color);
        // Text and caret share one row and are shown by opposite tests, so exactly one of them
        // takes up room.
        outputText_->setVisible(!text.isEmpty());
        cursor_->setVisible(text.isEmpty());

        failure_->setVisible(model_.tryFailure().has_value());
        if (model_.tryFailure()) failure_->setText(*model_.tryFailure());
        // Continue is there from the start but disabled and dimmed to 0.45 until the model says a
        // sample was tried; then it goes to full opacity and can be pressed.
        foot_->setTrailingState(true, model_.didTrySample());
    }

    OnboardingModel& model_;
    StepContext context_;
    bool holding_ = false;
    HoldButton* hold_;
    KitLabel* fallbackText_;
    ToyButton* how_;
    bool helpShown_ = false;
    KitLabel* micHelp_;
    OnboardingCard* output_;
    KitLabel* outputText_;
    BlinkCursor* cursor_;
    KitLabel* failure_;
    ToyButton* continue_;
    StepFoot* foot_;
};

} // namespace

// The step has no parent yet; the caller has to give it one or delete it. The model is held by
// reference and must outlive it.
QWidget* makeTryItStep(OnboardingModel& model, const StepContext& context) {
    return new TryItStep(model, context);
}

} // namespace quorvel
