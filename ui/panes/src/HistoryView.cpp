/*
 * Keeps a column of day cards in step with the session entries. A change of sessions and the turn
 * of midnight both lead to refresh(), which writes down the wanted cards and rows as a list of
 * strings and compares it with the list of the last build. If they are equal, the standing rows
 * are handed their entries again; if not, the cards are taken down and built anew. One row pool
 * serves the whole pane, so a rebuild runs between detachAll() and dropUnused().
 */
#include "HistoryView.h"

#include "DictationRow.h"
#include "DictationRowList.h"
#include "LocalHourTurns.h"
#include "RowPool.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DayGrouping.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Theme.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// A card titled `title` (8 above its content) holding `content`.
ToyCard* titledCard(const QString& title, QWidget* content) {
    auto* card = new ToyCard;
    auto* heading = new CardTitle(title);
    heading->setContentsMargins(0, 0, 0, qRound(Theme::s8));
    card->body()->addWidget(heading);
    card->body()->addWidget(content);
    return card;
}

} // namespace

HistoryView::HistoryView(AppState& state, Clock& clock, QWidget* parent)
    : QWidget(parent), state_(state), clock_(clock), cards_(new QVBoxLayout),
      pool_(std::make_unique<RowPool>(state, *this)) {
    setObjectName(u"pane-history"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(u"History"_s, u"Stored locally, searchable, yours."_s));
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(0);
    column->addLayout(cards_);
    column->addStretch();
    connect(&state_, &AppState::sessionsChanged, this, &HistoryView::refresh);
    // Must follow addLayout(cards_): until then a card added to cards_ gets no parent, and showing
    // it would open a window of its own.
    refresh();
    // Passing midnight changes no entry, so sessionsChanged would not bring the new day's titles.
    midnight_ = std::make_unique<LocalHourTurns>(clock_, std::vector<int>{0}, [this] { refresh(); });
}

HistoryView::~HistoryView() = default;

void HistoryView::refresh() {
    const QDateTime now = clock_.now();
    const std::vector<DayGrouping::DayGroup> groups =
        DayGrouping::groupByDay(state_.sessions().entries(), now);

    // What the cards are to show; when only the entries' contents changed, the cards follow in place.
    QStringList plan, titles;
    // One string per card, then one per row: two days with one dictation each give four. The frame
    // ID prefix, "hist-today" for the title "TODAY", is built the same way here, in the update in
    // place and for the row list.
    for (const DayGrouping::DayGroup& group : groups) {
        const QString title = DayGrouping::labelForOffset(group.offset, now);
        titles << title;
        plan << u"card "_s + title;
        for (const DictationEntry& entry : group.entries)
            plan << RowRules::frameID(u"hist-"_s + title.toLower(), entry.id);
    }
    // An empty history makes an empty plan, equal to the initial listed_. Without built_ the first
    // call would return here and the empty card would not be made.
    if (built_ && plan == listed_) {
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (const DictationEntry& entry : groups[g].entries)
                pool_->row(entry, RowRules::frameID(u"hist-"_s + titles[int(g)].toLower(), entry.id),
                           AIButtonVariant::wide);
        return;
    }
    built_ = true;
    listed_ = plan;
    titles_ = titles;

    // The rows leave their cards before the cards go, since deleting a widget deletes the children
    // still in it.
    pool_->detachAll();
    // takeAt() hands over the layout item, and deleting that does not delete its widget. The
    // widget is hidden at once because deleteLater() waits for the event loop.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointers lead into the cards just given up for deletion.
    lists_.clear();
    emptyCard_ = nullptr;
    if (groups.empty()) {
        auto* text = new KitLabel(
            u"Nothing here yet. Your dictations land here the moment you finish your first one."_s,
            Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2), Theme::muted, true);
        text->setContentsMargins(0, qRound(Theme::s24), 0, qRound(Theme::s24));
        emptyCard_ = titledCard(u"Your dictations"_s, text);
        cards_->addWidget(emptyCard_);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto* list = new DictationRowList(*pool_, groups[g].entries, u"hist-"_s + titles[int(g)].toLower(),
                                          AIButtonVariant::wide);
        lists_.push_back(list);
        cards_->addWidget(titledCard(titles[int(g)], list));
    }
    // Shown now, not at the layout's deferred show: a layout pass before it would leave them out.
    for (int i = 0; i < cards_->count(); ++i)
        cards_->itemAt(i)->widget()->show();
    // Last, once the new lists have been given the pool to take their rows from.
    pool_->dropUnused();
}

QStringList HistoryView::dayTitles() const {
    return titles_;
}

std::vector<DictationRowList*> HistoryView::dayLists() const {
    return lists_;
}

} // namespace quorvel
