#include "PaneText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace quorvel {
namespace {

// Lays `text` out in lines of `width`; the caller reads the lines.
void layOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(std::max<qreal>(width, 1));
    layout.endLayout();
}

// The layout breaks lines at U+2028 only; a line feed of the text is one.
QString forLayout(QString text) {
    return text.replace(u'\n', QChar::LineSeparator);
}

} // namespace

PaneText::PaneText(const QString& text, const QFont& font, const QColor& color, int maxLines, qreal lineGap,
                   QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color), maxLines_(maxLines), lineGap_(lineGap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text_);
}

void PaneText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    changed();
}

void PaneText::setColor(const QColor& color) {
    color_ = color;
    update();
}

void PaneText::setTail(const QString& tail, const QColor& color) {
    tail_ = tail;
    tailColor_ = color;
    changed();
}

void PaneText::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

void PaneText::changed() {
    updateGeometry();
    update();
}

PaneText::Lines PaneText::measure(qreal width) const {
    QTextLayout layout(forLayout(whole()), font_);
    layOut(layout, width);
    const int lines = std::max(1, layout.lineCount());
    if (maxLines_ > 0 && lines > maxLines_) return {maxLines_, true};
    return {lines, false};
}

bool PaneText::isCut() const {
    return measure(width()).cut;
}

int PaneText::heightForWidth(int width) const {
    const int lines = measure(width).count;
    const QFontMetricsF metrics(font_);
    return int(std::ceil(lines * metrics.height() + (lines - 1) * lineGap_));
}

QSize PaneText::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // On one line where the layout gives room; the layout asks heightForWidth otherwise.
    qreal widest = 0;
    for (const QString& line : whole().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int w = int(std::ceil(widest));
    return {w, heightForWidth(w)};
}

QSize PaneText::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    // Cut, or wrapped within words, it fits any width a row leaves it; its height then follows the
    // width (heightForWidth), so the minimum is one line.
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.height()))};
}

void PaneText::resizeEvent(QResizeEvent*) {
    // A new width may take another number of lines.
    if (height() != heightForWidth(width())) updateGeometry();
}

void PaneText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(opacity_);
    const QString all = forLayout(whole());
    QTextLayout layout(all, font_);
    layOut(layout, width());
    const Lines shown = measure(width());
    const QFontMetricsF metrics(font_);
    painter.setFont(font_);
    for (int i = 0; i < shown.count && i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal y = i * (metrics.height() + lineGap_) + metrics.ascent();
        const bool last = i + 1 == shown.count;
        if (last && shown.cut) {
            const QString rest = all.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
            painter.setPen(color_);
            painter.drawText(QPointF(0, y), metrics.elidedText(rest, Qt::ElideRight, width()));
            break;
        }
        // The part of the line before the tail in the text's colour, the rest in the tail's.
        const int start = line.textStart();
        const int end = start + line.textLength();
        const int split = std::clamp<int>(int(text_.size()), start, end);
        const QString head = all.mid(start, split - start).remove(QChar::LineSeparator);
        const QString tail = all.mid(split, end - split).remove(QChar::LineSeparator);
        painter.setPen(color_);
        painter.drawText(QPointF(0, y), head);
        if (!tail.isEmpty()) {
            painter.setPen(tailColor_);
            painter.drawText(QPointF(metrics.horizontalAdvance(head), y), tail);
        }
    }
}

} // namespace quorvel
