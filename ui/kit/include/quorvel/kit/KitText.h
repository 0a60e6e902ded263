// Text as the kit sets it: a font (Fonts.h), a colour, and measuring that matches the painting.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QSizeF>

class QPainter;

namespace quorvel {

// The width of `text` in `font` (letter spacing included) and the font's line height.
QSizeF textSize(const QFont& font, const QString& text);

// Draws one line of `text` with its top-left at `topLeft`.
void drawTextLine(QPainter& painter, QPointF topLeft, const QFont& font, const QColor& color,
                  const QString& text);

// A text of the kit: a plain-text label in a kit font and colour, optionally wrapping onto as many lines
// as it needs (never cut off vertically). Screen readers read it as static text.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    KitLabel(const QString& text, const QFont& font, const QColor& color, bool wraps = false,
             QWidget* parent = nullptr);
    void setColor(const QColor& color);
};

} // namespace quorvel
