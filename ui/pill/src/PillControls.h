// The pill's buttons: the red stop button of a locked take, "Dictate" and "hide pill" in the hover offer,
// and the chips of the undo offer. Each is a kit button that never takes the keyboard focus (the pill's
// panel must leave it where the user is typing), calls its action once per click, and eases its hover
// look with the theme's hover motion. None knows the pill controller.
#pragma once

#include "Swing.h"
#include "quorvel/kit/KitButton.h"

#include <functional>

namespace quorvel {

// The common part: an action, no focus, an animated hover amount (0 away, 1 under the pointer).
class PillButton : public KitButton {
    Q_OBJECT
public:
    explicit PillButton(std::function<void()> action, QWidget* parent = nullptr);
    double hoverAmount() const { return hover_.value(); }

protected:
    void stateChanged() override;
    bool isAnimating() const override { return hover_.isRunning(); }

private:
    Animated<double> hover_{0};
};

// A red disc with a light X, 17 × 17 in the pill: breathes between full opacity and 0.6 (0.6 s each
// way) while shown; under the pointer it is opaque and 14 % larger. Its click target is the disc.
class LockStopButton final : public PillButton {
    Q_OBJECT
public:
    explicit LockStopButton(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {17, 17}; }
    double discOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void applyAnimation() override;
    bool hitButton(const QPoint& pos) const override;

private:
    Swing* breath_;
};

// A label on a capsule with an ink border; under the pointer an ink capsule slides out from behind it
// and the button grows. The capsule is its click target.
class PillCapsuleButton : public PillButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        qreal padV, padH; // around the label
        qreal border;     // drawn inside the capsule's edge
        qreal shadow;     // how far the hover shadow slides, down and right
        qreal grow;       // scale under the pointer
    };

    QSize sizeHint() const override;

protected:
    PillCapsuleButton(const QString& label, Look look, std::function<void()> action, QWidget* parent);
    virtual QColor fill() const = 0;
    virtual QColor labelColor() const = 0;

    void paintEvent(QPaintEvent* event) override;
    void applyAnimation() override;
    bool hitButton(const QPoint& pos) const override;

private:
    Look look_;
};

// "Dictate" on a red capsule; under the pointer the fill turns opaque from 0.92, an ink capsule shows 2
// down and right, and the button grows 5 %.
class DictateButton final : public PillCapsuleButton {
    Q_OBJECT
public:
    explicit DictateButton(std::function<void()> action, QWidget* parent = nullptr);

protected:
    QColor fill() const override;
    QColor labelColor() const override;
};

// "hide pill": muted text that turns ink under the pointer.
class HidePillText final : public PillButton {
    Q_OBJECT
public:
    explicit HidePillText(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A capsule chip of the undo offer: blue with light text when primary, light with ink text otherwise;
// under the pointer a 1.5 ink shadow shows and it grows 6 %.
class PillChipButton final : public PillCapsuleButton {
    Q_OBJECT
public:
    PillChipButton(const QString& label, bool primary, std::function<void()> action,
                   QWidget* parent = nullptr);
    bool isPrimary() const { return primary_; }

protected:
    QColor fill() const override;
    QColor labelColor() const override;

private:
    bool primary_;
};

} // namespace quorvel
