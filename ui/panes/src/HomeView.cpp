/*
 * Stacks a header, a band of figures and a card of recent dictations. A change of sessions or a
 * turn of the hour goes to refresh(), which replaces the header and band and then calls
 * refreshList(); a new range or setting goes to refreshList() directly. That method describes the
 * wanted list as strings and compares them with those of the last build: if equal, the pooled rows
 * are updated in place, otherwise the list is emptied and filled again.
 */
#include "HomeView.h"

#include "DictationRow.h"
#include "HomeRules.h"
#include "LocalHourTurns.h"
#include "RowPool.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DayGrouping.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {

HomeView::HomeView(AppState& state, Clock& clock, QWidget* parent)
    : QWidget(parent), state_(state), clock_(clock), range_(new SegControl(HomeRules::rangeItems(), 0)),
      column_(new QVBoxLayout(this)), list_(new QVBoxLayout), pool_(std::make_unique<RowPool>(state, *this)) {
    setObjectName(u"pane-home"_s);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* card = new ToyCard;
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, qRound(Theme::Metrics::cardTitleGap));
    titleRow->setSpacing(qRound(Theme::s8));
    titleRow->addWidget(new CardTitle(u"Your dictations"_s), 1, Qt::AlignVCenter);
    titleRow->addWidget(range_, 0, Qt::AlignVCenter);
    range_->setAccessibleName(u"Show dictations of"_s);
    card->body()->addLayout(titleRow);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(qRound(Theme::Metrics::hbubbleGap));
    card->body()->addLayout(list_);

    column_->addWidget(card);
    column_->addStretch();
    // The index is stored first, since refreshList() reads the range from rangeIndex_.
    connect(range_, &SegControl::onChange, this, [this](int index) {
        rangeIndex_ = index;
        refreshList();
    });
    connect(&state_, &AppState::sessionsChanged, this, &HomeView::refresh);
    // The text of an empty list names the push-to-talk key. A setting that does not alter the plan
    // causes no rebuild.
    connect(&state_, &AppState::settingsChanged, this, &HomeView::refreshList);
    // Needs the card to be in column_ already, as the header and band are inserted above it.
    refresh();
    turns_ = std::make_unique<LocalHourTurns>(clock_, HomeRules::headerTurns, [this] { refresh(); });
}

HomeView::~HomeView() = default;

void HomeView::refresh() {
    const QDateTime now = clock_.now();
    auto* header = new PaneHeader(HomeRules::greeting(now), HomeRules::subtitle(now));
    auto* stats = new StatBand(HomeRules::statistics(state_.sessions()));
    if (header_) {
        // replaceWidget() returns the old layout item, now the caller's to delete; the old widget
        // itself survives and is dealt with below.
        delete column_->replaceWidget(header_, header);
        delete column_->replaceWidget(stats_, stats);
        for (QWidget* old : {static_cast<QWidget*>(header_), static_cast<QWidget*>(stats_)}) {
            old->hide();
            old->deleteLater();
        }
    } else {
        // The card stands at 0 by now, so the two inserts push it down: header, band, card,
        // stretch.
        column_->insertWidget(0, header);
        column_->insertWidget(1, stats);
    }
    // Shown now, not when the layout's deferred show comes round: a layout pass before that would
    // leave them out and squeeze the pane.
    header->show();
    stats->show();
    header_ = header;
    stats_ = stats;
    refreshList();
}

void HomeView::refreshList() {
    const QDateTime now = clock_.now();
    const std::vector<DictationEntry> shown =
        state_.sessions().entriesFiltered(HomeRules::maxDays(rangeIndex_));
    // Runs parallel to `shown`: opensDay[i] tells whether shown[i] is the first of its day.
    const std::vector<bool> opensDay = DayGrouping::firstOfDay(shown, now);

    // What the list is to show; when only the entries' contents changed, the cards follow in place.
    QStringList plan;
    // In the 7-day range, two dictations today and one yesterday give five strings: a heading, two
    // rows, a heading, one row. Two ranges that list the same items give equal plans, so switching
    // between them rebuilds nothing.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (rangeIndex_ != 0 && opensDay[i])
            plan << u"day "_s + DayGrouping::labelForOffset(shown[i].dayOffset(now), now);
        plan << RowRules::frameID(u"home"_s, shown[i].id);
    }
    // Having the text in the plan makes a changed key name rebuild the list though no entry
    // changed. It also keeps the plan from being empty, so the first call cannot match the initial
    // listed_ and needs no flag for that.
    if (shown.empty())
        plan << HomeRules::emptyListText(rangeIndex_, state_.sessions().entries().empty(),
                                         HomeRules::pushToTalkName(state_.pushToTalkKey()));
    if (plan == listed_) {
        for (const DictationEntry& entry : shown)
            pool_->row(entry, RowRules::frameID(u"home"_s, entry.id), AIButtonVariant::wide);
        return;
    }
    listed_ = plan;

    // Takes the cards out before the list is cleared, so that the pool can supply them again
    // below.
    pool_->detachAll();
    while (QLayoutItem* item = list_->takeAt(0)) {
        // The cards left with detachAll(); what remains is the list's own.
        if (QWidget* widget = item->widget(); widget && !qobject_cast<DictationRow*>(widget)) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (shown.empty()) {
        // With nothing to show, the plan holds this one text and nothing else.
        auto* text =
            new KitLabel(plan.front(), Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2),
                         Theme::muted, true);
        text->setContentsMargins(0, qRound(Theme::s24), 0, qRound(Theme::s24));
        list_->addWidget(text);
    }
    // The same conditions and order as in the plan above; the two loops must change together, or
    // listed_ would no longer describe the list.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (rangeIndex_ != 0 && opensDay[i])
            list_->addWidget(
                new GroupHeader(DayGrouping::labelForOffset(shown[i].dayOffset(now), now), std::nullopt));
        list_->addWidget(
            pool_->row(shown[i], RowRules::frameID(u"home"_s, shown[i].id), AIButtonVariant::wide));
    }
    for (QWidget* item : listItems())
        item->show();
    // After the loop has asked for each row it needs; dropped earlier, rows that could be used
    // again would be lost.
    pool_->dropUnused();
}

QList<QWidget*> HomeView::listItems() const {
    QList<QWidget*> items;
    for (int i = 0; i < list_->count(); ++i)
        if (QWidget* widget = list_->itemAt(i)->widget()) items << widget;
    return items;
}

// Headings and the empty text fail the cast, so an index here is not an index into listItems().
std::vector<DictationRow*> HomeView::rows() const {
    std::vector<DictationRow*> out;
    for (QWidget* widget : listItems())
        if (auto* row = qobject_cast<DictationRow*>(widget)) out.push_back(row);
    return out;
}

} // namespace quorvel
