/*
 * Draws a rounded chip around a row of widgets. The row's layout alone decides the size, and
 * paintEvent adds just the face and border behind the parts.
 */
#include "quorvel/kit/SelChip.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvel {

SelChip::SelChip(QWidget* parent) : KitButton(parent), row_(new QHBoxLayout(this)) {
    using namespace Theme::Metrics;
    row_->setContentsMargins(int(selchipPadH), int(selchipPadV), int(selchipPadH), int(selchipPadV));
    row_->setSpacing(int(selchipGap));
    // Holds the chip at the layout's size hint, so adding a part later resizes it without further
    // calls.
    row_->setSizeConstraint(QLayout::SetFixedSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    effect().setShadow(hardShadow(selchipShadow, Theme::line, selchipRadius));
}

SelChip::SelChip(const QString& text, QWidget* parent) : SelChip(parent) {
    // paintEvent does not draw the button's text; the label added next is what shows it.
    setText(text);
    addContent(
        new KitLabel(text, Fonts::font(FontFamily::interface, 12.5, FontWeight::bold, 0.2), Theme::ink));
}

void SelChip::addContent(QWidget* part) {
    // Lets clicks on a part reach the chip, which is the button.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    part->setFocusPolicy(Qt::NoFocus);
    row_->addWidget(part, 0, Qt::AlignVCenter);
}

QSize SelChip::sizeHint() const {
    return row_->sizeHint();
}

qreal SelChip::focusRingRadius() const {
    return Theme::Metrics::selchipRadius + 3;
}

void SelChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), Theme::Metrics::selchipRadius, Theme::card);
    strokeInside(painter, rect(), Theme::Metrics::selchipRadius, Theme::ink, 1.5);
}

} // namespace quorvel
