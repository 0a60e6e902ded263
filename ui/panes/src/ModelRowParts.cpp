/*
 * The pieces of a model's row: a badge with an initial, quiet stickers, a spinner, and the row
 * that sets the badge and two texts next to a trailing control. The row keeps that control in one
 * of two layouts, beside the texts or under them, and fitTrailing() moves it between them on
 * resizes and layout requests. The spinner draws its angle from the shared animation clock and
 * holds on to that clock while it is shown. The warming tag is a sticker with room kept before its
 * text, where it places a spinner.
 */
#include "ModelRowParts.h"

#include "PaneText.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

constexpr qreal spinnerSide = 11, warmingGap = 5;

} // namespace

// --- MBadge ---------------------------------------------------------------------------------------------

const QColor MBadge::fill = QColor::fromRgbF(0.04f, 0.30f, 0.95f);

MBadge::MBadge(const QString& initial, QWidget* parent) : QWidget(parent), initial_(initial) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MBadge::sizeHint() const {
    return {int(mbadge), int(mbadge)};
}

void MBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn from the corner without centring, as the fixed size policy holds the badge to this
    // very square.
    const QRectF box(0, 0, mbadge, mbadge);
    fillRounded(painter, box, mbadgeRadius, fill);
    strokeInside(painter, box, mbadgeRadius, Theme::ink, 2);
    const QFont font = Fonts::font(FontFamily::display, 13, FontWeight::heavy);
    const QSizeF t = textSize(font, initial_);
    drawTextLine(painter, QPointF((mbadge - t.width()) / 2, (mbadge - t.height()) / 2), font, Qt::white,
                 initial_);
}

// --- QuietSticker -----------------------------------------------------------------------------------------

QuietSticker::QuietSticker(const QString& text, QWidget* parent) : CapsuleLabel(text, look(), parent) {}

// `lead` alone varies, so the warming tag keeps the look of the other stickers and just gains room
// before its text.
CapsuleLabel::Look QuietSticker::look(qreal lead) {
    return {0.85, Theme::muted, 2, 9, Theme::alt, false, 8.5, Theme::line, lead};
}

// --- MiniSpinner ------------------------------------------------------------------------------------------

MiniSpinner::MiniSpinner(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // Connected for the spinner's whole life; update() on a hidden widget does nothing.
    connect(&AnimationClock::shared(), &AnimationClock::frame, this, qOverload<>(&QWidget::update));
}

MiniSpinner::~MiniSpinner() {
    // A spinner destroyed while shown still holds the clock: by the time the base class hides it,
    // the hideEvent() here is out of reach.
    if (holding_) AnimationClock::shared().release();
}

void MiniSpinner::showEvent(QShowEvent*) {
    // Show events can come more than once in a row, for instance when a minimised window returns.
    // The flag pairs each retain with one release.
    if (!holding_) AnimationClock::shared().retain();
    holding_ = true;
}

void MiniSpinner::hideEvent(QHideEvent*) {
    if (holding_) AnimationClock::shared().release();
    holding_ = false;
}

void MiniSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The system's small spinner at 0.8: a ring of 8.8 whose bright part turns once a second.
    const qreal diameter = 11 * 0.8 - 1.5;
    // The pen runs centred on the outline, so a path 7.3 across with a 1.5 pen measures 8.8
    // outside.
    const QRectF ring(QPointF((width() - diameter) / 2, (height() - diameter) / 2),
                      QSizeF(diameter, diameter));
    painter.setPen(QPen(Theme::line, 1.5));
    painter.drawEllipse(ring);
    const double turns = AnimationClock::shared().now();
    // Qt counts angles in sixteenths of a degree, counter-clockwise, so the minus sign turns the
    // arc clockwise. At a clock reading of 12.25 the fraction is 0.25 and the start -1440, a
    // quarter turn.
    const int start = int(std::lround(-(turns - std::floor(turns)) * 360 * 16));
    painter.setPen(QPen(Theme::muted, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Spans 100 degrees counter-clockwise from the start, so the bright part trails behind its
    // moving end.
    painter.drawArc(ring, start, 100 * 16);
}

// --- WarmingTag -------------------------------------------------------------------------------------------

WarmingTag::WarmingTag(QWidget* parent)
    : CapsuleLabel(text(), QuietSticker::look(spinnerSide + warmingGap), parent) {
    auto* spinner = new MiniSpinner(this);
    // Placed by hand, in no layout: at the sticker's left padding, where the lead begins, and
    // centred in the height of the hint.
    spinner->move(int(QuietSticker::look().padH), (sizeHint().height() - spinner->height()) / 2);
}

// Static, so the constructor can pass it to the base class before this object is built.
QString WarmingTag::text() {
    return u"Warming up…"_s;
}

// --- ModelRow ---------------------------------------------------------------------------------------------

ModelRow::ModelRow(const QString& initial, const QString& name, const QString& meta, bool isLast,
                   QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing), isLast_(isLast) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, int(modelrowPadV), 0, int(modelrowPadV));
    column->setSpacing(int(Theme::s8));
    beside_ = new QHBoxLayout;
    // Spaced by hand: the gap, and between the text and the control a spacer of at least 8 with the
    // gap on each side.
    beside_->setSpacing(0);
    beside_->addWidget(new MBadge(initial), 0, Qt::AlignVCenter);
    beside_->addSpacing(int(modelrowGap));
    auto* text = new QVBoxLayout;
    text->setSpacing(int(srowSubGap));
    text->setContentsMargins(0, 0, 0, 0);
    name_ = new PaneText(name, Fonts::font(FontFamily::interface, 14, FontWeight::bold, 0.2), Theme::ink);
    text->addWidget(name_);
    meta_ = new PaneText(meta, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                         Theme::muted, 0, 2);
    text->addWidget(meta_);
    beside_->addLayout(text, 1);
    beside_->addSpacing(int(2 * modelrowGap + Theme::s8));
    beside_->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
    // Adding the layout to the column also makes the badge, the texts and the trailing control
    // children of this row.
    column->addLayout(beside_);
    below_ = new QHBoxLayout;
    below_->setContentsMargins(0, 0, 0, 0);
    // Keeps the control at the row's end once it is moved down here.
    below_->addStretch(1);
    column->addLayout(below_);
}

// The room is reckoned from the row's full width as if the control stood beside the texts,
// wherever it is now. The result therefore does not depend on the present placement, and the
// control cannot flip back and forth. The three gaps and the 8 match the spacings set in the
// constructor.
void ModelRow::fitTrailing() {
    // A control that would leave the name and meta too narrow to read (a download bar beside a tier
    // in a half-width card) goes under them, at the row's end. Texts shorter than the readable width
    // need only their own.
    const int room = width() - int(mbadge + 3 * modelrowGap + Theme::s8) - trailing_->sizeHint().width();
    // With hints of 80 for the name and 120 for the meta, 120 is needed, or minTextWidth if that
    // is less.
    const int needed = std::min(minTextWidth, std::max(name_->sizeHint().width(), meta_->sizeHint().width()));
    const bool below = width() > 0 && room < needed;
    // Moving the control brings on another layout request, which leads back here; this return ends
    // the round.
    if (below == isTrailingBelow()) return;
    (below ? beside_ : below_)->removeWidget(trailing_);
    // The control has left its old layout by now, since a widget may sit in one layout at a time.
    if (below)
        below_->addWidget(trailing_, 0, Qt::AlignRight);
    else
        beside_->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
}

bool ModelRow::isTrailingBelow() const {
    // The layouts themselves are the record of where the control is, so no flag can fall out of
    // step with them.
    return below_->indexOf(trailing_) >= 0;
}

void ModelRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTrailing();
}

bool ModelRow::event(QEvent* event) {
    // The control was built anew: another size.
    if (event->type() == QEvent::LayoutRequest) fitTrailing();
    return QWidget::event(event);
}

void ModelRow::setMeta(const QString& meta) {
    meta_->setText(meta);
}

void ModelRow::paintEvent(QPaintEvent*) {
    if (isLast_) return;
    QPainter painter(this);
    // The dividing line fills the lowest 1.5 of the row, from 58.5 to 60 in a row 60 high, and
    // stops `overhang` short of the right edge.
    painter.fillRect(QRectF(0, height() - 1.5, width() - overhang, 1.5), Theme::line);
}

} // namespace quorvel
