/*
 * Lays out and paints the navigation column from one animated number that runs from 0, the full
 * column, to 1, the icon rail. A change of the state's collapsed flag retargets that number; its
 * frames set the column's width, place the children and repaint, and painting reuses the label and
 * line positions the last layout stored. Items get the same number through setCollapse but take
 * their selection from the application state. They sit in one list, groups first and foot last,
 * which the layout walks by index, so building and layout must keep the same order.
 */
#include "Sidebar.h"

#include "WindowDragArea.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// The top strip's toggle flips the flag with this curve; the column follows it.
constexpr Motion collapseMotion = Motion::curve(0.4, 0, 0.2, 1, 0.2);
// Room right of and below an item's box for the selected item's shadow.
constexpr qreal shadowRoom = 3;

constexpr Pane mainPanes[] = {Pane::home, Pane::dictation, Pane::models, Pane::transcribe};
constexpr Pane libraryPanes[] = {Pane::history};
constexpr Pane tunePanes[] = {Pane::style, Pane::apps, Pane::vocabulary, Pane::advanced};
constexpr Pane footItems[] = {Pane::updates, Pane::privacy};

QFont wordmarkFont() {
    return Fonts::display(brandWordmark, FontWeight::heavy);
}
QFont groupLabelFont() {
    return Fonts::font(FontFamily::mono, 9.5, FontWeight::bold, 1.33);
}
QFont itemFont(bool selected) {
    return Fonts::font(FontFamily::interface, sitemLabel, selected ? FontWeight::bold : FontWeight::semibold,
                       sitemLabel >= 11 ? 0.2 : 0);
}

qreal lerp(qreal a, qreal b, qreal t) {
    return a + (b - a) * t;
}

} // namespace

// --- SidebarItem --------------------------------------------------------------------------------------

SidebarItem::SidebarItem(AppState& state, Pane pane, QWidget* parent)
    : KitButton(parent), state_(state), pane_(pane) {
    setText(Panes::title(pane));
    setAccessibleName(Panes::title(pane));
    setCursor(Qt::PointingHandCursor);
    // Selecting the pane it shows changes nothing: the state keeps its pane, and the page is not
    // built again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (state_.pane() != pane_) state_.setPane(pane_);
    });
    // Each item listens for itself, so the one losing the selection and the one gaining it both
    // update without anyone remembering the previous pane.
    connect(&state_, &AppState::paneChanged, this, &SidebarItem::refresh);
    refresh();
}

bool SidebarItem::isSelected() const {
    return state_.pane() == pane_;
}

void SidebarItem::setBadge(bool badge) {
    if (badge_ == badge) return;
    badge_ = badge;
    update();
}

// Runs on each layout, so the shadow and tooltip are set again only when the value reaches or
// leaves 1: 0.4 to 0.7 just repaints, 0.9 to 1 also refreshes. The new value is stored first
// because refresh() reads it.
void SidebarItem::setCollapse(qreal collapse) {
    const bool tipChanged = (collapse_ >= 1) != (collapse >= 1);
    collapse_ = collapse;
    if (tipChanged) refresh();
    update();
}

// Static, so that the column can size the widgets with the same formula that painting and hit
// testing use; only the width changes with the collapse.
QSizeF SidebarItem::boxSize(qreal collapse) {
    const qreal expandedWidth = Theme::sidebarWidth - 2 * sidebarPadH;
    return {lerp(expandedWidth, sitemCollapsedBox, collapse), sitemHeight};
}

void SidebarItem::refresh() {
    // The title shows as a tooltip only where the title itself is hidden.
    setToolTip(collapse_ >= 1 ? Panes::title(pane_) : QString());
    effect().setShadow(isSelected() ? std::optional(HardShadow{2.5, 2.5, Theme::ink, sitemRadius})
                                    : std::nullopt,
                       QMarginsF(0, 0, shadowRoom, shadowRoom));
    update();
}

void SidebarItem::stateChanged() {
    hover_.animateTo(isHovering() ? 1 : 0, Theme::hover);
    animate();
}

bool SidebarItem::hitButton(const QPoint& pos) const {
    return QRectF(QPointF(0, 0), boxSize(collapse_)).contains(pos);
}

