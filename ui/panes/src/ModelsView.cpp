/*
 * Builds the Models pane as two cards side by side and keeps them in step with the application
 * state. The constructor creates the tier model, then the cards, which fill in the control
 * pointers, and only then connects the signals and runs the first refreshes, because those
 * refreshes use the pointers unchecked. A click on a tier row goes out through the lambdas in its
 * control's actions, to the tier model or the state's actions. What the rows show comes back
 * separately: a change signal leads to a refresh function, which reads the current facts and
 * applies them to the widgets.
 */
#include "ModelsView.h"

#include "ModelRowParts.h"
#include "SpeechModelWatch.h"
#include "TierPaneModel.h"
#include "TrailingControl.h"
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// The tier rows fade with this curve when polish is switched.
constexpr Motion dimMotion = Motion::curve(0.34, 1.56, 0.64, 1, 0.15);
// The wash over the rows is the complement of this: 1 - 0.45 gives an alpha of 0.55.
constexpr qreal dimmedOpacity = 0.45;

QMarginsF cardPadding() {
    return {cardPadH, cardPadV, cardPadH, cardPadV};
}

// An empty id gives an empty initial, since left(1) accepts a string shorter than one character.
QString initialOf(const QString& id) {
    return id.left(1).toUpper();
}

// Model rows laid out as wide as the card's content and their overhang into its padding.
class ReachingIntoPadding final : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    // Only the right edge moves: the rows start where the card's content starts and end `overhang`
    // further right than the layout allotted.
    void setGeometry(const QRect& rect) override {
        QWidgetItem::setGeometry(rect.adjusted(0, 0, ModelRow::overhang, 0));
    }
    // Must widen by the same amount as setGeometry. Measured at the narrower width, the text could
    // wrap onto more lines than it takes once placed, and the card would reserve too much height.
    int heightForWidth(int width) const override {
        return QWidgetItem::heightForWidth(width + ModelRow::overhang);
    }
};

// addItem, unlike addWidget, does not give the widget a parent, so that is done here first. The
// card then owns `rows`, while its layout owns the item wrapped around it.
void addRows(ToyCard& card, QWidget* rows) {
    rows->setParent(&card);
    card.body()->addItem(new ReachingIntoPadding(rows));
}

} // namespace

// Lies over the tier rows and washes them with the card's colour: on the card's plain face this is the
// rows drawn at a lower opacity, without a second graphics effect over the buttons' own.
class ModelsView::Dimmer : public QWidget {
public:
    // Mouse events pass through to the rows beneath. The parent's resizes are watched because this
    // widget is in no layout and would otherwise keep its initial geometry. `opacity_` is declared
    // before `animator_`, so it exists by the time the animator receives the lambdas that read it.
    explicit Dimmer(QWidget* parent)
        : QWidget(parent), animator_(new Animator(
                               this, [this] { return opacity_.isRunning(); }, [this] { update(); })) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        parent->installEventFilter(this);
    }
    // The new target is set before the kick, so the animator's running check already sees the
    // motion. The explicit update repaints even when `animate` is false and no motion runs.
    void setOpacity(qreal opacity, bool animate) {
        opacity_.moveTo(opacity, dimMotion, animate);
        animator_->kick();
        update();
    }
    // dimMotion overshoots (its second control value is 1.56), so on the way from 0.45 to 1 the
    // raw value can pass 1. Unclamped, 1 - opacity would then be a negative alpha in paintEvent.
    qreal opacity() const { return std::clamp(opacity_.value(), 0.0, 1.0); }

protected:
    // Covers the whole list again after each resize and stays above the rows. Returning false lets
    // the parent handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    // At opacity 0.45 each pixel becomes 0.45 of the row plus 0.55 of the card's colour, which
    // equals the row drawn at 0.45 on that colour. At opacity 1 the wash is fully transparent.
    void paintEvent(QPaintEvent*) override {
        QColor wash = Theme::card;
        wash.setAlphaF(float(1 - opacity()));
        QPainter(this).fillRect(rect(), wash);
    }

private:
    Animated<double> opacity_{1};
    Animator* animator_;
};

