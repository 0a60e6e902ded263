// What frames every step after the welcome: a header (the tilted sticker, a large title and an optional
// sub-line) and a footer (Back, a hint and the step's own forward control). Titles and sub-lines wrap
// onto as many lines as they need.
#pragma once

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitText.h"

#include <QHBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class OnboardingModel;
class ToyButton;

// "Bricolage Grotesque" heavy at `size`, letter-spaced by size, in ink.
class StepTitle : public KitLabel {
    Q_OBJECT
public:
    StepTitle(const QString& text, qreal size, bool centered, QWidget* parent = nullptr);
};

// "Inter" 14 medium in the muted colour.
class StepSub : public KitLabel {
    Q_OBJECT
public:
    StepSub(const QString& text, bool centered, QWidget* parent = nullptr);
};

// The sticker, 14 below it the title (30), 8 below that the sub-line when there is one.
class StepHeader : public QWidget {
    Q_OBJECT
public:
    StepHeader(const QString& sticker, const QString& title, std::optional<QString> sub,
               QWidget* parent = nullptr);
    StepTitle* title() const { return title_; }
    StepSub* sub() const { return sub_; }

private:
    StepTitle* title_;
    StepSub* sub_ = nullptr;
};

// Gives `step` the focus `control` has, before the control goes out of reach (disabled or hidden): Qt
// would pass it on along the chain, to a control the user never chose (Back, say, where the next Space
// goes back a step); the step holds it as it does when it comes on screen. Whether the control had it.
bool holdFocusOnStep(QWidget* control, QWidget* step);

// Back (while the model allows going back), the hint (two lines at most), and the step's trailing
// control at the far end; at least 48 high. Back's presence follows the model. A row of the step's own
// layout rather than a widget, so that the trailing control's shadow may fall past the content's edge.
//
// The step says when its trailing control is there and when it can be used; on screen, the control
// fades in and out, and dims to 0.45 and back, with `hover` (a short ease-out with reduce motion).
class StepFoot : public QHBoxLayout {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 48;
    static constexpr double dimmed = 0.45;

    // Takes `trailing` (may be null) as the control at the end of the row.
    StepFoot(OnboardingModel& model, const QString& hint, QWidget* trailing,
             std::function<bool()> reduceMotion);
    void setHint(const QString& hint);
    // Whether the trailing control is there, and whether it can be pressed (dimmed when not). One that
    // is not there takes no press, while it fades out included. Going out of reach with the focus, it
    // leaves the focus on the step rather than passing it on, and has it again when it is back.
    void setTrailingState(bool shown, bool enabled = true);
    // The trailing control's opacity now, mid-animation included.
    double trailingOpacity() const { return trailingOpacity_.value(); }
    ToyButton* back() const { return back_; }
    KitLabel* hint() const { return hint_; }

private:
    void refresh();
    void frame();
    void holdFocus();
    void returnFocus();

    OnboardingModel& model_;
    ToyButton* back_;
    KitLabel* hint_;
    QWidget* trailing_;
    std::function<bool()> reduceMotion_;
    Animated<double> trailingOpacity_{1};
    Animator* animator_;
    bool focusHeld_ = false;
    Qt::FocusReason focusReturnsBy_ = Qt::OtherFocusReason;
};

} // namespace quorvel