qreal SidebarItem::focusRingRadius() const {
    return sitemRadius + 3;
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), boxSize(collapse_));
    const bool selected = isSelected();
    const qreal fill = selected ? 1.0 : hover_.value();
    if (fill > 0) {
        QColor face = Theme::card;
        face.setAlphaF(fill);
        fillRounded(painter, box, sitemRadius, face);
    }
    if (selected) strokeInside(painter, box, sitemRadius, Theme::ink, 1.5);

    // The icon keeps its place in both states: 11 from the box's leading edge, centred in the
    // collapsed box.
    const QRectF icon(sitemPadH, (sitemHeight - sitemIcon) / 2, sitemIcon, sitemIcon);
    paintIcon(painter, Panes::icon(pane_), icon, Theme::ink);
    if (badge_) {
        // The dot overhangs the icon by 3 at the right and the top: for an icon ending at x = 30
        // it spans 26 to 33.
        const QRectF dot(icon.right() - 7 + 3, icon.top() - 3, 7, 7);
        painter.setPen(QPen(Theme::ink, 1.5));
        painter.setBrush(Theme::accent);
        painter.drawEllipse(dot);
    }
    const qreal titleOpacity = 1 - collapse_;
    if (titleOpacity > 0) {
        // Opacity applies to whatever is painted afterwards, so the title comes last and nothing
        // has to be restored.
        painter.setOpacity(titleOpacity);
        const QFont font = itemFont(selected);
        const QSizeF size = textSize(font, text());
        drawTextLine(painter, QPointF(icon.right() + sitemGap, (sitemHeight - size.height()) / 2), font,
                     Theme::ink, text());
    }
}

// --- Sidebar ------------------------------------------------------------------------------------------

std::span<const Sidebar::Group> Sidebar::groups() {
    // A null label means no heading slot, and layout and painting both test for it. The array is
    // static because the returned span points into it.
    static const Group all[] = {{nullptr, mainPanes}, {"LIBRARY", libraryPanes}, {"TUNE", tunePanes}};
    return all;
}

std::span<const Pane> Sidebar::footPanes() {
    return footItems;
}

Sidebar::Sidebar(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), mark_(new QVMark(brandMark, this)),
      animator_(new Animator(
          this, [this] { return collapse_.isRunning(); }, [this] { frame(); })) {
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Sidebar"));
    WindowDragArea::install(this);
    WindowDragArea::install(mark_);
    // Creation order is what layoutColumn() indexes by: the groups' nine items take 0 to 8 and the
    // foot's two take 9 and 10.
    for (const Group& group : groups())
        for (Pane pane : group.panes)
            items_.push_back(new SidebarItem(state_, pane, this));
    for (Pane pane : footPanes())
        items_.push_back(new SidebarItem(state_, pane, this));
    // Set, not animated, so a column that starts collapsed is a rail at once; frame() below reads
    // the value for the first width and layout.
    collapse_.set(state_.sidebarCollapsed() ? 1 : 0);
    connect(&state_, &AppState::sidebarCollapsedChanged, this, &Sidebar::collapsedChanged);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    frame();
}

SidebarItem* Sidebar::item(Pane pane) const {
    for (SidebarItem* item : items_)
        if (item->pane() == pane) return item;
    return nullptr;
}

void Sidebar::setUpdatesBadge(bool available) {
    // item() returns null for a pane in no list, so Pane::updates has to stay among the groups or
    // the foot.
    item(Pane::updates)->setBadge(available);
}

QSize Sidebar::sizeHint() const {
    return {width(), 600};
}

void Sidebar::collapsedChanged() {
    collapse_.animateTo(state_.sidebarCollapsed() ? 1 : 0, collapseMotion);
    animator_->kick();
}

void Sidebar::frame() {
    const int w = qRound(lerp(Theme::sidebarWidth, Theme::sidebarCollapsedWidth, collapse_.value()));
    // The width is set only when it differs or isn't fixed yet. Layout runs regardless, because a
    // step too small to change the rounded width brings no resize event but still changes the
    // items' fade.
    if (w != width() || minimumWidth() != w) setFixedWidth(w);
    layoutColumn();
    update();
}

