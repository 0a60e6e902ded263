/*
 * Fills the pane with one card for the application and one for the polish tiers, and keeps both in
 * step with the tier model. The constructor builds the cards once and keeps a layout inside each
 * as a slot for rows; the two refresh methods fill the slots then and again whenever the model
 * signals a change. Each refresh compares the new texts with those last shown and rebuilds rows
 * only when they differ. Pressing a tier's control starts a download through the model.
 */
#include "UpdatesView.h"

#include "LayoutItems.h"
#include "TierPaneModel.h"
#include "TrailingControl.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Theme.h"

#include <QCoreApplication>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// `slot` is an output: it receives the layout under the heading, so the caller can replace the
// rows while the card and its title stay.
ToyCard* card(const QString& title, QVBoxLayout*& slot) {
    auto* card = new ToyCard(QMarginsF(cardPadH, cardPadV, cardPadH, cardPadV), Theme::s16);
    auto* heading = new CardTitle(title);
    heading->setContentsMargins(0, 0, 0, int(cardTitleGap));
    card->body()->addWidget(heading);
    slot = new QVBoxLayout;
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    card->body()->addLayout(slot);
    return card;
}

} // namespace

UpdatesView::UpdatesView(const PaneServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      tiers_(new TierPaneModel(services.state, *services.updates, *services.tierDownloads, this)) {
    setObjectName(u"pane-updates"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(
        u"Updates"_s,
        u"The app and its models, kept current. Updates download here; nothing installs without you."_s));
    column->addWidget(card(u"App"_s, appSlot_));
    column->addWidget(card(u"Models"_s, tierSlot_));
    column->addStretch(1); // room the page gives beyond the pane's own height stays below it
    connect(tiers_, &TierPaneModel::changed, this, [this] {
        refreshApp();
        refreshTiers();
    });
    // The slots exist only after both card calls above, so the first fill has to come here.
    refreshApp();
    refreshTiers();
}

QString UpdatesView::appLabel(const QString& version) {
    return u"quorvel "_s + (version.isEmpty() ? u"—"_s : version);
}

QString UpdatesView::appSub(bool updateAvailable, const QString& explanation) {
    // An available update takes precedence, and the explanation is then not shown.
    if (updateAvailable) return u"Update available — install from the prompt"_s;
    // Only what is known: the updater says where updates come from; no search is claimed.
    return explanation;
}

void UpdatesView::refreshApp() {
    UpdateController& updates = *services_.updates;
    const QString sub = appSub(updates.appUpdateAvailable(), updates.updater().explanation());
    // The count matters on the first call: appShown_ starts empty, so an empty explanation would
    // match it and the row would never be built.
    if (appSlot_->count() > 0 && sub == appShown_) return;
    appShown_ = sub;
    discardItems(*appSlot_);
    // Nothing to press: the package manager looks for new versions, not the application.
    appSlot_->addWidget(new SettingsRow(appLabel(QCoreApplication::applicationVersion()),
                                        sub.isEmpty() ? std::nullopt : std::optional(sub), true, nullptr));
    showItems(*appSlot_);
}

void UpdatesView::refreshTiers() {
    const auto& tiers = services_.state.polishTiers();
    std::vector<QString> subs;
    for (const PolishTier& t : tiers)
        subs.push_back(TierRowRules::updatesSub(tiers_->facts(t.id)));
    // The size is compared first, which keeps the index into rows_ in range below. Order counts
    // too: the same tiers in a new order are a change.
    bool same = rows_.size() == tiers.size();
    for (std::size_t i = 0; same && i < tiers.size(); ++i)
        same = rows_[i].id == tiers[i].id && rows_[i].sub == subs[i];
    if (!same) {
        // A row's text changed: the rows are built again (a settings row's texts are fixed).
        discardItems(*tierSlot_);
        // rows_ points at the controls of the discarded rows, so it is emptied with them.
        rows_.clear();
        for (std::size_t i = 0; i < tiers.size(); ++i) {
            // The action keeps its own copy of the id, as a press can come after the state's list
            // has changed.
            const QString id = tiers[i].id;
            TrailingControl::Actions actions;
            actions.download = actions.update = [this, id] { tiers_->startDownload(id); };
            auto* control = new TrailingControl(tiers[i].name, std::move(actions));
            // The third argument is true for the final tier alone: with three tiers, i = 2 gives 3
            // == 3.
            tierSlot_->addWidget(new SettingsRow(tiers[i].name, subs[i], i + 1 == tiers.size(), control));
            rows_.push_back({id, subs[i], control});
        }
        showItems(*tierSlot_);
    }
    // This runs even when no row was rebuilt, because a control's state can change while the row's
    // text stays the same.
    for (const TierRow& r : rows_)
        r.control->apply(TierRowRules::updates(tiers_->facts(r.id)));
}

// The result is null for an unknown tier, and a pointer is good only until the next rebuild of the
// rows.
TrailingControl* UpdatesView::tierControl(const QString& tierID) const {
    for (const TierRow& r : rows_)
        if (r.id == tierID) return r.control;
    return nullptr;
}

} // namespace quorvel