// `services.updates` and `services.tierDownloads` are dereferenced here without a check, so both
// must be non-null.
ModelsView::ModelsView(const PaneServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      tiers_(new TierPaneModel(services.state, *services.updates, *services.tierDownloads, this)) {
    setObjectName(u"pane-models"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(
        u"Models"_s,
        u"Speech becomes text, then a small on-device model tidies it: removes the \"ehm\"s, false "
        u"starts, fixes grammar. Nothing leaves this computer."_s));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(int(Theme::s16));
    // Equal stretch splits the width evenly, and the top alignment lets each card keep its own
    // height instead of growing to match its neighbour.
    cards->addWidget(speechCard(), 1, Qt::AlignTop);
    cards->addWidget(polishCard(), 1, Qt::AlignTop);
    column->addLayout(cards);
    column->addStretch(1); // room the page gives beyond the pane's own height stays below it

    // A later settings change fades the rows, whereas the direct refreshPolish(false) below puts a
    // newly built pane into its state without motion.
    connect(tiers_, &TierPaneModel::changed, this, &ModelsView::refreshTiers);
    connect(&services_.state, &AppState::settingsChanged, this, [this] { refreshPolish(true); });
    refreshTiers();
    refreshPolish(false);
}

// The header has no parent until the caller adds it to a card's layout. The stretch after the
// parts keeps them together at the left and pushes `trailing`, which may be null, to the far end.
QWidget* ModelsView::cardHeader(const std::vector<QWidget*>& parts, QWidget* trailing) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, int(cardTitleGap));
    row->setSpacing(int(sitemGap));
    for (QWidget* part : parts)
        row->addWidget(part, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (trailing) {
        row->addSpacing(int(Theme::s8));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* ModelsView::speechCard() {
    auto* card = new ToyCard(cardPadding(), 0);
    card->setObjectName(u"speech-card"_s);
    card->body()->addWidget(cardHeader({new CardTitle(u"Speech model"_s)}, nullptr));
    auto* note = new CardNote(u"Turns your speech into raw text. The polish model refines it next."_s);
    note->setContentsMargins(0, 0, 0, int(Theme::s4));
    card->body()->addWidget(note);

    ParakeetTranscriber* transcriber = services_.speechModel;
    ModelDownloadManager* download = services_.speechDownload;
    // The download manager is preferred. Without one, the button warms up the transcriber and
    // ignores the callback's result, since the row learns of progress through SpeechModelWatch.
    // With neither, the download action stays empty.
    TrailingControl::Actions actions;
    if (download)
        actions.download = [download] { download->startDownload(); };
    else if (transcriber)
        actions.download = [transcriber] { transcriber->warmUp([](auto) {}); };
    speechControl_ = new TrailingControl(u"Parakeet v3"_s, std::move(actions));
    addRows(*card, new ModelRow(u"T"_s, u"Parakeet v3"_s,
                                u"Transcription\nDisk size "_s + ByteCountText::withUnit(u"640"_s, u"MB"),
                                true, speechControl_));
    if (transcriber) {
        speech_ = new SpeechModelWatch(*transcriber, this);
        connect(speech_, &SpeechModelWatch::changed, this, &ModelsView::refreshSpeech);
    }
    // Has to follow the creation of both the control and the watch: refreshSpeech uses the first
    // unchecked and picks its source by whether the second exists.
    refreshSpeech();
    return card;
}

QWidget* ModelsView::polishCard() {
    auto* card = new ToyCard(cardPadding(), 0);
    card->setObjectName(u"polish-card"_s);
    polishSwitch_ = new QVToggle(services_.state.polishEnabled());
    polishSwitch_->setAccessibleName(u"Polish"_s);
    connect(polishSwitch_, &QVToggle::onChange, this, &ModelsView::polishSwitched);
    card->body()->addWidget(
        cardHeader({new CardTitle(u"Polish model"_s), new QuietSticker(u"FINE-TUNED"_s)}, polishSwitch_));
    polishNote_ = new CardNote(polishNote(services_.state.polishEnabled()));
    polishNote_->setContentsMargins(0, 0, 0, int(Theme::s4));
    card->body()->addWidget(polishNote_);

    tierList_ = new QWidget;
    auto* list = new QVBoxLayout(tierList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // Rows are created once, from the tiers present now; refreshTiers updates these rows but adds
    // none.
    const auto& tiers = services_.state.polishTiers();
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        // Copied so that the lambdas below, which run long after this loop, hold their own id.
        const QString id = tiers[i].id;
        TrailingControl::Actions actions;
        actions.download = actions.update = [this, id] { tiers_->startDownload(id); };
        actions.makeActive = [this, id] { services_.state.actions().makePolishModelActive(id); };
        auto* control = new TrailingControl(tiers[i].name, std::move(actions));
        // The meta starts empty and is filled by the constructor's refreshTiers. With three tiers,
        // only i = 2 satisfies i + 1 == 3, so the third row alone is marked last.
        auto* row = new ModelRow(initialOf(id), tiers[i].name, QString(), i + 1 == tiers.size(), control);
        list->addWidget(row);
        rows_.push_back({id, row, control});
    }
    addRows(*card, tierList_);
    // Created after the rows, because a later sibling is stacked on top. It has to stay out of
    // `list`, which would give it a place below the rows instead of over them.
    dimmer_ = new Dimmer(tierList_);
    return card;
}

// Null when no tier has this id. refreshTiers looks the tier up anew each time, so no pointer into
// the state's list is kept between refreshes.
const PolishTier* ModelsView::tier(const QString& id) const {
    for (const PolishTier& t : services_.state.polishTiers())
        if (t.id == id) return &t;
    return nullptr;
}

// A row whose tier is no longer in the state is skipped and keeps what it last showed.
void ModelsView::refreshTiers() {
    const AppState& state = services_.state;
    for (const TierRow& r : rows_) {
        const PolishTier* t = tier(r.id);
        if (!t) continue;
        const TierFacts facts = tiers_->facts(r.id);
        r.row->setMeta(TierRowRules::modelsMeta(t->blurb, t->diskGB, facts));
        r.control->apply(TierRowRules::models(facts, r.id, t->active, state.activatingTierID()));
    }
}

void ModelsView::refreshSpeech() {
    // Without the recogniser to ask, the row says what the application uses.
    speechControl_->apply(speech_ ? TierRowRules::speech(speech_->facts())
                                  : TrailingSpec::installed(false, TrailingSpec::Tag::active));
}

QString ModelsView::polishNote(bool polishEnabled) {
    return polishEnabled ? u"Every tier is our own fine-tune, trained on spoken-style text. Pick by feel."_s
                         : u"Polish is off, dictations come through word-for-word."_s;
}

// Runs on every settingsChanged, whichever setting changed. Disabling the list is what blocks the
// row buttons while polish is off, because the wash over them lets clicks through.
void ModelsView::refreshPolish(bool animate) {
    const bool on = services_.state.polishEnabled();
    polishSwitch_->setOn(on);
    polishNote_->setText(polishNote(on));
    tierList_->setEnabled(on);
    dimmer_->setOpacity(on ? 1 : dimmedOpacity, animate);
}

// During a fade this is the clamped intermediate value, not the target.
qreal ModelsView::tierOpacity() const {
    return dimmer_->opacity();
}

TrailingControl* ModelsView::tierControl(const QString& tierID) const {
    for (const TierRow& r : rows_)
        if (r.id == tierID) return r.control;
    return nullptr;
}

// Handles the user's flip of the switch. Turning on updates the state, persists it and then tells
// the actions; the confirmation's callback repeats that order for turning off.
void ModelsView::polishSwitched(bool on) {
    AppState& state = services_.state;
    if (on) {
        state.setPolishEnabled(true);
        state.persist();
        state.actions().setPolishEnabled(true);
        return;
    }
    // Off only once confirmed: until then the switch stays on.
    polishSwitch_->setOn(true);
    // The callback captures the state rather than this view, so it does not depend on the pane
    // still existing when the user answers. Cancelling needs no undo here, as the switch is
    // already back on and the state was not touched.
    state.setConfirm(ConfirmRequest{QUuid::createUuid(), u"Turn off polish?"_s,
                                    u"Polish off means raw transcription only: exactly what you said, "
                                    u"fillers and all. Most people keep it "
                                    u"on."_s,
                                    u"Turn off"_s, ToyButtonKind::primary, [state = &state] {
                                        state->setPolishEnabled(false);
                                        state->persist();
                                        state->actions().setPolishEnabled(false);
                                    }});
}

} // namespace quorvel
