#include "RowText.h"

#include "quorvel/kit/Fonts.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

QTextOption paragraphOption(Qt::LayoutDirection direction, QTextOption::WrapMode wrap) {
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(wrap);
    option.setTextDirection(direction);
    return option;
}

Qt::LayoutDirection directionOf(const QString& text) {
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace

RowText::RowText(QWidget* parent) : QWidget(parent), font_(bodyFont(false)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont RowText::bodyFont(bool italic) {
    QFont font = Fonts::font(FontFamily::interface, 13.5, FontWeight::regular, 0.2);
    font.setItalic(italic);
    return font;
}

TextLines RowText::breakLines(const QString& text, const QFont& font, qreal width) {
    TextLines out;
    out.width = std::max<qreal>(width, 1);
    QTextLayout layout(text, font);
    layout.setTextOption(paragraphOption(directionOf(text), QTextOption::WrapAtWordBoundaryOrAnywhere));
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(out.width);
        line.setPosition(QPointF(0, y));
        out.lines.push_back({line.textStart(), line.textLength(), y, line.height()});
        y += line.height() + extraLineSpacing;
    }
    layout.endLayout();
    out.height = out.lines.empty() ? 0 : y - extraLineSpacing;
    return out;
}

StyledText RowText::shownText(StyledText text) {
    text.text.replace(u'\n', QChar::LineSeparator).replace(u'\r', QChar::LineSeparator);
    return text;
}

void RowText::setText(StyledText text, const QColor& color, bool italic, std::optional<TextLines> lines) {
    text = shownText(std::move(text));
    // The lines depend on the plain text and the font alone. A card flips between two texts, so the
    // one it showed before keeps its breaks for when it returns; the same text again keeps its own.
    Breaks outgoing{text_.text, font_.italic(), std::move(lines_)};
    const auto same = [&](const Breaks& b) { return b.text == text.text && b.italic == italic; };
    if (same(outgoing)) {
        if (!lines) lines = std::move(outgoing.lines);
    } else {
        if (!lines && same(previous_)) lines = std::move(previous_.lines);
        previous_ = std::move(outgoing);
    }
    text_ = std::move(text);
    color_ = color;
    font_.setItalic(italic);
    direction_ = directionOf(text_.text);
    lines_ = lines ? std::move(*lines) : TextLines{};
    shaped_.clear();
    shaped_.resize(lines_.lines.size());
    setAccessibleName(text_.text);
    updateGeometry();
    update();
}

qreal RowText::layOut(qreal width) const {
    width = std::max<qreal>(width, 1);
    if (width != lines_.width) {
        lines_ = breakLines(text_.text, font_, width);
        shaped_.clear();
        shaped_.resize(lines_.lines.size());
    }
    return lines_.height;
}

QTextLayout& RowText::shaped(std::size_t index) const {
    std::unique_ptr<QTextLayout>& slot = shaped_[index];
    if (slot) return *slot;
    const TextLines::Line& line = lines_.lines[index];
    // The line alone, with the parts of the ranges that fall on it.
    QList<QTextLayout::FormatRange> formats;
    for (const QTextLayout::FormatRange& range : text_.formats) {
        const int start = std::max(range.start, line.start);
        const int end = std::min(range.start + range.length, line.start + line.length);
        if (start < end) formats.append({start - line.start, end - start, range.format});
    }
    slot = std::make_unique<QTextLayout>(text_.text.mid(line.start, line.length), font_);
    slot->setTextOption(paragraphOption(direction_, QTextOption::NoWrap));
    slot->setFormats(formats);
    slot->beginLayout();
    QTextLine shapedLine = slot->createLine();
    if (shapedLine.isValid()) {
        shapedLine.setLineWidth(lines_.width);
        shapedLine.setPosition(QPointF(0, line.y));
    }
    slot->endLayout();
    return *slot;
}

int RowText::lineCount() const {
    layOut(width());
    return static_cast<int>(lines_.lines.size());
}

int RowText::heightForWidth(int width) const {
    return int(std::ceil(layOut(width)));
}

QSize RowText::sizeHint() const {
    // The height at the width the lines are broken for, when they are: a layout asks for the hint each
    // time the text changes, and breaking a long text at another width only to answer it costs a frame.
    constexpr int preferredWidth = 320;
    if (lines_.width > 0) return {preferredWidth, int(std::ceil(lines_.height))};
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
    // Only the lines in the exposed part are shaped and drawn: a long take scrolls by mostly off screen.
    const QRect exposed = event->rect();
    const auto& lines = lines_.lines;
    auto it = std::partition_point(lines.begin(), lines.end(), [&](const TextLines::Line& line) {
        return line.y + line.height < exposed.top();
    });
    for (; it != lines.end() && it->y <= exposed.bottom() + 1; ++it)
        shaped(static_cast<std::size_t>(it - lines.begin())).draw(&painter, QPointF(0, 0));
}

} // namespace quorvel
