/*
 * Turns the controller's state into a drawn capsule, its content and the countdown bar. A
 * controller signal runs sync(), which compares the new flags with the ones last shown, gives each
 * animated value a target and rebuilds the content when the state itself changed. From then on
 * frame() does the drawing work: it reads the current values, lays out capsule, border, content
 * and bar, and removes what has finished fading. The shown flags must be stored before
 * buildContent() and frame() run, since both read them. At the end of each frame the drawn pixels
 * are compared with the previous ones, and a difference is announced.
 */
#include "PillView.h"

#include "CancelBar.h"
#include "ContentEffect.h"
#include "LiveEqualizer.h"
#include "PillMetrics.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <algorithm>

namespace quorvel {
namespace {

// The platform's ease-in-out and ease-out curves.
constexpr Motion reducedMotion = Motion::curve(0.42, 0, 0.58, 1, 0.16);
constexpr Motion landingMotion = Motion::curve(0, 0, 0.58, 1, 0.5);

// The bar is this much narrower than the capsule: 202 - 18 = 184 in the settled `cancel` state.
// While it fades out over a capsule shrinking to 48, the difference would be 30, so the minimum of
// 40 takes over.
constexpr qreal barInset = 18;
constexpr qreal barMinWidth = 40;

// The pixels whose centres lie inside `shape`.
QRegion pixelsOf(const QPainterPath& shape) {
    return QRegion(shape.toFillPolygon().toPolygon());
}

// Without a motion the value takes the target directly, which is how stt, polish and paste appear
// at once.
template <class T> void moveTo(Animated<T>& value, const T& target, const std::optional<Motion>& motion) {
    if (motion)
        value.animateTo(target, *motion);
    else
        value.set(target);
}

// A widget that only paints, on top of its siblings, letting the pointer through.
class PaintedOverlay final : public QWidget {
public:
    PaintedOverlay(std::function<void(QPainter&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

} // namespace

// The capsule's face: fills the capsule, hosts the state's content under the border overlay, and turns
// the pointer's crossings into hover calls.
class PillView::Capsule final : public QWidget {
public:
    Capsule(PillView& view) : QWidget(&view), view_(view) {}
    // The capsule in this widget's coordinates (the widget covers the whole pixels around it).
    QRectF face() const { return view_.capsuleRect().translated(-QPointF(pos())); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsule(face()), Theme::card);
    }
    // The crossings go through the view, which decides whether the controller hears of them.
    void enterEvent(QEnterEvent*) override { view_.capsuleHover(true); }
    void leaveEvent(QEvent*) override { view_.capsuleHover(false); }

private:
    PillView& view_;
};

// The shown flags are copied from the controller before anything is connected, so the first sync()
// compares against what the constructor has drawn.
PillView::PillView(PillController& controller, AudioLevelProvider& audio, QWidget* parent)
    : QWidget(parent), controller_(controller), audio_(audio), shownState_(controller.state()),
      shownRestHidden_(controller.restHidden()), shownLanding_(controller.landing()),
      animator_(new Animator(
          this, [this] { return isAnimating(); }, [this] { frame(); })) {
    setAttribute(Qt::WA_TranslucentBackground);
    capsule_ = new Capsule(*this);
    capsuleEffect_ = new KitEffect(capsule_);
    // The widget takes ownership of its effect, so the raw effect pointer is good for as long as
    // the widget lives.
    capsule_->setGraphicsEffect(capsuleEffect_);
    // As a child of the capsule, the border fades with the capsule's effect. The width is held at
    // zero or more because an animated value may pass its target.
    border_ = new PaintedOverlay(
        [this](QPainter& p) {
            strokeCapsuleInside(p, static_cast<Capsule*>(capsule_)->face(), borderColor_.value(),
                                std::max(borderWidth_.value(), 0.0));
        },
        capsule_);

    connect(&controller_, &PillController::stateChanged, this, &PillView::sync);
    connect(&controller_, &PillController::restHiddenChanged, this, &PillView::sync);
    connect(&controller_, &PillController::landingChanged, this, &PillView::sync);
    // Warming alters the wording inside polish and not the state, so the label is changed in place
    // instead of rebuilding the content.
    connect(&controller_, &PillController::warmingChanged, this, [this] {
        if (polishText_) polishText_->setText(polishLabel());
    });
    connect(&audio_, &AudioLevelProvider::levelChanged, this, [this](float level) {
        if (equalizer_) equalizer_->setLevel(level);
    });

    // The first look is taken as it is, without animating into it.
    const PillState state = shownState_;
    const QSizeF size = PillMetrics::size(state);
    size_.set(QPointF(size.width(), size.height()));
    lift_.set(PillMetrics::lift(state));
    const bool rest = state == PillState::micro;
    pillOpacity_.set(rest && shownRestHidden_ ? 0 : rest ? 0.58 : 1);
    contentOpacity_.set(rest ? 0 : 1);
    borderWidth_.set(rest ? 1.5 : 2);
    borderColor_.set(state == PillState::paste || (rest && shownLanding_) ? Theme::ok : Theme::ink);
    barOpacity_.set(state == PillState::cancel ? 1 : 0);
    // At rest this builds nothing and content_ stays null. Otherwise the content is first placed
    // against a capsule that has no geometry yet, and frame() places it again once the capsule has
    // been positioned.
    buildContent();
    frame();
}

PillView::~PillView() = default;

QSize PillView::sizeHint() const {
    return PillMetrics::panelSize.toSize();
}

std::optional<Motion> PillView::motionFor(PillState state, bool reduceMotion) {
    if (reduceMotion) return reducedMotion;
    switch (state) {
    case PillState::stt:
    case PillState::polish:
    case PillState::paste:
        return std::nullopt;
    case PillState::micro:
        return Theme::popDown;
    case PillState::prompt:
    case PillState::rec:
    case PillState::lock:
    case PillState::cancel:
        return Theme::pop;
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler point at a state that was added but not handled.
    return Theme::pop;
}

// Uses the view's real size, so the capsule stays bottom-centred after a resize. In a 216 × 58
// view, settled rec is at x = (216 - 100) / 2 = 58 and y = 58 - 38 = 20; `cancel` is at x = 7 and
// y = 58 - 6 - 38 = 14.
QRectF PillView::capsuleRect() const {
    const QPointF size = size_.value();
    return PillMetrics::capsuleRect(QSizeF(std::max(size.x(), 0.0), std::max(size.y(), 0.0)), lift_.value(),
                                    QSizeF(this->size()));
}

QString PillView::polishLabel() const {
    return controller_.warming() ? QStringLiteral("warming up…") : QStringLiteral("polishing…");
}

// Serves three signals, so it works out for itself what changed. A state or rest-hidden change
// decides the motion even if landing changed too, and a call that finds nothing new returns
// without touching running animations.
void PillView::sync() {
    const PillState state = controller_.state();
    const bool restHidden = controller_.restHidden();
    const bool landing = controller_.landing();
    const bool stateChanged = state != shownState_;
    std::optional<Motion> motion;
    if (stateChanged || restHidden != shownRestHidden_)
        motion = motionFor(state, reduceMotion_ && reduceMotion_());
    else if (landing != shownLanding_)
        motion = landingMotion;
    else
        return;
    shownState_ = state;
    shownRestHidden_ = restHidden;
    shownLanding_ = landing;

    const bool rest = state == PillState::micro;
    const QSizeF size = PillMetrics::size(state);
    moveTo(size_, QPointF(size.width(), size.height()), motion);
    moveTo(lift_, PillMetrics::lift(state), motion);
    moveTo(pillOpacity_, rest && restHidden ? 0.0 : rest ? 0.58 : 1.0, motion);
    moveTo(contentOpacity_, rest ? 0.0 : 1.0, motion);
    moveTo(borderWidth_, rest ? 1.5 : 2.0, motion);
    moveTo(borderColor_, state == PillState::paste || (rest && landing) ? Theme::ok : Theme::ink, motion);

    if (state == PillState::cancel && stateChanged) {
        // A fresh countdown each time the offer appears.
        if (bar_) bar_->deleteLater();
        // Cleared by hand because deleteLater() leaves the old bar alive until the event loop
        // runs; frame() creates a new bar only when this is null.
        bar_ = nullptr;
        barOpacity_.set(0);
    }
    moveTo(barOpacity_, state == PillState::cancel ? 1.0 : 0.0, motion);
    // A change of landing or rest-hidden alone keeps the existing widgets, including a button that
    // may be pressed.
    if (stateChanged) buildContent();
    animator_->kick();
}

void PillView::buildContent() {
    const PillState state = shownState_;
    if (state == PillState::micro) {
        // Rest has no content: what was shown fades out with the capsule and goes when it has.
        if (content_) content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // contentState_ keeps the state just left, so the fading content stays laid out for its
        // old capsule, such as 100 × 38 for rec, while the capsule shrinks to 48 × 12.
        return;
    }
    if (content_) {
        // Possibly the very button whose click brought us here: delete it once its signal is done.
        content_->hide();
        content_->deleteLater();
    }
    // The old widgets live until their deferred deletion, and until then these pointers would
    // still send level and label changes to hidden content.
    equalizer_ = nullptr;
    polishText_ = nullptr;
    switch (state) {
    case PillState::micro:
        return;
    case PillState::prompt:
        content_ = promptContent();
        break;
    case PillState::rec:
    case PillState::lock:
        content_ = recContent(state == PillState::lock);
        break;
    case PillState::stt:
        content_ = processingContent(true, QStringLiteral("writing…"));
        break;
    case PillState::polish:
        content_ = processingContent(false, polishLabel());
        break;
    case PillState::paste:
        content_ = pasteContent();
        break;
    case PillState::cancel:
        content_ = cancelContent();
        break;
    }
    contentState_ = state;
    // The parent comes first because the geometry set below is relative to the capsule. Changing
    // the parent also hides a widget, hence the show() afterwards.
    content_->setParent(capsule_);
    contentEffect_ = new ContentEffect(content_);
    content_->setGraphicsEffect(contentEffect_);
    placeContent();
    content_->show();
    // A newly added child is stacked on top of its siblings and would cover the outline.
    border_->raise();
}

void PillView::placeContent() {
    // Where it ends up, whatever the capsule is doing: the capsule reveals it as it grows (clipping it)
    // and the controls take clicks at their final places from the first frame, so a click during the
    // animation never lands on a control that is only passing under the pointer.
    const QRectF settled = PillMetrics::capsuleRect(contentState_, QSizeF(size()));
    // The capsule widget moves during the animation, so its position is subtracted anew each time.
    // When rec opens from rest, the capsule starts at (84, 46) and the content settles at (58,
    // 20), which puts it at (-26, -26) inside the capsule.
    content_->setGeometry(settled.translated(-QPointF(capsule_->pos())).toAlignedRect());
}

void PillView::capsuleHover(bool inside) {
    // A capsule at opacity 0 is still a widget under the pointer; without this check an invisible
    // pill would open the prompt.
    if (controller_.restHidden()) return;
    if (inside)
        controller_.hoverEntered();
    else
        controller_.hoverExited();
}

// Lists every animated value of the view; a new one must be added here, or its animation is not
// counted as running.
bool PillView::isAnimating() const {
    return size_.isRunning() || lift_.isRunning() || pillOpacity_.isRunning() ||
           contentOpacity_.isRunning() || borderWidth_.isRunning() || borderColor_.isRunning() ||
           barOpacity_.isRunning();
}

void PillView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame();
}

// Safe to repeat at any moment, as it derives everything from the current values. The capsule is
// placed before the content, whose position depends on it.
void PillView::frame() {
    const QRectF face = capsuleRect();
    // Rounds outward to whole pixels. A capsule 75.5 wide starts at 70.25 and ends at 145.75, so
    // the widget spans 70 to 146 and the face begins 0.25 inside it.
    const QRect pixels = face.toAlignedRect();
    capsule_->setGeometry(pixels);
    border_->setGeometry(capsule_->rect());
    const double opacity = std::clamp(pillOpacity_.value(), 0.0, 1.0);
    capsuleEffect_->setOpacity(opacity);
    // The effect draws through a pixmap; a fully opaque capsule needs none.
    capsuleEffect_->setEnabled(opacity < 1);

    if (content_) {
        const double contentOpacity = std::clamp(contentOpacity_.value(), 0.0, 1.0);
        // Both conditions matter: in other states a finished fade means the content is fully
        // shown, and at rest a running one still needs it.
        if (shownState_ == PillState::micro && !contentOpacity_.isRunning()) {
            content_->deleteLater();
            content_ = nullptr;
        } else {
            placeContent();
            // The content stays where the capsule ends up: while the capsule is elsewhere, it is cut
            // to the capsule as drawn now.
            const bool settled = face == PillMetrics::capsuleRect(contentState_, QSizeF(size()));
            // The outline is moved into the content's own coordinates by subtracting both offsets.
            // For rec opening from rest they add up to (58, 20), so the small capsule at (84, 46)
            // cuts at (26, 26).
            contentEffect_->setClip(
                settled ? QPainterPath()
                        : capsule(face).translated(-QPointF(capsule_->pos() + content_->pos())));
            contentEffect_->setOpacity(contentOpacity);
            contentEffect_->setEnabled(contentOpacity < 1 || !settled);
        }
    }

    const bool offerShown = shownState_ == PillState::cancel;
    // The bar outlives the state until its fade has ended.
    if (!offerShown && bar_ && !barOpacity_.isRunning()) {
        bar_->deleteLater();
        bar_ = nullptr;
    }
    if (offerShown && !bar_) {
        bar_ = new CancelBar(this);
        barEffect_ = new KitEffect(bar_);
        bar_->setGraphicsEffect(barEffect_);
        bar_->show();
    }
    if (bar_) {
        const qreal width = std::max(face.width() - barInset, barMinWidth);
        bar_->setGeometry(
            QRectF((this->width() - width) / 2, height() - CancelBar::barHeight, width, CancelBar::barHeight)
                .toAlignedRect());
        const double barOpacity = std::clamp(barOpacity_.value(), 0.0, 1.0);
        barEffect_->setOpacity(barOpacity);
        barEffect_->setEnabled(barOpacity < 1);
    }
    update();
    updateDrawnRegion();
}

// The content adds nothing here because it is cut to the capsule. A hidden rest with no bar gives
// an empty region.
void PillView::updateDrawnRegion() {
    QRegion drawn;
    if (pillOpacity_.value() > 0) drawn = pixelsOf(capsule(capsuleRect()));
    if (bar_ && barOpacity_.value() > 0) drawn += bar_->geometry();
    if (drawn == drawn_) return;
    // Stored before the signal, so a listener that asks for drawnRegion() gets the new one.
    drawn_ = drawn;
    emit drawnChanged();
}

} // namespace quorvel
