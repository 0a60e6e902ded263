/*
 * Shows a row of segments of which one is selected, and lets the user pick another. A click on one
 * of the transparent child buttons runs pick, which stores the selection, retargets the fill
 * colours and emits onChange; paintEvent then draws the whole row from the current fill values.
 * Labels, buttons and fills are parallel lists, filled once in the constructor and addressed by
 * the same index. The child buttons and the painting take their rectangles from the same function,
 * so clicks and picture agree.
 */
#include "quorvel/kit/SegControl.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QPainter>

namespace quorvel {
namespace {

// Takes up room of its own between two segments, so segment positions, shared widths and size
// hints all have to count n - 1 of these.
constexpr qreal divider = 1.5;

// A segment is a transparent button over its part of the control: the control paints fills, texts and
// dividers in one pass so that its border lies over all of them. It keeps its checked state from the
// control's selection rather than flipping it itself.
class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Qt would toggle a checkable button here on a click; left empty, a second click on the
    // selected segment cannot uncheck it.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        keyboardFocus_ = cameByKeyboard(event->reason());
        // The control draws the focus ring, so it is the parent that has to repaint.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        keyboardFocus_ = false;
        parentWidget()->update();
    }

public:
    bool keyboardFocus_ = false;
};

} // namespace

SegControl::SegControl(const QStringList& items, int selection, QWidget* parent)
    : QWidget(parent), items_(items), selection_(selection), effect_(new KitEffect(this)),
      animator_(new Animator(
          this,
          [this] {
              return std::any_of(fills_.begin(), fills_.end(), [](const auto& f) { return f.isRunning(); });
          },
          [this] { update(); })) {
    for (int i = 0; i < items_.size(); ++i) {
        auto* segment = new Segment(items_[i], this);
        segment->setChecked(i == selection_);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { pick(i); });
        segments_.push_back(segment);
        // Each fill starts at its final colour, so nothing animates when the control first
        // appears.
        fills_.emplace_back(i == selection_ ? Theme::yellow : Theme::card);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    effect_->setShadow(hardShadow(Theme::Metrics::segShadow, Theme::line, Theme::Metrics::segRadius));
    setGraphicsEffect(effect_);
    if (items_.isEmpty()) effect_->setEnabled(false);
    placeSegments();
}

QAbstractButton* SegControl::segment(int index) const {
    // A negative index turns into a huge unsigned one, so at() throws for it just as for one past
    // the end.
    return segments_.at(std::size_t(index));
}

// Emits for a click on the already selected segment too. The selection is stored first, so a
// listener reads the new one; setSelection called directly emits nothing.
void SegControl::pick(int index) {
    setSelection(index);
    emit onChange(index);
}

void SegControl::setSelection(int index) {
    selection_ = index;
    for (int i = 0; i < int(segments_.size()); ++i) {
        segments_[std::size_t(i)]->setChecked(i == index);
        fills_[std::size_t(i)].animateTo(i == index ? Theme::yellow : Theme::card, Theme::hover);
    }
    animator_->kick();
}

QFont SegControl::labelFont() const {
    return Fonts::font(FontFamily::interface, labelSize_, FontWeight::bold, 0.2);
}

void SegControl::setFillsWidth(bool fills) {
    fillsWidth_ = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The parent layout is told of the new size wishes, but it may leave the size as it is and
    // send no resize event, so the buttons are placed here as well.
    updateGeometry();
    placeSegments();
    update();
}

void SegControl::setLabelSize(qreal size) {
    labelSize_ = size;
    updateGeometry();
    placeSegments();
    update();
}

std::vector<qreal> SegControl::idealWidths() const {
    std::vector<qreal> widths;
    for (const QString& item : items_)
        widths.push_back(textSize(labelFont(), item).width() + 2 * Theme::Metrics::segPadH);
    return widths;
}

std::vector<qreal> SegControl::segmentWidths() const {
    if (!fillsWidth_ || items_.isEmpty()) return idealWidths();
    const qreal n = qreal(items_.size());
    // Three segments in a width of 303 lose 3 to the two dividers and get 100 each. A control
    // narrower than its dividers gets zero widths, not negative ones.
    return std::vector<qreal>(items_.size(), std::max<qreal>(0, (width() - divider * (n - 1)) / n));
}

qreal SegControl::rowHeight() const {
    return QFontMetricsF(labelFont()).height() + 2 * Theme::Metrics::segPadV;
}

QRectF SegControl::segmentRect(int index) const {
    const auto widths = segmentWidths();
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += widths[std::size_t(i)] + divider;
    return {x, 0, widths.at(std::size_t(index)), rowHeight()};
}

QSize SegControl::sizeHint() const {
    if (items_.isEmpty()) return {0, 0};
    qreal w = divider * qreal(items_.size() - 1);
    for (qreal segment : idealWidths())
        w += segment;
    return {qCeil(w), qCeil(rowHeight())};
}

QSize SegControl::minimumSizeHint() const {
    if (!fillsWidth_ || items_.isEmpty()) return sizeHint();
    // Shared alike, no segment narrower than the widest label.
    const auto widths = idealWidths();
    // Only the padding may be given up: with a widest label of 40 and three segments the minimum
    // is 40 * 3 + 3 = 123.
    const qreal widest = *std::max_element(widths.begin(), widths.end()) - 2 * Theme::Metrics::segPadH;
    const qreal n = qreal(items_.size());
    return {qCeil(widest * n + divider * (n - 1)), qCeil(rowHeight())};
}

void SegControl::placeSegments() {
    for (int i = 0; i < int(segments_.size()); ++i)
        segments_[std::size_t(i)]->setGeometry(segmentRect(i).toAlignedRect());
}

void SegControl::resizeEvent(QResizeEvent*) {
    placeSegments();
}

void SegControl::paintEvent(QPaintEvent*) {
    if (items_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With fixed segments the frame follows the labels, even if the widget has been made larger
    // than its hint.
    const QRectF bounds(QPointF(0, 0), fillsWidth_ ? QSizeF(size()) : QSizeF(sizeHint()));
    const qreal r = Theme::Metrics::segRadius;
    painter.save();
    painter.setClipPath(continuousRect(bounds, r));
    const QFont font = labelFont();
    for (int i = 0; i < int(items_.size()); ++i) {
        const QRectF seg = segmentRect(i);
        painter.fillRect(seg, fills_[std::size_t(i)].value());
        // Centred: an ideal segment is its label and the padding on each side.
        const qreal labelWidth = textSize(font, items_[i]).width();
        drawTextLine(painter, QPointF(seg.center().x() - labelWidth / 2, seg.top() + Theme::Metrics::segPadV),
                     font, Theme::ink, items_[i]);
        // The cast holds because the constructor puts nothing but Segment objects into the list.
        if (static_cast<Segment*>(segments_[std::size_t(i)])->keyboardFocus_)
            strokeInside(painter, seg.adjusted(2, 2, -2, -2), 4, Theme::accent, 2);
        if (i + 1 < items_.size())
            painter.fillRect(QRectF(seg.right(), 0, divider, bounds.height()), Theme::ink);
    }
    // The clip to the rounded shape ends here, and the border goes on last so that it covers the
    // outer edges of fills and dividers.
    painter.restore();
    strokeInside(painter, bounds, r, Theme::ink, 1.5);
}

} // namespace quorvel
