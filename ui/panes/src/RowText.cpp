#include "RowText.h"

#include "quorvel/kit/Fonts.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace quorvel {

RowText::RowText(QWidget* parent)
    : QWidget(parent), font_(Fonts::font(FontFamily::interface, 13.5, FontWeight::regular, 0.2)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

void RowText::setText(StyledText text, const QColor& color, bool italic) {
    // Line breaks of a plain text stay line breaks (a text layout shows a bare '\n' as a space).
    text.text.replace(u'\n', QChar::LineSeparator).replace(u'\r', QChar::LineSeparator);
    text_ = std::move(text);
    color_ = color;
    font_.setItalic(italic);
    layout_.clearLayout();
    layout_.setText(text_.text);
    layout_.setFont(font_);
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.setFormats(text_.formats);
    laidOutWidth_ = -1;
    setAccessibleName(text_.text);
    updateGeometry();
    update();
}

qreal RowText::layOut(qreal width) const {
    width = std::max<qreal>(width, 1);
    if (width == laidOutWidth_) return height_;
    laidOutWidth_ = width;
    qreal y = 0;
    int lines = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + extraLineSpacing;
        ++lines;
    }
    layout_.endLayout();
    height_ = lines > 0 ? y - extraLineSpacing : 0;
    return height_;
}

int RowText::lineCount() const {
    layOut(width());
    return layout_.lineCount();
}

int RowText::heightForWidth(int width) const {
    return int(std::ceil(layOut(width)));
}

QSize RowText::sizeHint() const {
    constexpr int preferredWidth = 320;
    return {preferredWidth, heightForWidth(preferredWidth)};
}

QSize RowText::minimumSizeHint() const {
    return {40, int(std::ceil(QFontMetricsF(font_).height()))};
}

void RowText::paintEvent(QPaintEvent* event) {
    layOut(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_);
    // Only the lines in the exposed part are drawn: a long take scrolls by mostly off screen.
    layout_.draw(&painter, QPointF(0, 0), {}, event->rect());
}

} // namespace quorvel
