#include "StyleView.h"

#include "PaneText.h"
#include "StyleTexts.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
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
          this, [this] { return fade_.isRunning(); }, [this] { fade(); })) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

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
    delete leaving_;
    leaving_ = current_;
    current_ = sentenceText(style);
    current_->setOpacity(0);
    fade_.set(0);
    fade_.animateTo(1, Theme::hover);
    animator_->kick();
    placeTexts();
    updateGeometry();
    fade();
}

void StyleNotesVignette::fade() {
    const qreal t = std::clamp(fade_.value(), 0.0, 1.0);
    current_->setOpacity(t);
    if (leaving_) {
        leaving_->setOpacity(1 - t);
        if (!fade_.isRunning()) {
            leaving_->deleteLater();
            leaving_ = nullptr;
            updateGeometry();
        }
    }
}

QRectF StyleNotesVignette::textRect(int width) const {
    const qreal noteWidth = width - shadow;
    return {notePad, barHeight + notePad, std::max<qreal>(1, noteWidth - 2 * notePad), 0};
}

int StyleNotesVignette::heightForWidth(int width) const {
    const int textWidth = int(textRect(width).width());
    int textHeight = current_->heightForWidth(textWidth);
    if (leaving_) textHeight = std::max(textHeight, leaving_->heightForWidth(textWidth));
    const qreal note = std::max(noteMinHeight, textHeight + 2 * notePad);
    return int(std::ceil(barHeight + note + below));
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
    for (PaneText* text : {current_, leaving_})
        if (text)
            text->setGeometry(
                QRect(int(r.x()), int(r.y()), int(r.width()), text->heightForWidth(int(r.width()))));
}

void StyleNotesVignette::resizeEvent(QResizeEvent*) {
    placeTexts();
    if (height() != heightForWidth(width())) updateGeometry();
}

void StyleNotesVignette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF note(0, 0, width() - shadow, height() - below);
    paintHardShadow(painter, note, hardShadow(shadow, Theme::ink, radius));
    painter.save();
    painter.setClipPath(continuousRect(note, radius));
    painter.fillRect(note, Theme::stickyNote);
    painter.fillRect(QRectF(0, 0, note.width(), barHeight), Theme::stickyBar);
    QColor seam = Theme::ink;
    seam.setAlphaF(0.1f);
    painter.fillRect(QRectF(0, barHeight - 1, note.width(), 1), seam);
    painter.restore();
    strokeInside(painter, note, radius, Theme::ink, 2);
}

// --- StyleBlurbCard ---------------------------------------------------------------------------------------

StyleBlurbCard::StyleBlurbCard(const QString& title, const QString& blurb, QWidget* parent)
    : KitButton(parent), fill_(Theme::card) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(blurb);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(cardPadH), int(cardPadV), int(cardPadH), int(cardPadV));
    column->setSpacing(4);
    for (PaneText* part :
         {new PaneText(title, Fonts::font(FontFamily::display, 13.5, FontWeight::heavy, 0.2), Theme::ink),
          new PaneText(blurb, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                       Theme::muted, 2)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(part);
    }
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

void StyleBlurbCard::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    effect().setShadow(selected_ ? std::optional(hardShadow(cardShadow, Theme::line, cardRadius))
                                 : std::nullopt);
    stateChanged();
}

QColor StyleBlurbCard::fillColor() const {
    if (selected_) return Theme::alt;
    // `alt` at 0.55 over the page's card colour.
    if (isHovering()) return detail::lerp(Theme::card, Theme::alt, 0.55);
    return Theme::card;
}

void StyleBlurbCard::stateChanged() {
    fill_.moveTo(fillColor(), Theme::hover, isVisible());
    animate();
    update();
}

void StyleBlurbCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    fillRounded(painter, box, cardRadius, fill_.value());
    if (selected_)
        strokeInside(painter, box, cardRadius, Theme::ink, 2);
    else
        strokeInside(painter, box, cardRadius, Theme::line, 1.5);
    if (selected_) {
        const QFont mark = Fonts::font(FontFamily::display, 11, FontWeight::heavy);
        const QString check = u"✓"_s;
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
    // The four cards share the row's width and its height.
    auto* row = new QHBoxLayout;
    row->setSpacing(int(Theme::s12));
    for (WritingStyle style : WritingStyles::allCases) {
        const auto preview = StyleTexts::preview(style);
        auto* card = new StyleBlurbCard(preview.title, preview.blurb);
        connect(card, &QAbstractButton::clicked, this, [this, style] { select(style); });
        row->addWidget(card, 1);
        cards_.push_back(card);
    }
    column->addLayout(row);
    column->addStretch(1); // room the page gives beyond the pane's own height stays below it
    connect(&state_, &AppState::settingsChanged, this, &StyleView::refresh);
    refresh();
}

StyleBlurbCard* StyleView::card(WritingStyle style) const {
    for (std::size_t i = 0; i < WritingStyles::allCases.size(); ++i)
        if (WritingStyles::allCases[i] == style) return cards_[i];
    return nullptr;
}

void StyleView::select(WritingStyle style) {
    // Not compared with the current default: a click on the selected card saves and tells again.
    state_.setDefaultStyle(style);
    state_.persist();
    state_.actions().setDefaultStyle(style);
}

void StyleView::refresh() {
    const WritingStyle current = state_.defaultStyle();
    note_->setStyle(current);
    for (std::size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->setSelected(WritingStyles::allCases[i] == current);
}

} // namespace quorvel
