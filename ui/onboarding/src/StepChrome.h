// What frames every step after the welcome: a header (the tilted sticker, a large title and an optional
// sub-line) and a footer (Back, a hint and the step's own forward control). Titles and sub-lines wrap
// onto as many lines as they need.
#pragma once

#include "quorvel/kit/KitText.h"

#include <QHBoxLayout>
#include <QWidget>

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

// Back (while the model allows going back), the hint (two lines at most), and the step's trailing
// control at the far end; at least 48 high. Back's presence follows the model. A row of the step's own
// layout rather than a widget, so that the trailing control's shadow may fall past the content's edge.
class StepFoot : public QHBoxLayout {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 48;

    // Takes `trailing` (may be null) as the control at the end of the row.
    StepFoot(OnboardingModel& model, const QString& hint, QWidget* trailing);
    void setHint(const QString& hint);
    ToyButton* back() const { return back_; }
    KitLabel* hint() const { return hint_; }

private:
    void refresh();

    OnboardingModel& model_;
    ToyButton* back_;
    KitLabel* hint_;
};

} // namespace quorvel
