/*
 * Paints two strings as one line in one font, the second in a colour of its own. set() stores
 * them, then renews the accessible name, the layout's idea of the size and the picture.
 */
#include "MetaLine.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <cmath>

namespace quorvel {
namespace {

QFont metaFont() {
    return Fonts::font(FontFamily::mono, 9.5, FontWeight::bold, 0.95);
}

} // namespace

MetaLine::MetaLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MetaLine::set(const QString& lead, const QString& word, const QColor& wordColor) {
    lead_ = lead;
    word_ = word;
    wordColor_ = wordColor;
    // After the assignments, because text() joins the stored strings.
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize MetaLine::sizeHint() const {
    const QSizeF size = textSize(metaFont(), text());
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void MetaLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawTextLine(painter, QPointF(0, 0), metaFont(), Theme::muted, lead_);
    // Starts where the lead's measured width ends, with nothing added, so a separator has to be
    // part of the lead.
    drawTextLine(painter, QPointF(textSize(metaFont(), lead_).width(), 0), metaFont(), wordColor_, word_);
}

} // namespace quorvel
