// The first-start flow's own small controls: the long progress bar, a labelled rating meter, the tilted
// step sticker, the square check box of a pick card and the drawn key cap; and the outlined card every
// step's boxes share. They draw what they are given and hold no state but their animations.
#pragma once

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitButton.h"
#include "quorvel/kit/Labels.h"

#include <QWidget>

#include <functional>

namespace quorvel {

class KitEffect;

namespace OnboardingLook {
inline constexpr qreal cardRadius = 16;
inline constexpr qreal border = 2;
// Fills the flow's card shape (continuous corners of 16) and draws its 2-wide ink border inside it.
void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, qreal radius = cardRadius);
// The widget's kit effect, made on first use.
KitEffect& effectOf(QWidget* widget);
// The desktop's reduce-motion setting (animations off), as the kit reads it.
bool desktopReducesMotion();
// What every motion of the flow becomes with reduce motion: a short ease-out, no spring, no slide.
inline constexpr Motion reducedMotion = Motion::curve(0, 0, 0.58, 1, 0.12);
// `motion`, or reducedMotion while `reduceMotion` says so.
Motion motion(const Motion& motion, const std::function<bool()>& reduceMotion);
// An ink icon of `iconSize` on a yellow tile of `side` with an ink border: decoration, which screen
// readers skip (the row or card around it says what it is about).
QWidget* iconTile(QVIcon icon, int side, qreal iconSize);
// Makes every widget inside a button part of its face: clicks go to the button, and texts keep their
// own colour (inside a button a label would take the button's text colour).
void adoptContent(QWidget* button);
} // namespace OnboardingLook

// A bar 12 high across the width it is given: a card-coloured capsule track, `fill` from the leading
// edge to the fraction (clamped to 0 … 1), clipped to the capsule and outlined in ink. A new fraction
// eases in over 0.45 s, or 0.12 s with reduce motion; a new fill changes at once or, by animateFill,
// along the motion given.
class LongProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal height = 12;

    LongProgressBar(double fraction, const QColor& fill, QWidget* parent = nullptr);
    void setFraction(double fraction);
    void setFill(const QColor& fill);
    void animateFill(const QColor& fill, const Motion& motion);
    double fraction() const { return fraction_.target(); }
    const QColor& fill() const { return fill_.target(); }
    // The fill's share and colour now (mid-animation included), and whether either still moves.
    double shownFraction() const { return fraction_.value(); }
    QColor shownFill() const { return fill_.value(); }
    bool isMoving() const { return fraction_.isRunning() || fill_.isRunning(); }
    void setReduceMotion(std::function<bool()> reduceMotion) { reduceMotion_ = std::move(reduceMotion); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Animated<double> fraction_;
    Animated<QColor> fill_;
    Animator* animator_;
    std::function<bool()> reduceMotion_ = OnboardingLook::desktopReducesMotion;
};

// A rating: its label ("JetBrains Mono" 10 bold) in 74 at the leading edge, 8 apart from a bar 11 high
// across the rest (card track, accent fill); no animation.
class MeterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal labelWidth = 74;
    static constexpr qreal barHeight = 11;

    MeterBar(const QString& label, double fraction, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    double fraction_;
};

// The step's sticker: the text in capitals ("JetBrains Mono" 11 bold), padded 4 and 12, on a yellow
// capsule with an ink border and a solid ink shadow of 2.5, tilted 1.5° up to the right. Never wrapped.
class StickerLabel : public CapsuleLabel {
    Q_OBJECT
public:
    static constexpr qreal tilt = -1.5;

    explicit StickerLabel(const QString& text, QWidget* parent = nullptr);
};

// A 24 × 24 rounded square (corners of 7) with an ink border: yellow with an ink "✓" when selected,
// card-coloured and empty when not. Screen readers skip it: its card carries the meaning.
class SelectCheckbox : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal side = 24;

    explicit SelectCheckbox(bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Draws the look `level` of the way from unselected (0) to selected (1), while a card animates it.
    void setLevel(double level);
    QSize sizeHint() const override { return QSize(int(side), int(side)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
    double level_;
};

// A key cap of side `size` on an ink base `drop` deep: the label at its bottom-leading corner in
// "JetBrains Mono" bold, shrinking to 45 % before it is cut; every length scales from a 52 cap.
class FnKeycap : public QWidget {
    Q_OBJECT
public:
    FnKeycap(qreal size, const QColor& fill, qreal drop, const QString& label, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    // What a key's cap reads: the key's last word, as on a keyboard ("right ctrl" is a "ctrl" cap).
    static QString capLabel(const QString& keyName);
    // The label's font size as drawn (after any shrinking).
    qreal labelSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    QColor fill_;
    qreal drop_;
    QString label_;
};

// A box of the flow: content on a filled card shape with an ink border and a hard shadow.
class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    OnboardingCard(const QColor& fill, qreal shadowOffset, const QColor& shadow, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setShadow(qreal offset, const QColor& color);
    const QColor& fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// A card the user clicks as a whole (a tier, a pill choice): a button whose content are widgets that
// take no clicks of their own.
class CardButton : public KitButton {
    Q_OBJECT
public:
    explicit CardButton(QWidget* parent = nullptr);
    void setLook(const QColor& fill, qreal shadowOffset, const QColor& shadow);
    const QColor& fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    qreal focusRingRadius() const override { return OnboardingLook::cardRadius + 3; }

private:
    QColor fill_;
};

// One of several choices shown as cards side by side (a tier, a pill choice): picked, it is filled
// with `alt` on an ink shadow of 5 with its check box ticked; not picked, card-coloured on a light
// shadow of 4. The check box sits 12 in from the top trailing corner. On screen, a change of pick moves
// fill, shadow and check box together with `hover`.
class PickCard : public CardButton {
    Q_OBJECT
public:
    explicit PickCard(QWidget* parent = nullptr);
    void setPicked(bool picked);
    bool isPicked() const { return isChecked(); }
    // How far the look is from unpicked (0) to picked (1) now, mid-animation included.
    double pickedLook() const { return look_.value(); }
    void setReduceMotion(std::function<bool()> reduceMotion) { reduceMotion_ = std::move(reduceMotion); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void applyAnimation() override;
    bool isAnimating() const override { return look_.isRunning(); }

private:
    SelectCheckbox* checkbox_;
    Animated<double> look_{0};
    std::function<bool()> reduceMotion_ = OnboardingLook::desktopReducesMotion;
};

} // namespace quorvel
