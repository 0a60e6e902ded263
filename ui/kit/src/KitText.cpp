#include "quorvel/kit/KitText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvel {

QSizeF textSize(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void drawTextLine(QPainter& painter, QPointF topLeft, const QFont& font, const QColor& color,
                  const QString& text) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(topLeft + QPointF(0, QFontMetricsF(font).ascent()), text);
}

KitLabel::KitLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setColor(color);
    setWordWrap(wraps);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
    setAttribute(Qt::WA_TranslucentBackground);
    if (wraps) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void KitLabel::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

} // namespace quorvel
