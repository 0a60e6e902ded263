/*
 * Takes a file by drop or a click and passes it on through two callbacks, opening and reading
 * nothing itself. The drag and drop handlers share one acceptance test, so a drag lights the zone
 * by the same rule that later decides the drop. Pointer and drag both feed setHovering(), which
 * starts the fade that paintEvent() reads as a colour between two theme shades. A click is a left
 * press remembered until its release inside the rounded shape.
 */
#include "TranscribeDropZone.h"

#include "TranscribeParts.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

constexpr qreal radius = 16;

} // namespace

const QStringList& TranscribeDropZone::formatLabels() {
    static const QStringList labels{u"M4A"_s, u"MP3"_s, u"WAV"_s, u"MP4"_s, u"MOV"_s};
    return labels;
}

TranscribeDropZone::TranscribeDropZone(QWidget* parent)
    : QWidget(parent), browse_(new ToyButton(u"Browse files…"_s, ToyButtonKind::lite)),
      animator_(new Animator(
          this, [this] { return highlight_.isRunning(); }, [this] { update(); })) {
    // Without this Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(u"Drop audio or video here"_s);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 36, 20, 36);
    column->setSpacing(9);
    column->addWidget(new QVIconView(QVIcon::dropTray, 36, Theme::ink), 0, Qt::AlignHCenter);
    column->addWidget(new KitLabel(u"Drop audio or video here"_s,
                                   Fonts::font(FontFamily::display, 16, FontWeight::bold, 0.55), Theme::ink),
                      0, Qt::AlignHCenter);
    column->addWidget(
        new KitLabel(u"or"_s, Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2), Theme::muted),
        0, Qt::AlignHCenter);
    column->addWidget(browse_, 0, Qt::AlignHCenter);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(0, 4, 0, 0);
    chips->setSpacing(6);
    const OutlinedChip::Look look{Fonts::font(FontFamily::mono, 8.5, FontWeight::bold, 0.68), 2, 7, 6};
    for (const QString& label : formatLabels())
        chips->addWidget(new OutlinedChip(label, look));
    column->addLayout(chips);
    column->setAlignment(chips, Qt::AlignHCenter);

    connect(browse_, &QAbstractButton::clicked, this, [this] {
        if (onBrowse) onBrowse();
    });
}

std::optional<QUrl> TranscribeDropZone::acceptedFile(const QList<QUrl>& urls) {
    // Later URLs are not looked at: two local files give the first, and a web URL followed by a
    // local file gives none. Neither the extension nor the file's existence is checked.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first();
}

void TranscribeDropZone::setHovering(bool hovering) {
    // Repeated calls with the same state must not restart the fade. hovering_ changes at once,
    // while the colour follows over Theme::hover.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    highlight_.animateTo(hovering ? 1 : 0, Theme::hover);
    animator_->kick();
    update();
}

void TranscribeDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF zone = rect();
    fillRounded(painter, zone, radius, detail::lerp(Theme::alt, Theme::dropHover, highlight_.value()));
    // The dashed outline lies inside the edge, like the kit's solid ones.
    const qreal width = 2.5;
    QPen pen(Theme::ink, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths, so the lengths are divided by it: 7 / 2.5 = 2.8 and 5 / 2.5
    // = 2 draw 7 on and 5 off. The flat cap keeps those lengths, as a square one would eat into
    // the gaps.
    pen.setDashPattern({7 / width, 5 / width});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width, 1.25, and the radius
    // shrinks from 16 to 14.75 to stay concentric with the filled edge.
    painter.drawPath(
        continuousRect(zone.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius - width / 2));
}

void TranscribeDropZone::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void TranscribeDropZone::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void TranscribeDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls() || !acceptedFile(event->mimeData()->urls())) {
        // Refused before any highlight, so the zone lights up only for a drag it would take.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setHovering(true);
}

void TranscribeDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setHovering(false);
    QWidget::dragLeaveEvent(event);
}

void TranscribeDropZone::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the highlight has to be put out here, also
    // when the drop is then refused.
    setHovering(false);
    const std::optional<QUrl> file =
        event->mimeData()->hasUrls() ? acceptedFile(event->mimeData()->urls()) : std::nullopt;
    if (!file) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (onDrop) onDrop(*file);
}

void TranscribeDropZone::mousePressEvent(QMouseEvent* event) {
    // Any other button clears the flag, so pressing the right button during a left press cancels
    // the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TranscribeDropZone::mouseReleaseEvent(QMouseEvent* event) {
    // Tested against the rounded shape, not the rectangle: a release in the cut-off corner, or
    // after dragging out of the zone, opens nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       continuousRect(rect(), radius).contains(event->position());
    // Reset before the callback, which may open a modal dialog and run its own event loop.
    pressed_ = false;
    event->accept();
    if (click && onBrowse) onBrowse();
}

} // namespace quorvel
