// The icon set and the product mark, drawn from SVG path data at any size and colour; no icon images
// ship. Each icon is a square view box (16 or 24 units) and one to three paths, each stroked, filled
// or both. Path data is parsed again on every draw (icons are tiny, and this keeps them data).
#pragma once

#include "quorvel/core/state/UiRequests.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace quorvel {

// One path of an icon.
struct QVIconPath {
    QString d;             // SVG path data in view-box units
    bool fill = false;     // filled with the view's colour, not stroked
    qreal strokeWidth = 0; // in view-box units; 0 draws no stroke
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    std::optional<QColor> fillColor; // when set (and `fill` is not), filled with it first, then stroked
};

// An icon's drawing: the side of its square view box and its paths, first to last.
struct QVIconGlyph {
    qreal viewBox = 16;
    std::vector<QVIconPath> paths;

    // The glyph of a named icon; built on first use and kept.
    static const QVIconGlyph& of(QVIcon icon);

    // Path data of a clockwise rounded rectangle (corner radius at most half a side) and of a circle,
    // written with relative arcs; numbers in the shortest text that reads back the same, always with
    // a fractional part ("8.0").
    static QString rect(qreal x, qreal y, qreal w, qreal h, qreal rx);
    static QString circle(qreal cx, qreal cy, qreal r);
};

namespace QVIcons {
inline constexpr std::array allCases{
    QVIcon::home,         QVIcon::dictation,     QVIcon::models,  QVIcon::transcribe, QVIcon::vocabulary,
    QVIcon::replacements, QVIcon::history,       QVIcon::cleanup, QVIcon::modes,      QVIcon::advanced,
    QVIcon::privacy,      QVIcon::sidebarToggle, QVIcon::wave,    QVIcon::keyboard,   QVIcon::copy,
    QVIcon::undo,         QVIcon::sparkle,       QVIcon::dropTray};
QString name(QVIcon icon);
} // namespace QVIcons

// Draws `glyph` into the square `target` with strokes and fills in `color`.
void paintIcon(QPainter& painter, const QVIconGlyph& glyph, const QRectF& target, const QColor& color);
void paintIcon(QPainter& painter, QVIcon icon, const QRectF& target, const QColor& color);

// Text for a number in path data: shortest round-trip form, always with a fractional part.
QString pathNumber(double value);

// An icon as a widget: a square of `size` logical pixels. Screen readers pass it over: the control or
// the words beside it say what it means, and its name in the set means nothing to a listener.
class QVIconView : public QWidget {
    Q_OBJECT
public:
    QVIconView(QVIcon icon, qreal size, const QColor& color, QWidget* parent = nullptr);
    void setIcon(QVIcon icon);
    void setColor(const QColor& color);
    QVIcon icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVIcon icon_;
    qreal size_;
    QColor color_;
};

// The product mark, a tilted yellow pencil writing a blue wave, designed on a 48-unit grid.
class QVMark : public QWidget {
    Q_OBJECT
public:
    explicit QVMark(qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Draws the mark into `painter`, whose coordinates are the mark's 48-unit design space.
    static void drawMarkStatic(QPainter& painter);
    // Draws the mark scaled into the square `target`.
    static void paint(QPainter& painter, const QRectF& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

} // namespace quorvel
