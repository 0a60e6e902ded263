// The pieces a pane is assembled from, top to bottom: a PaneHeader, then ToyCards holding
// SettingsRows or free content; GroupHeaders open groups of list entries, a StatBand shows figures and
// UCardsGrid puts cards side by side. They draw what they are given and hold no state.
#pragma once

#include "quorvel/kit/KitText.h"

#include <QMarginsF>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class KitEffect;

// A pane's title ("Bricolage Grotesque" 24 heavy) over its subtitle ("Inter" 13, wrapping), 20 above
// the content, spanning the full width.
class PaneHeader : public QWidget {
    Q_OBJECT
public:
    PaneHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// The outlined card: content padded by `padding` on a card-coloured face with a 2-wide ink border
// and a light (`line`) hard shadow of 3, spanning the full width offered, with `margin` below it (the
// shadow falls into that margin). Add content to body().
class ToyCard : public QWidget {
    Q_OBJECT
public:
    // The standard card: padding cardPadV / cardPadH, margin s16 (a card in a pane's column).
    explicit ToyCard(QWidget* parent = nullptr);
    ToyCard(QMarginsF padding, qreal margin, QWidget* parent = nullptr);

    // The card's content column (spacing 0).
    QVBoxLayout* body() const { return body_; }
    QWidget* face() const { return face_; }

private:
    QWidget* face_;
    QVBoxLayout* body_;
};

// A card's heading ("Bricolage Grotesque" 15 heavy) and its footnote ("Inter" 12, muted); no padding.
class CardTitle : public KitLabel {
    Q_OBJECT
public:
    explicit CardTitle(const QString& text, QWidget* parent = nullptr);
};

class CardNote : public KitLabel {
    Q_OBJECT
public:
    explicit CardNote(const QString& text, QWidget* parent = nullptr);
};

// A labelled settings row: the label ("Inter" 13.5 semibold) and an optional wrapping sub-text on the
// left, the control on the right, 11 above and below, and a 1.5 `line` divider along the bottom unless
// it is the card's last row. A control without an accessible name takes the row's label.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& label, std::optional<QString> sub, bool isLast, QWidget* ctrl,
                QWidget* parent = nullptr);
    bool isLast() const { return isLast_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isLast_;
};

// The heading of a group of entries: a date chip, a rule to the right edge and, when given, a counter.
class GroupHeader : public QWidget {
    Q_OBJECT
public:
    GroupHeader(const QString& label, std::optional<QString> count, QWidget* parent = nullptr);
};

// One figure of a statistics band; cells are identified by their caption.
struct StatCell {
    QString value;
    QString label;
    bool highlighted = false;
};

// A band of statistic cells sharing its width, each a big figure over a caption, the highlighted ones
// on a yellow marker; dashed rules part the cells; the band is a rounded, ink-bordered card with a
// light hard shadow and 16 below it.
class StatBand : public QWidget {
    Q_OBJECT
public:
    explicit StatBand(std::vector<StatCell> stats, QWidget* parent = nullptr);
    const std::vector<StatCell>& stats() const { return stats_; }
    QWidget* face() const { return face_; }

private:
    std::vector<StatCell> stats_;
    QWidget* face_;
};

// Paints a vertical dashed rule (3 on, 3 off, 1.5 wide) at x = 1 of `rect`.
void paintDashedVLine(QPainter& painter, const QRectF& rect, const QColor& color);

// The dashed rule as a widget, 2 wide.
class DashedVLine : public QWidget {
    Q_OBJECT
public:
    explicit DashedVLine(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// Cards side by side in one row, 12 apart, tops aligned; the row is as tall as its tallest card. The
// cards share the row's width alike; a card whose vertical size policy expands (as its policy
// is when added) is drawn as tall as the row, the others keep their own height.
class UCardsGrid : public QWidget {
    Q_OBJECT
public:
    explicit UCardsGrid(QWidget* parent = nullptr);
    void addCard(QWidget* card);
};

} // namespace quorvel
