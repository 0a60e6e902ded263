/*
 * Shows the default writing style as a note above a row of cards and lets a click change it. A
 * click runs select(), which writes the setting; the pane redraws itself in refresh(), connected
 * to AppState::settingsChanged, so its own clicks and outside changes take the same path.
 * choosing_ is set only around the write, which is how refresh() tells a click to be animated from
 * a change to be shown at once. The note and the cards each hold Animated values and derive
 * opacity, height, shadow and colours from their current value.
 */
#include "StyleView.h"

#include "PaneMotion.h"
#include "PaneText.h"
#include "StyleTexts.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

constexpr qreal cardRadius = 12, cardPadV = 12, cardPadH = 14, cardShadow = 2.5;
const QString caret = u" \u258F"_s; // a text caret: LEFT ONE EIGHTH BLOCK

QFont sentenceFont() {
    return Fonts::font(FontFamily::interface, 15, FontWeight::regular, 0.2);
}

} // namespace

// --- StyleNotesVignette -----------------------------------------------------------------------------------

StyleNotesVignette::StyleNotesVignette(WritingStyle style, QWidget* parent)
    : QWidget(parent), style_(style), current_(sentenceText(style)),
      animator_(new Animator(
          this, [this] { return fade_.isRunning() || noteHeight_.isRunning(); }, [this] { fade(); })) {
    // The height depends on how the sentence wraps, so the policy has to announce height-for-width
    // for a layout to call heightForWidth().
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Makes a sentence as a child of the note, which owns it. The explicit show() matters for
// sentences made later: a child added to a parent already on screen stays hidden until shown.
PaneText* StyleNotesVignette::sentenceText(WritingStyle style) {
    auto* text = new PaneText(StyleTexts::preview(style).sample, sentenceFont(), Theme::ink, 0, 7.5, this);
    text->setTail(caret, Theme::accent);
    text->setAccessibleName(StyleTexts::preview(style).sample);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->show();
    return text;
}

QString StyleNotesVignette::sentence() const {
    return current_->text();
}

void StyleNotesVignette::setStyle(WritingStyle style) {
    if (style == style_) return;
    style_ = style;
    // Read before current_ is replaced and noteHeight_ is set anew. If a height change is still
    // running at this width, this is the height reached so far, so the note goes on from there
    // without a jump.
    const qreal from = noteHeight(width());
    // A third style chosen during a fade drops the oldest sentence at once, so at most two exist.
    // Outside a fade the pointer is null and the delete does nothing.
    delete leaving_;
    leaving_ = current_;
    current_ = sentenceText(style);
    // A sentence still fading in leaves from the opacity it has reached.
    const qreal shown = leaving_->opacity();
    current_->setOpacity(0);
    fade_.set(0);
    fade_.animateTo(1, Theme::hover);
    // Ties the animated height to this width; noteHeight() ignores the animation at other widths,
    // where the sentence wraps differently.
    noteHeightWidth_ = width();
    noteHeight_.set(from);
    noteHeight_.animateTo(noteHeightOf(*current_, width()), Theme::hover);
    // Chosen while the last sentence had reached 0.4, the new fade takes that one from 0.4 down:
    // halfway through, it stands at 0.2.
    leavingFrom_ = shown;
    animator_->kick();
    placeTexts();
    updateGeometry();
    // Applies the starting opacities now instead of at the animator's next step. If the fade is
    // already over, this call also removes the old sentence.
    fade();
}

// One step of the cross-fade, run by the animator and once by setStyle(). When the fade has
// stopped, the old sentence is released and leaving_ cleared, so setStyle() can't delete it a
// second time.
void StyleNotesVignette::fade() {
    const qreal t = std::clamp(fade_.value(), 0.0, 1.0);
    current_->setOpacity(t);
    if (leaving_) {
        leaving_->setOpacity(leavingFrom_ * (1 - t));
        if (!fade_.isRunning()) {
            leaving_->deleteLater();
            leaving_ = nullptr;
        }
    }
    // heightForWidth() follows noteHeight_ while that runs, so the layout must be told to ask
    // again at each step.
    updateGeometry();
}

// Gives only the sentence's position and width; the height is left 0 for callers to work out. At
// width 400 the note is 396 wide, so the text starts at (20, 36) and is 356 wide. The floor of 1
// keeps the width positive in a very narrow widget.
QRectF StyleNotesVignette::textRect(int width) const {
    const qreal noteWidth = width - shadow;
    return {notePad, barHeight + notePad, std::max<qreal>(1, noteWidth - 2 * notePad), 0};
}

// The padding counts above and below, 40 in all, so a text up to 64 high leaves the note at its
// minimum of 104.
qreal StyleNotesVignette::noteHeightOf(const PaneText& text, int width) const {
    return std::max(noteMinHeight, text.heightForWidth(int(textRect(width).width())) + 2 * notePad);
}

qreal StyleNotesVignette::noteHeight(int width) const {
    if (noteHeight_.isRunning() && width == noteHeightWidth_) return noteHeight_.value();
    return noteHeightOf(*current_, width);
}

// Bar, note and the strip below: 16 + 104 + 24 = 144 for a short sentence. Rounded up so that a
// fractional height isn't cut off.
int StyleNotesVignette::heightForWidth(int width) const {
    return int(std::ceil(barHeight + noteHeight(width) + below));
}

QSize StyleNotesVignette::sizeHint() const {
    return {400, heightForWidth(400)};
}

QSize StyleNotesVignette::minimumSizeHint() const {
    // Its height follows its width (heightForWidth); the least is the bare note.
    return {120, int(std::ceil(barHeight + noteMinHeight + below))};
}

void StyleNotesVignette::placeTexts() {
    const QRectF r = textRect(width());
    // Cut where the note ends while it grows to a longer sentence, as the note's outline clips it.
    const int room = std::max(0, int(height() - below - 2 - r.y()));
    // Both sentences share one top left corner, so they fade over each other in place.
    for (PaneText* text : {current_, leaving_})
        if (text)
            text->setGeometry(QRect(int(r.x()), int(r.y()), int(r.width()),
                                    std::min(room, text->heightForWidth(int(r.width())))));
}

void StyleNotesVignette::resizeEvent(QResizeEvent*) {
    placeTexts();
    // Asks for a new layout only when the height given doesn't fit the width, so a resize to the
    // right height doesn't set off another pass.
    if (height() != heightForWidth(width())) updateGeometry();
}

void StyleNotesVignette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 4 at the right for the shadow and 24 below, inside the widget, since painting outside
    // its rectangle would be cut off.
    const QRectF note(0, 0, width() - shadow, height() - below);
    paintHardShadow(painter, note, hardShadow(shadow, Theme::ink, radius));
    painter.save();
    painter.setClipPath(continuousRect(note, radius));
    painter.fillRect(note, Theme::stickyNote);
    painter.fillRect(QRectF(0, 0, note.width(), barHeight), Theme::stickyBar);
    QColor seam = Theme::ink;
    seam.setAlphaF(0.1f);
    painter.fillRect(QRectF(0, barHeight - 1, note.width(), 1), seam);
    // The clip is lifted before the outline is drawn, so the rounded path trims the fills but not
    // the stroke.
    painter.restore();
    strokeInside(painter, note, radius, Theme::ink, 2);
}

