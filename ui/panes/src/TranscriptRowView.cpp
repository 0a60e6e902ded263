/*
 * Shows one transcript as a row that looks different while running and when finished. New items
 * and the pointer's coming and going change item_ or hovering_, and applyState then derives the
 * texts, the visible children and the cursor from those two and the clock. A click is pieced
 * together from a left press and a release inside the row and leaves through onOpen, while the
 * delete button reports through onDelete. Either callback may be left unset.
 */
#include "TranscriptRowView.h"

#include "TranscribeParts.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/kit/Decoration.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quorvel {

TranscriptRowView::TranscriptRowView(const TranscriptItem& item, bool isLast, const Clock& clock,
                                     QWidget* parent)
    : QWidget(parent), item_(item), isLast_(isLast), clock_(clock),
      name_(new MiddleElidedLabel(item.name, Fonts::font(FontFamily::interface, 13, FontWeight::bold, 0.2),
                                  Theme::ink)),
      caption_(
          new KitLabel(QString(), Fonts::font(FontFamily::mono, 9, FontWeight::bold, 0.63), Theme::muted)),
      done_(new DoneChip), delete_(new RowDeleteButton), chevron_(new QLabel(u"›"_s)),
      progress_(new MiniProgressBar(item.progress)) {
    using namespace Theme::Metrics;
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    caption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont chevronFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    chevronFont.setPointSizeF(Fonts::pointSize(17));
    chevronFont.setWeight(QFont::Bold);
    chevron_->setTextFormat(Qt::PlainText);
    chevron_->setFont(chevronFont);
    QPalette palette = chevron_->palette();
    palette.setColor(QPalette::WindowText, Theme::muted);
    chevron_->setPalette(palette);
    // It points where a click on the row leads; read out, it would be its mark's name.
    hideFromScreenReaders(chevron_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(Theme::s4), int(srowPadV), int(Theme::s4), int(srowPadV));
    row->setSpacing(11);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    row->addSpacing(8 - 11); // the gap takes at least 8, less the spacing on its other side
    row->addStretch(1);
    row->addWidget(done_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (onDelete) onDelete();
    });
    // The caption was made empty, and this first call fills it and hides what doesn't fit the
    // item. It must follow the layout code: setVisible(true) on a widget that has no parent yet
    // would open it as a window.
    applyState();
}

void TranscriptRowView::setItem(const TranscriptItem& item) {
    item_ = item;
    // hovering_ is kept, so an item that finishes under the pointer gets its delete button at
    // once.
    applyState();
}

void TranscriptRowView::applyState() {
    name_->setText(item_.name);
    // The caption depends on the present time, so it is brought up to date only when applyState
    // runs.
    caption_->setText(item_.meta(clock_.now()));
    progress_->setFraction(item_.progress);
    done_->setVisible(item_.done);
    chevron_->setVisible(item_.done);
    delete_->setVisible(item_.done && hovering_);
    progress_->setVisible(!item_.done);
    setCursor(item_.done ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The hover background is painted by the row itself and needs its own repaint.
    update();
}

void TranscriptRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering_ && item_.done) fillRounded(painter, rect(), Theme::Metrics::iconBtnRadius, Theme::alt);
    if (!isLast_) painter.fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
}

void TranscriptRowView::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    applyState();
    QWidget::enterEvent(event);
}

void TranscriptRowView::leaveEvent(QEvent* event) {
    hovering_ = false;
    applyState();
    QWidget::leaveEvent(event);
}

void TranscriptRowView::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the flag, so a left press followed by a right one no longer
    // counts as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TranscriptRowView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row cancels the click: in a row 40 high, a release at y = 45 opens
    // nothing.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before onOpen runs, so the callback finds no press pending.
    pressed_ = false;
    event->accept();
    // Only a finished transcript opens; the open action checks again.
    if (click && item_.done && onOpen) onOpen();
}

} // namespace quorvel
