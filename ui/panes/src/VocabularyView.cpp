/*
 * Shows the stored words as rows that can be starred or removed, with a field below to add more. A
 * click or a submitted draft ends in VocabStore::setRows; the store's rowsChanged then runs
 * rebuild(), which draws the list afresh from the store. The rows therefore hold copies for
 * display, and the store stays the source. The pane's own edits fill editing_ just before setRows
 * and empty it right after, because rebuild() passes it to the RowStack as the motion. The
 * matching action is called last, once the store holds the new list.
 */
#include "VocabularyView.h"

#include "PaneMotion.h"
#include "PaneText.h"
#include "RowStack.h"
#include "VocabularyEdits.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <numbers>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// The star's box and its padding on both sides add up to the button's size hint: 17 + 2 * 2 = 21.
constexpr qreal starSide = 17, starPad = 2;

// A word's row: the word (one line, cut at its end when too long), its age, the star and the remove
// button, with a 1.5 `line` rule along the bottom unless it is the last. It follows its row as the
// list changes, so the star can move from one look to the other; the buttons act on the row as it was
// last drawn.
class VocabRowView : public QWidget {
public:
    using Action = std::function<void(const VocabRow&)>;

    VocabRowView(const VocabRow& row, bool isLast, const Action& onStar, const Action& onDelete)
        : row_(row), isLast_(isLast),
          word_(new PaneText(row.word, Fonts::font(FontFamily::interface, 13.5, FontWeight::bold, 0.2),
                             Theme::ink, 1)),
          age_(new PaneText(row.age, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                            Theme::muted)),
          star_(new VStar(row.starred)), remove_(new IconButton(u"✕"_s, 26)) {
        setObjectName(u"vocabulary-row"_s);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, int(vrowPadV), 0, int(vrowPadV));
        // Spaced by hand: the gap between the parts, and a spacer of at least 8 (with the gap on each
        // side) after the word.
        line->setSpacing(0);
        // The word takes all spare width (stretch 1), which pushes the age and the buttons to the
        // right edge.
        line->addWidget(word_, 1, Qt::AlignVCenter);
        line->addSpacing(int(2 * vrowGap + Theme::s8));
        line->addWidget(age_, 0, Qt::AlignVCenter);
        line->addSpacing(int(vrowGap));
        line->addWidget(star_, 0, Qt::AlignVCenter);
        line->addSpacing(int(vrowGap));
        remove_->setFont(Fonts::font(FontFamily::interface, 13, FontWeight::regular, 0.2));
        line->addWidget(remove_, 0, Qt::AlignVCenter);
        // The callback is captured by value because rebuild() passes in locals that are gone
        // before a click. The row is read from row_ at the click, so a later setRow() is taken
        // into account.
        connect(star_, &QAbstractButton::clicked, this, [this, onStar] { onStar(row_); });
        connect(remove_, &QAbstractButton::clicked, this, [this, onDelete] { onDelete(row_); });
        name();
    }

    const VocabRow& row() const { return row_; }
    // Brings a kept widget up to date instead of replacing it. The comparisons need the old row_,
    // so it is overwritten after them.
    void setRow(const VocabRow& row, bool isLast) {
        if (row.word != row_.word) word_->setText(row.word);
        if (row.age != row_.age) age_->setText(row.age);
        star_->setOn(row.starred);
        row_ = row;
        // A repaint is needed here just when the bottom rule appears or disappears. update()
        // defers painting to the event loop, so the assignment below is in place by then.
        if (isLast != isLast_) update();
        isLast_ = isLast;
        // Must follow both setOn(), which leaves the star with a bare "Star" or "Unstar", and the
        // new row_, whose word completes the names.
        name();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (isLast_) return;
        QPainter(this).fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
    }

private:
    void name() {
        word_->setToolTip(row_.word);
        star_->setAccessibleName((row_.starred ? u"Unstar "_s : u"Star "_s) + row_.word);
        remove_->setAccessibleName(u"Remove "_s + row_.word);
    }

    VocabRow row_;
    bool isLast_;
    PaneText* word_;
    PaneText* age_;
    VStar* star_;
    IconButton* remove_;
};

} // namespace

// Walks ten vertices 36 degrees apart, even ones on the outer radius and odd ones on the inner.
// With y growing downwards, -90 degrees is straight up. For the button's box (2, 2, 17, 17) the
// centre is (10.5, 10.5), the radii are 8.5 and 3.57, and the first vertex is (10.5, 2).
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

VStar::VStar(bool on, QWidget* parent) : KitButton(parent), on_(on), shownOn_(on ? 1 : 0) {
    setAccessibleName(on ? u"Unstar"_s : u"Star"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the effect its opacity and scale before any state change: 0.45 for a star that starts
    // off, 1 for one that starts on.
    applyAnimation();
}

// Switches on_ at once, while shownOn_ carries the look towards it; isOn() can thus be true while
// the star is still turning gold.
void VStar::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setAccessibleName(on ? u"Unstar"_s : u"Star"_s);
    shownOn_.moveTo(on ? 1 : 0, ReduceMotion::applied(PaneMotion::star), isVisible());
    animate();
    applyAnimation();
}