void Sidebar::resizeEvent(QResizeEvent*) {
    layoutColumn();
}

void Sidebar::layoutColumn() {
    const qreal t = collapse_.value();
    const QSizeF box = SidebarItem::boxSize(t);
    // Rounded up so a fractional width can't cut the shadow: 120.3 plus 3 gives 124.
    const QSize itemSize(qCeil(box.width() + shadowRoom), qCeil(box.height() + shadowRoom));
    mark_->setGeometry(qRound(sidebarPadH + brandPadH), qRound(sidebarPadTop + brandPadTop),
                       qRound(brandMark), qRound(brandMark));

    qreal y = sidebarPadTop + brandPadTop +
              std::max<qreal>(brandMark, textSize(wordmarkFont(), {}).height()) + brandPadBottom +
              sidebarColumnGap;
    groupLabelTops_.clear();
    std::size_t index = 0;
    for (const Group& group : groups()) {
        if (group.label) {
            groupLabelTops_.push_back(y);
            y += groupSlotH + sidebarColumnGap;
        }
        for (std::size_t i = 0; i < group.panes.size(); ++i, ++index) {
            items_[index]->setGeometry(QRect(QPoint(qRound(sidebarPadH), qRound(y)), itemSize));
            items_[index]->setCollapse(t);
            y += sitemHeight + sidebarColumnGap;
        }
    }
    // The foot stands on the bottom inset; the flexible space above it absorbs the rest.
    qreal bottom = height() - sidebarPadBottom - footPadBottom;
    // Placed from the bottom up, with i taking 1 and then 0; the test comes before the decrement
    // because i is unsigned. By now index has passed the groups' items and stands at the first
    // foot item.
    for (std::size_t i = footPanes().size(); i-- > 0;) {
        bottom -= sitemHeight;
        SidebarItem* footItem = items_[index + i];
        footItem->setGeometry(QRect(QPoint(qRound(sidebarPadH), qRound(bottom)), itemSize));
        footItem->setCollapse(t);
    }
    // 1.5 is the line's own thickness, so this is its top edge, with footPadTop left between the
    // line and the first foot item.
    footLineTop_ = bottom - footPadTop - 1.5;
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::alt);
    const qreal t = collapse_.value();

    // The wordmark beside the mark; only the mark remains in the rail.
    if (t < 1) {
        const QFont font = wordmarkFont();
        const QSizeF size = textSize(font, QStringLiteral("quorvel"));
        painter.setOpacity(1 - t);
        drawTextLine(painter,
                     QPointF(sidebarPadH + brandMark + brandGap,
                             sidebarPadTop + brandPadTop + (brandMark - size.height()) / 2),
                     font, Theme::ink, QStringLiteral("quorvel"));
    }
    // Group labels cross-fade with short lines.
    std::size_t slot = 0;
    for (const Group& group : groups()) {
        if (!group.label) continue;
        // The slot advances for labelled groups alone, matching how the layout stored the tops;
        // at() throws if too few were stored.
        const qreal top = groupLabelTops_.at(slot++);
        const QString label = QString::fromLatin1(group.label);
        const QFont font = groupLabelFont();
        const QSizeF size = textSize(font, label);
        // Label and line share the slot with opposite strengths: at t = 0.25 the label shows at
        // 0.75 and the line at 0.25.
        painter.setOpacity(1 - t);
        drawTextLine(painter, QPointF(sidebarPadH + groupH, top + (groupSlotH - size.height()) / 2), font,
                     Theme::groupLabel, label);
        painter.setOpacity(t);
        const qreal lineWidth = Theme::sidebarCollapsedWidth - 2 * sidebarPadH - 4;
        painter.fillRect(QRectF(sidebarPadH + 2, top + (groupSlotH - 1.5) / 2, lineWidth, 1.5), Theme::line);
    }
    // The foot's line keeps its full width; the narrow column cuts it.
    painter.setOpacity(1);
    painter.fillRect(QRectF(sidebarPadH, footLineTop_, Theme::sidebarWidth - 2 * sidebarPadH, 1.5),
                     Theme::line);
}

} // namespace quorvel
