// The small pieces of the transcribe pane and its transcript panel: a file name that shortens in its
// middle, outlined chips, the done mark, the running item's progress bar and a row's delete control.
#pragma once

#include "quorvel/kit/KitButton.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quorvel {

// One line of plain text that gives up its middle ("a-very-lo…ing.m4a") when it gets less room than
// it needs; it asks for its whole width and accepts any less.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // What is drawn at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A label on a card-coloured rounded face with a 1.5 ink border; always its full size.
class OutlinedChip : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        qreal padV;
        qreal padH;
        qreal radius;
    };
    OutlinedChip(const QString& text, Look look, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

// "✓" in green inside a green capsule outline: the mark of a finished transcript.
class DoneChip : public QWidget {
    Q_OBJECT
public:
    explicit DoneChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An 84 × 10 capsule filled from the left in accent as far as `fraction` (0 to 1); it jumps to each
// new value.
class MiniProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit MiniProgressBar(double fraction, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    QSize sizeHint() const override { return {84, 10}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
};

// "✕" in a 22 × 22 box: muted and bare at rest, ink on a card face with a `line` outline under the
// pointer.
class RowDeleteButton : public KitButton {
    Q_OBJECT
public:
    explicit RowDeleteButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override { update(); }
    qreal focusRingRadius() const override { return 6 + 3; }
};

} // namespace quorvel
