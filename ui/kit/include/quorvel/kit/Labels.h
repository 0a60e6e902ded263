// Small display-only labels: the date chip (a day heading in group headers), the green status tag
// ("ACTIVE"), the key cap, and the key cap's two-weight outline. None takes input or focus; screen
// readers read their text.
#pragma once

#include <QWidget>

#include <optional>

class QPainter;

namespace quorvel {

// A capsule label that always takes its ideal size, so its text never truncates or wraps.
class CapsuleLabel : public QWidget {
    Q_OBJECT
public:
    struct Look {
        qreal tracking;
        QColor text;
        qreal padV;
        qreal padH;
        QColor fill;
        bool inkShadow;                    // an ink hard shadow (the date chip)
        qreal size = 9;                    // of the JetBrains Mono bold text
        std::optional<QColor> border = {}; // the outline; none: ink
        qreal lead = 0;                    // room before the text, for a part of the label's own
        qreal borderWidth = 1.5;           // inside the capsule
        qreal shadowOffset = 1.5;
    };
    CapsuleLabel(const QString& text, const Look& look, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

// JetBrains Mono 9 bold, tracking 1.08, ink on `chipTint`, with an ink hard shadow of 1.5.
class DateChip : public CapsuleLabel {
    Q_OBJECT
public:
    explicit DateChip(const QString& text, QWidget* parent = nullptr);
};

// JetBrains Mono 9 bold, tracking 0.9, `onAccent` on `ok`, no shadow.
class ActiveTag : public CapsuleLabel {
    Q_OBJECT
public:
    explicit ActiveTag(const QString& text, QWidget* parent = nullptr);
};

// Paints the key cap's outline into `rect`: a 1.5 ink border all round and, over its lowest
// kbdBorderBottom + 1 pixels, a border of kbdBorderBottom, so the bottom edge reads heavier.
void paintUnevenKbdBorder(QPainter& painter, const QRectF& rect);

// A key cap: the key's name in JetBrains Mono 10.5 bold on a yellow face with the uneven border. Unlike
// the capsule labels it may be stretched by its layout.
class KbdChip : public QWidget {
    Q_OBJECT
public:
    explicit KbdChip(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace quorvel
