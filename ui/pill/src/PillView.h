// The floating pill as drawn: one capsule at the bottom centre of the panel whose size, border, opacity
// and content follow the controller's state, with the undo offer's countdown bar under it in `cancel`.
// It keeps no state of its own beyond what is animating: every change is derived from the controller's
// state, warming, landing and rest-hidden flags, and the level provider's level. Its controls call the
// controller, which decides what happens.
//
// Entering a state animates size, lift, border and opacities with that state's motion: the pop spring for
// prompt, rec, lock and cancel, the critically damped spring back to rest, none for stt, polish and paste;
// with reduce motion on, every change eases over 0.16 s. A change of `landing` alone eases out over 0.5 s.
// The content is cut to the capsule as it grows and shrinks, so nothing of it shows outside the outline.
#pragma once

#include "CancelBar.h"
#include "LiveEqualizer.h"
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/pill/PillController.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class ContentEffect;

class PillView : public QWidget {
    Q_OBJECT
public:
    // Reads `controller` and `audio` (which must outlive the view) and calls the controller.
    PillView(PillController& controller, AudioLevelProvider& audio, QWidget* parent = nullptr);
    ~PillView() override;

    // The desktop's reduce-motion setting, read each time a change starts; off when never given.
    void setReduceMotion(std::function<bool()> reduceMotion) { reduceMotion_ = std::move(reduceMotion); }

    // The motion for entering `state` (none: at once).
    static std::optional<Motion> motionFor(PillState state, bool reduceMotion);

    // What is drawn now, mid-animation included (view coordinates).
    QRectF capsuleRect() const;
    double pillOpacity() const { return pillOpacity_.value(); }
    double contentOpacity() const { return contentOpacity_.value(); }
    qreal borderWidth() const { return borderWidth_.value(); }
    QColor borderColor() const { return borderColor_.value(); }
    // The countdown bar while `cancel` shows it or it is fading out; null otherwise.
    CancelBar* cancelBar() const { return bar_; }
    double cancelBarOpacity() const { return barOpacity_.value(); }
    // The content of the state shown (null at rest once it has faded).
    QWidget* content() const { return content_; }
    // The pixels the view draws on now (view coordinates): the capsule, and the countdown bar while it
    // shows; empty while nothing is visible. drawnChanged() tells of each change.
    const QRegion& drawnRegion() const { return drawn_; }

signals:
    void drawnChanged();

public:
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void buildContent();
    void placeContent();
    QWidget* promptContent();
    QWidget* recContent(bool locked);
    QWidget* processingContent(bool pen, const QString& label);
    QWidget* pasteContent();
    QWidget* cancelContent();
    QString polishLabel() const;
    void frame();
    bool isAnimating() const;
    void capsuleHover(bool inside);
    void updateDrawnRegion();

    PillController& controller_;
    AudioLevelProvider& audio_;
    std::function<bool()> reduceMotion_;

    // What the view shows now; a change of any of these starts an animation.
    PillState shownState_;
    bool shownRestHidden_;
    bool shownLanding_;

    class Capsule;
    Capsule* capsule_;
    KitEffect* capsuleEffect_;
    QWidget* border_;
    QPointer<QWidget> content_;
    ContentEffect* contentEffect_ = nullptr;
    PillState contentState_ = PillState::micro;
    QPointer<LiveEqualizer> equalizer_;
    QPointer<KitLabel> polishText_;
    QPointer<CancelBar> bar_;
    KitEffect* barEffect_ = nullptr;

    Animated<QPointF> size_;
    Animated<double> lift_;
    Animated<double> pillOpacity_;
    Animated<double> contentOpacity_;
    Animated<double> borderWidth_;
    Animated<QColor> borderColor_;
    Animated<double> barOpacity_;
    Animator* animator_;
    QRegion drawn_;
};

} // namespace quorvel