// --- StyleBlurbCard ---------------------------------------------------------------------------------------

StyleBlurbCard::StyleBlurbCard(const QString& title, const QString& blurb, QWidget* parent)
    : KitButton(parent) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(blurb);
    // Selection lives in selected_ and changes through setSelected(), so a click alone doesn't
    // toggle the card's look.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // As tall as the row it shares with the other cards.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(cardPadH), int(cardPadV), int(cardPadH), int(cardPadV));
    column->setSpacing(4);
    for (PaneText* part :
         {new PaneText(title, Fonts::font(FontFamily::display, 13.5, FontWeight::heavy, 0.2), Theme::ink),
          new PaneText(blurb, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                       Theme::muted, 2)}) {
        // Lets hover and clicks over the words reach the card beneath them.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(part);
    }
    // Takes up the surplus when a neighbour makes the row taller, keeping title and blurb at the
    // top.
    column->addStretch(1);
}

QSize StyleBlurbCard::sizeHint() const {
    return layout()->sizeHint();
}

QSize StyleBlurbCard::minimumSizeHint() const {
    return layout()->minimumSize();
}

int StyleBlurbCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void StyleBlurbCard::setSelected(bool selected, std::optional<Motion> motion) {
    if (selected == selected_) return;
    selected_ = selected;
    // Without a motion, or while the card is hidden, the value isn't animated; `hover` then merely
    // fills the argument.
    selection_.moveTo(selected ? 1 : 0, motion.value_or(Theme::hover), motion && isVisible());
    animate();
    applyAnimation();
}

