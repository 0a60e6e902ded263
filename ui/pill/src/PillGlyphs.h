// The pill's small drawings: the padlock, the chip and the tilted pen (yellow, ink-outlined, drawn from
// SVG path data on a 24 × 24 view box stretched to whatever rectangle they get), the X of the stop
// button, the pulsing recording dot, and the two wrappers that rock or pulse a glyph forever.
#pragma once

#include "Swing.h"

#include <QWidget>

#include <functional>

namespace quorvel {

// Paints a glyph into a rectangle: x scales by width / 24, y by height / 24.
using GlyphPainter = std::function<void(QPainter&, const QRectF&)>;

namespace PillGlyphs {
void paintPadlock(QPainter& painter, const QRectF& rect);
void paintMiniChip(QPainter& painter, const QRectF& rect);
// Tilted 38° clockwise about the view box's centre (both coordinates of the centre scale by w / 24).
void paintMiniPen(QPainter& painter, const QRectF& rect);
// Two strokes from corner to corner of the middle 44 %, at least 1.2 wide, round caps.
void paintX(QPainter& painter, const QRectF& rect, const QColor& color);
} // namespace PillGlyphs

// A glyph filling its widget; the animated ones move the painter first. Decoration: screen readers pass
// it over, the words or the control beside it saying what it shows.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(GlyphPainter painter, QSizeF size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    // Called before the glyph is painted: where an animation puts it now.
    virtual void place(QPainter&) {}
    QSizeF glyphSize() const { return size_; }
    void paintEvent(QPaintEvent* event) override;

private:
    GlyphPainter painter_;
    QSizeF size_;
};

class PadlockIcon final : public GlyphView {
public:
    explicit PadlockIcon(QSizeF size, QWidget* parent = nullptr);
};

class MiniChipIcon final : public GlyphView {
public:
    explicit MiniChipIcon(QSizeF size, QWidget* parent = nullptr);
};

class MiniPenIcon final : public GlyphView {
public:
    explicit MiniPenIcon(QSizeF size, QWidget* parent = nullptr);
};

// Rocks its glyph while shown: it dips 1.2 while tilting 3° clockwise and comes back, 0.3 s each way.
class WiggleIcon final : public GlyphView {
    Q_OBJECT
public:
    WiggleIcon(GlyphPainter content, QSizeF size, QWidget* parent = nullptr);
    // The rocking's progress now, 0 (upright) to 1 (dipped and tilted).
    double amount() const { return swing_->value(); }

protected:
    void place(QPainter& painter) override;

private:
    Swing* swing_;
};

// Pulses its glyph while shown: it grows to 1.15 and back, 0.4 s each way.
class PulseIcon final : public GlyphView {
    Q_OBJECT
public:
    PulseIcon(GlyphPainter content, QSizeF size, QWidget* parent = nullptr);
    double scale() const { return 1 + 0.15 * swing_->value(); }

protected:
    void place(QPainter& painter) override;

private:
    Swing* swing_;
};

// The red recording dot with an ink ring, fading to a quarter and back, 0.55 s each way, while shown.
class RecordingDot final : public GlyphView {
    Q_OBJECT
public:
    explicit RecordingDot(QSizeF size, QWidget* parent = nullptr);
    double opacity() const { return 1 - 0.75 * swing_->value(); }

private:
    Swing* swing_;
};

} // namespace quorvel
