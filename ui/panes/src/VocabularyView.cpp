#include "VocabularyView.h"

#include "LayoutItems.h"
#include "PaneText.h"
#include "VocabularyEdits.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// Hover and the star's state move with a curve that overshoots a little and settles.
constexpr Motion starMotion = Motion::curve(0.34, 1.56, 0.64, 1, 0.15);
constexpr qreal starSide = 17, starPad = 2;

// A word's row: 1.5 `line` rule along the bottom unless it is the last.
class VocabRowView : public QWidget {
public:
    VocabRowView(bool isLast, QWidget* parent = nullptr) : QWidget(parent), isLast_(isLast) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (isLast_) return;
        QPainter(this).fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
    }

private:
    bool isLast_;
};

} // namespace

QPainterPath starPath(const QRectF& rect) {
    const QPointF centre = rect.center();
    const qreal outer = std::min(rect.width(), rect.height()) / 2;
    const qreal inner = 0.42 * outer;
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const qreal angle = (-90.0 + 36.0 * k) * std::numbers::pi / 180.0;
        const qreal radius = k % 2 == 0 ? outer : inner;
        const QPointF vertex = centre + radius * QPointF(std::cos(angle), std::sin(angle));
        if (k == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    return path;
}

// --- VStar ------------------------------------------------------------------------------------------------

VStar::VStar(bool on, QWidget* parent) : KitButton(parent), on_(on) {
    setAccessibleName(on ? u"Unstar"_s : u"Star"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyAnimation();
}

qreal VStar::starOpacity() const {
    if (on_) return 1;
    return 0.45 + (0.85 - 0.45) * std::clamp(hover_.value(), 0.0, 1.0);
}

qreal VStar::starScale() const {
    return 1 + 0.12 * hover_.value();
}

void VStar::stateChanged() {
    hover_.moveTo(isHovering() ? 1 : 0, starMotion, isVisible());
    animate();
    applyAnimation();
}

void VStar::applyAnimation() {
    effect().setOpacity(starOpacity());
    effect().setScale(starScale());
}

void VStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath star = starPath(QRectF(starPad, starPad, starSide, starSide));
    if (on_) painter.fillPath(star, Theme::gold);
    QPen pen(on_ ? Theme::gold : Theme::ink, 1.5);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(star, pen);
}

// --- VocabularyView ---------------------------------------------------------------------------------------

VocabularyView::VocabularyView(AppState& state, VocabStore& store, QWidget* parent)
    : QWidget(parent), state_(state), store_(store) {
    setObjectName(u"pane-vocabulary"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new PaneHeader(u"Vocabulary"_s, u"Names and words the models should always get right."_s));
    auto* card = new ToyCard;
    auto* rows = new QWidget;
    list_ = new QVBoxLayout(rows);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    card->body()->addWidget(rows);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, int(addrowTop), 0, 0);
    addRow->setSpacing(int(addrowGap));
    field_ = new QVTextField(u"Add a word or name…"_s);
    field_->setAccessibleName(u"Word or name to add"_s);
    addRow->addWidget(field_, 1);
    auto* addButton = new ToyButton(u"Add"_s, ToyButtonKind::primary);
    addButton->setAccessibleName(u"Add to vocabulary"_s);
    addRow->addWidget(addButton, 0, Qt::AlignVCenter);
    card->body()->addLayout(addRow);
    column->addWidget(card);
    column->addStretch(1); // room the page gives beyond the pane's own height stays below it

    connect(field_, &QVTextField::onSubmit, this, &VocabularyView::add);
    connect(addButton, &QAbstractButton::clicked, this, &VocabularyView::add);
    connect(&store_, &VocabStore::rowsChanged, this, &VocabularyView::rebuild);
    rebuild();
}

QString VocabularyView::emptyText() {
    return u"No words yet. Add the names and terms the models should always spell right."_s;
}

void VocabularyView::add() {
    const auto word = VocabularyEdits::wordOf(field_->text());
    if (!word) return; // a blank draft stays in the field
    store_.setRows(VocabularyEdits::added(store_.rows(), *word, QUuid::createUuid()));
    field_->setText(QString());
    state_.actions().addVocabulary(*word);
}

void VocabularyView::toggleStar(const VocabRow& row) {
    // The list may have changed since the row was drawn: then nothing happens.
    auto rows = VocabularyEdits::starToggled(store_.rows(), row);
    if (!rows) return;
    store_.setRows(std::move(*rows));
    state_.actions().starVocabulary(row.id);
}

void VocabularyView::requestDelete(const VocabRow& row) {
    const QUuid id = row.id;
    state_.setConfirm(ConfirmRequest{QUuid::createUuid(), u"Remove \""_s + row.word + u"\"?"_s,
                                     u"You can always add it back later."_s, u"Remove"_s,
                                     ToyButtonKind::danger, [state = &state_, store = &store_, id] {
                                         store->setRows(VocabularyEdits::removed(store->rows(), id));
                                         state->actions().removeVocabulary(id);
                                     }});
}

QWidget* VocabularyView::rowView(const VocabRow& row, bool isLast) {
    auto* view = new VocabRowView(isLast);
    view->setObjectName(u"vocabulary-row"_s);
    auto* line = new QHBoxLayout(view);
    line->setContentsMargins(0, int(vrowPadV), 0, int(vrowPadV));
    // Spaced by hand: the gap between the parts, and a spacer of at least 8 (with the gap on each side)
    // after the word.
    line->setSpacing(0);
    // A word is plain text on one line, cut at its end when too long; the rest of the row stays.
    auto* word = new PaneText(row.word, Fonts::font(FontFamily::interface, 13.5, FontWeight::bold, 0.2),
                              Theme::ink, 1);
    word->setToolTip(row.word);
    line->addWidget(word, 1, Qt::AlignVCenter);
    line->addSpacing(int(2 * vrowGap + Theme::s8));
    line->addWidget(new PaneText(row.age, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                                 Theme::muted),
                    0, Qt::AlignVCenter);
    line->addSpacing(int(vrowGap));
    auto* star = new VStar(row.starred);
    star->setAccessibleName((row.starred ? u"Unstar "_s : u"Star "_s) + row.word);
    connect(star, &QAbstractButton::clicked, this, [this, row] { toggleStar(row); });
    line->addWidget(star, 0, Qt::AlignVCenter);
    line->addSpacing(int(vrowGap));
    auto* remove = new IconButton(u"✕"_s, 26);
    remove->setFont(Fonts::font(FontFamily::interface, 13, FontWeight::regular, 0.2));
    remove->setAccessibleName(u"Remove "_s + row.word);
    connect(remove, &QAbstractButton::clicked, this, [this, row] { requestDelete(row); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    return view;
}

void VocabularyView::rebuild() {
    discardItems(*list_);
    const auto& rows = store_.rows();
    if (rows.empty()) {
        auto* empty = new PaneText(
            emptyText(), Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2), Theme::muted, 0);
        auto* holder = new QWidget;
        auto* pad = new QVBoxLayout(holder);
        pad->setContentsMargins(0, int(vrowPadV), 0, int(vrowPadV));
        pad->addWidget(empty);
        list_->addWidget(holder);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        list_->addWidget(rowView(rows[i], i + 1 == rows.size()));
    showItems(*list_);
}

} // namespace quorvel