void StyleBlurbCard::stateChanged() {
    hover_.moveTo(isHovering() ? 1 : 0, Theme::hover, isVisible());
    animate();
}

void StyleBlurbCard::applyAnimation() {
    // The shadow grows out from under the card, past its 2.5 while the curve overshoots.
    const qreal s = selection_.value();
    effect().setShadow(s > 0 ? std::optional(hardShadow(cardShadow * s, Theme::line, cardRadius))
                             : std::nullopt);
}

void StyleBlurbCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const qreal s = selection_.value();
    // `alt` at 0.55 over the page's card colour under the pointer; the selected look covers it.
    const QColor rest =
        detail::lerp(Theme::card, detail::lerp(Theme::card, Theme::alt, 0.55), hover_.value());
    fillRounded(painter, box, cardRadius, detail::lerp(rest, Theme::alt, s));
    // The outline grows from 1.5 to 2 wide; the max keeps it from going thinner than 1.5 if the
    // curve dips below 0.
    strokeInside(painter, box, cardRadius, detail::lerp(Theme::line, Theme::ink, s),
                 1.5 + 0.5 * std::max(s, 0.0));
    if (s > 0) {
        const QFont mark = Fonts::font(FontFamily::display, 11, FontWeight::heavy);
        const QString check = u"✓"_s;
        // Opacity is capped at 1 for the overshoot. The check is painted last, so the opacity
        // touches nothing else.
        painter.setOpacity(std::min(s, 1.0));
        drawTextLine(painter, QPointF(box.right() - 8 - textSize(mark, check).width(), 6), mark,
                     Theme::accent, check);
    }
}

// --- StyleView --------------------------------------------------------------------------------------------

StyleView::StyleView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), note_(new StyleNotesVignette(state.defaultStyle())) {
    setObjectName(u"pane-style"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(u"Style"_s,
                                     u"Your default writing style, used everywhere unless an app has its "
                                     u"own. Your original is never lost, undo from History."_s));
    column->addWidget(note_);
    auto* row = new UCardsGrid;
    // cards_ is filled in the order of allCases; card() and refresh() match the two by index, so
    // both must keep the same order and length.
    for (WritingStyle style : WritingStyles::allCases) {
        const auto preview = StyleTexts::preview(style);
        auto* card = new StyleBlurbCard(preview.title, preview.blurb);
        connect(card, &QAbstractButton::clicked, this, [this, style] { select(style); });
        row->addCard(card);
        cards_.push_back(card);
    }
    column->addWidget(row);
    column->addStretch(1); // room the page gives beyond the pane's own height stays below it
    connect(&state_, &AppState::settingsChanged, this, &StyleView::refresh);
    // choosing_ is still empty here, so the first selection appears without motion.
    refresh();
}

StyleBlurbCard* StyleView::card(WritingStyle style) const {
    for (std::size_t i = 0; i < WritingStyles::allCases.size(); ++i)
        if (WritingStyles::allCases[i] == style) return cards_[i];
    return nullptr;
}

// A refresh() triggered by the write finds choosing_ set and animates the cards. It is cleared
// before the action table is told, so changes made from there on are shown without motion.
void StyleView::select(WritingStyle style) {
    // Not compared with the current default: a click on the selected card saves and tells again.
    choosing_ = ReduceMotion::applied(PaneMotion::choice);
    state_.setDefaultStyle(style);
    state_.persist();
    choosing_.reset();
    state_.actions().setDefaultStyle(style);
}

// Runs on every settings change, including those unrelated to style; setStyle() and setSelected()
// return early when nothing differs, so a running fade isn't restarted.
void StyleView::refresh() {
    const WritingStyle current = state_.defaultStyle();
    note_->setStyle(current);
    for (std::size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->setSelected(WritingStyles::allCases[i] == current, choosing_);
}

} // namespace quorvel