// Blends the off look, itself set by the hover, towards full opacity. Half hovered, off is 0.65;
// half way to on from there gives 0.825. The clamps matter because the curve overshoots: a hover
// of 1.1 would otherwise give 0.89.
qreal VStar::starOpacity() const {
    const qreal off = 0.45 + (0.85 - 0.45) * std::clamp(hover_.value(), 0.0, 1.0);
    return std::clamp(detail::lerp(off, 1.0, shownOn_.value()), 0.0, 1.0);
}

qreal VStar::starScale() const {
    return 1 + 0.12 * hover_.value();
}

void VStar::stateChanged() {
    hover_.moveTo(isHovering() ? 1 : 0, ReduceMotion::applied(PaneMotion::star), isVisible());
    animate();
    applyAnimation();
}

// Opacity and scale go through the effect, so paintEvent() draws at full size and deals with the
// colours alone.
void VStar::applyAnimation() {
    effect().setOpacity(starOpacity());
    effect().setScale(starScale());
}

void VStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath star = starPath(QRectF(starPad, starPad, starSide, starSide));
    const qreal on = shownOn_.value();
    QColor fill = Theme::gold;
    // The curve can carry the value past 0 or 1, and setAlphaF() takes just that range.
    fill.setAlphaF(float(std::clamp(on, 0.0, 1.0)));
    painter.fillPath(star, fill);
    QPen pen(detail::lerp(Theme::ink, Theme::gold, on), 1.5);
    // Mitred joins keep the tips pointed; Qt's default bevel would cut them off.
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
    list_ = new RowStack;
    card->body()->addWidget(list_);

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
    // The first fill runs with editing_ empty, so the initial rows come without a motion.
    rebuild();
}

QString VocabularyView::emptyText() {
    return u"No words yet. Add the names and terms the models should always spell right."_s;
}

// Runs for both a submitted field and the Add button. The word as wordOf() returns it, not the raw
// draft, goes to the store and to the action.
void VocabularyView::add() {
    const auto word = VocabularyEdits::wordOf(field_->text());
    if (!word) return; // a blank draft stays in the field
    editing_ = ReduceMotion::applied(PaneMotion::wordAdded);
    store_.setRows(VocabularyEdits::added(store_.rows(), *word, QUuid::createUuid()));
    editing_.reset();
    field_->setText(QString());
    state_.actions().addVocabulary(*word);
}

// The reference is to the clicked widget's own row_, which rebuild() may overwrite during
// setRows(). So starred has to be read before that call; the id can be read after it, since
// widgets are matched to rows by id.
void VocabularyView::toggleStar(const VocabRow& row) {
    // The list may have changed since the row was drawn: then nothing happens.
    auto rows = VocabularyEdits::starToggled(store_.rows(), row);
    if (!rows) return;
    // Starred, the row travels to the top; unstarred, it stays where it is, unanimated.
    if (!row.starred) editing_ = ReduceMotion::applied(PaneMotion::wordStarred);
    store_.setRows(std::move(*rows));
    editing_.reset();
    state_.actions().starVocabulary(row.id);
}

void VocabularyView::requestDelete(const VocabRow& row) {
    // Copied because the dialog is answered later, when the referenced row may have changed or
    // gone.
    const QUuid id = row.id;
    // The pane may be gone by the time the dialog is answered; the store and the state are not.
    state_.setConfirm(ConfirmRequest{
        QUuid::createUuid(), u"Remove \""_s + row.word + u"\"?"_s, u"You can always add it back later."_s,
        u"Remove"_s, ToyButtonKind::danger, [state = &state_, store = &store_, view = QPointer(this), id] {
            if (view) view->editing_ = ReduceMotion::applied(PaneMotion::wordRemoved);
            // The rows are read from the store at the answer, not when the dialog opened, so edits
            // made in between are kept. With the pane gone the removal still happens, just without
            // a motion.
            store->setRows(VocabularyEdits::removed(store->rows(), id));
            if (view) view->editing_.reset();
            state->actions().removeVocabulary(id);
        }});
}

QWidget* VocabularyView::emptyNote() {
    auto* holder = new QWidget;
    auto* pad = new QVBoxLayout(holder);
    pad->setContentsMargins(0, int(vrowPadV), 0, int(vrowPadV));
    pad->addWidget(new PaneText(emptyText(), Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2),
                                Theme::muted, 0));
    return holder;
}

// Reuses the widget already listed under a row's id, which lets a running star animation continue,
// and makes a new one where there is none.
void VocabularyView::rebuild() {
    const auto& rows = store_.rows();
    std::vector<RowStack::Row> shown;
    if (rows.empty()) {
        // The note for an empty list is filed under the null id, so a second rebuild of an empty
        // list finds it again.
        QWidget* empty = list_->row(QUuid());
        shown.push_back({QUuid(), empty ? empty : emptyNote()});
    }
    const VocabRowView::Action star = [this](const VocabRow& row) { toggleStar(row); };
    const VocabRowView::Action remove = [this](const VocabRow& row) { requestDelete(row); };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool isLast = i + 1 == rows.size();
        // The cast relies on word rows having non-null ids: the plain widget under the null id is
        // the note, not a VocabRowView.
        auto* view = static_cast<VocabRowView*>(list_->row(rows[i].id));
        if (view)
            view->setRow(rows[i], isLast);
        else
            view = new VocabRowView(rows[i], isLast, star, remove);
        shown.push_back({rows[i].id, view});
    }
    // A change made outside the pane arrives with editing_ empty, so no motion goes with it.
    list_->setRows(shown, editing_);
}

} // namespace quorvel
