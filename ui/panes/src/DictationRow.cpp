/*
 * Shows one dictation entry as a card and keeps its text in step with that entry. applyEntry()
 * leads from entry to screen: RowRules picks the body, the state word and the AI control, and
 * showDiff() supplies the word diff when that is the body wanted. Short texts are compared on the
 * spot; longer ones go to the thread pool and come back through diffArrived(), matched by the pair
 * of texts that pendingOf_ remembers. Clicks leave the card's entry as it is: they call actions on
 * the state, and a changed entry comes in through setEntry().
 */
#include "DictationRow.h"

#include "MetaLine.h"
#include "PaneMotion.h"
#include "RowText.h"
#include "quorvel/core/base/FutureWatch.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/engine/WordDiff.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The card's buttons sink at once when pressed; only their hover look eases.
IconButton* rowButton(IconButton* button) {
    button->setPressAnimated(false);
    return button;
}

IconButton* textButton(const QString& glyph, const QString& name) {
    auto* button = rowButton(new IconButton(glyph, Theme::Metrics::iconBtn));
    button->setFont(Fonts::font(FontFamily::interface, 13, FontWeight::bold, 0.2));
    button->setAccessibleName(name);
    return button;
}

// The styled diff of two texts (UTF-8), or nothing past the size bound. Runs on any thread.
std::optional<StyledText> styledDiff(const std::string& raw, const std::string& polished) {
    const auto segments = wordDiff(raw, polished);
    return segments ? std::optional(diffText(*segments)) : std::nullopt;
}

// The same with the body's line breaks at `width`, for the comparison in the background: the card
// then only shapes the lines it shows.
DiffResult laidOutDiff(const std::string& raw, const std::string& polished, const QFont& font, qreal width) {
    DiffResult result;
    if (auto styled = styledDiff(raw, polished)) {
        // The breaks belong to the text as the body shows it, so the conversion comes first, and
        // the text is moved into the result only after the lines are taken.
        styled = RowText::shownText(std::move(*styled));
        result.lines = RowText::breakLines(styled->text, font, width);
        result.text = std::move(styled);
    }
    return result;
}

} // namespace

DictationRow::DictationRow(AppState& state, DictationEntry entry, const QString& frameID,
                           AIButtonVariant variant, QWidget* parent)
    : QWidget(parent), state_(state), entry_(std::move(entry)), variant_(variant), body_(new RowText),
      meta_(new MetaLine), copy_(rowButton(new IconButton(QVIcon::copy, 13, Theme::Metrics::iconBtn))),
      more_(textButton(u"⋯"_s, u"More actions"_s)), buttons_(new QHBoxLayout(this)) {
    using namespace Theme::Metrics;
    setObjectName(frameID);
    setAttribute(Qt::WA_TranslucentBackground);
    buttons_->setContentsMargins(qRound(hbubblePadH), qRound(hbubblePadV), qRound(hbubblePadH),
                                 qRound(hbubblePadV));
    buttons_->setSpacing(qRound(hrowGap));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(hrowMetaGap));
    column->addWidget(body_);
    column->addWidget(meta_);
    buttons_->addLayout(column, 1);
    buttons_->addWidget(copy_, 0, Qt::AlignTop);
    buttons_->addWidget(more_, 0, Qt::AlignTop);
    copy_->setAccessibleName(u"Copy text"_s);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(copy_, &QAbstractButton::clicked, this,
            [this] { state_.actions().copyText(RowRules::copyText(entry_, variant_)); });
    connect(more_, &QAbstractButton::clicked, this, &DictationRow::openMenu);
    // Last, since it fills the body and the meta line and puts the AI control into the finished
    // button row.
    applyEntry();
}

void DictationRow::setEntry(DictationEntry entry) {
    // An equal entry leaves the shown text, the kept diff and a running comparison alone.
    if (entry == entry_) return;
    entry_ = std::move(entry);
    applyEntry();
}

bool DictationRow::showDiff() {
    Texts texts{entry_.raw, entry_.polished};
    // An unset diffOf_ equals no pair of texts, so the first diff wanted is always compared. With
    // a raw text of 1900 units and a polished one of 2000 the sum is 3900 and the comparison runs
    // here; with 2100 and 2000 it is 4100 and goes to the thread pool.
    if (diffOf_ != texts && texts.first.size() + texts.second.size() <= inlineDiffUnits) {
        ++diffRuns_;
        pendingOf_.reset(); // a longer text's comparison still running is no longer wanted
        diff_ = styledDiff(texts.first.toStdString(), texts.second.toStdString());
        diffLines_.reset();
        diffOf_ = std::move(texts);
    } else if (diffOf_ != texts) {
        // Flipping the card back and forth while the job runs starts no second one for the same
        // texts.
        if (pendingOf_ != texts) {
            ++diffRuns_;
            // The job holds copies of the texts and its promise only: the card may go before it ends,
            // and the result is then dropped with it.
            auto promise = std::make_shared<QPromise<DiffResult>>();
            whenFinished(promise->future(), this, [this, texts](QFuture<DiffResult> done) {
                if (done.resultCount() > 0) diffArrived(texts, done.takeResult());
            });
            // The strings, the font and the body's width are taken here on the UI thread, because
            // the pool's thread must not touch widgets.
            QThreadPool::globalInstance()->start([promise, raw = texts.first.toStdString(),
                                                  polished = texts.second.toStdString(),
                                                  font = RowText::bodyFont(false), width = body_->width()] {
                promise->start();
                promise->addResult(laidOutDiff(raw, polished, font, width));
                promise->finish();
            });
            pendingOf_ = std::move(texts);
        }
        if (body_->text().isEmpty()) body_->setText({entry_.raw, {}}, Theme::muted, true);
        return false;
    }
    // By here diff_ belongs to the entry's texts. Unset means they were past the size bound, and
    // since diffOf_ is set all the same, that outcome isn't computed again.
    if (diff_) {
        // The breaks are handed over once. They were made for the width the body had when the job
        // began, so a later showing goes without them.
        body_->setText(*diff_, Theme::ink, false, std::exchange(diffLines_, std::nullopt));
        return true;
    }
    body_->setText({entry_.raw, {}}, Theme::muted, true); // too long to compare
    return false;
}

void DictationRow::diffArrived(const Texts& texts, DiffResult result) {
    if (pendingOf_ != texts) return; // other texts, or none, wait for a comparison now
    diff_ = std::move(result.text);
    diffLines_ = std::move(result.lines);
    // Setting diffOf_ and clearing pendingOf_ together lets showDiff() find the diff ready when
    // the entry still has these texts.
    diffOf_ = std::exchange(pendingOf_, std::nullopt);
    // The card may have flipped to another text meanwhile; the diff is then kept for a later flip
    // and the body left alone.
    if (RowRules::body(entry_, variant_) == RowRules::Body::diff) showsDiff_ = showDiff();
}

void DictationRow::applyEntry() {
    const RowRules::Body shown = RowRules::body(entry_, variant_);
    showsDiff_ = false;
    if (shown == RowRules::Body::diff) {
        showsDiff_ = showDiff();
    } else if (shown == RowRules::Body::raw) {
        body_->setText({entry_.raw, {}}, Theme::muted, true);
    } else {
        body_->setText({entry_.polished, {}}, Theme::ink, false);
    }
    const RowRules::StateWord state = RowRules::stateWord(entry_);
    meta_->set(RowRules::metaLead(entry_), state.text, state.color);
    placeAIControl();
}

void DictationRow::placeAIControl() {
    const RowRules::AIControl wanted = RowRules::aiControl(entry_, variant_);
    if (wanted != aiKind_) {
        // Deleting the button also takes it out of the layout, and on null it does nothing. The
        // control is made anew only when its kind changes.
        delete ai_;
        ai_ = nullptr;
        aiKind_ = wanted;
        if (wanted == RowRules::AIControl::flip) {
            ai_ = rowButton(new IconButton(QVIcon::undo, 11, u"AI"_s));
            ai_->setFont(Fonts::font(FontFamily::mono, 9.5, FontWeight::bold, 0.5));
            ai_->setHoverMotion(PaneMotion::aiHover);
        } else if (wanted == RowRules::AIControl::undoGlyph) {
            ai_ = textButton(u"↩"_s, u"Show the other text"_s);
        }
        if (ai_) {
            // The text column is item 0, copy is 1 and "⋯" is 2, so the control goes in at 2 and
            // moves "⋯" to 3.
            buttons_->insertWidget(buttons_->indexOf(more_), ai_, 0, Qt::AlignTop);
            // A raw-born entry has no polish to take out: its "↩" does nothing.
            connect(ai_, &QAbstractButton::clicked, this, [this] {
                if (!entry_.isRawBorn) state_.actions().toggleRawPolish(entry_.id);
            });
        }
    }
    // Done on every call, outside the block above, because the entry can switch sides while the
    // control stays of the same kind.
    if (wanted == RowRules::AIControl::flip) {
        const bool removed = entry_.showRaw;
        ai_->setIcon(removed ? QVIcon::sparkle : QVIcon::undo);
        ai_->setFaceColor(removed ? std::optional(Theme::yellow) : std::nullopt);
        ai_->setToolTip(RowRules::aiTooltip(removed));
        ai_->setAccessibleName(removed ? u"Show the clean text"_s : u"Show what the AI changed"_s);
    }
}

QRectF DictationRow::anchorFrame() const {
    return QRectF(more_->mapTo(more_->window(), QPoint(0, 0)), more_->size());
}

void DictationRow::openMenu() {
    // The items act on the entry as it is now, and reach the state, never this card: the card may be
    // gone (another pane opened) by the time one is chosen.
    AppState* state = &state_;
    const QUuid id = entry_.id;
    auto item = [](const QString& label, bool destructive, std::function<void()> action) {
        return MoreMenuItem{QUuid::createUuid(), label, destructive, std::move(action)};
    };
    std::vector<MoreMenuItem> items{
        item(RowRules::starLabel(entry_.starred), false, [state, id] { state->actions().starEntry(id); }),
        item(RowRules::retryLabel(), false, [state, id] { state->actions().retryTranscription(id); }),
        item(RowRules::extractLabel(), false, [state, id] { state->actions().extractAudio(id); }),
        item(RowRules::deleteLabel(), true,
             [state, id] {
                 // Choosing delete only asks: the entry's removal is the confirmation's own
                 // action, again holding just the state and the id.
                 state->setConfirm(ConfirmRequest{
                     QUuid::createUuid(), u"Delete this dictation?"_s,
                     u"It disappears from history. Text you already pasted stays where you pasted it."_s,
                     u"Delete"_s, ToyButtonKind::danger, [state, id] { state->actions().deleteEntry(id); }});
             }),
    };
    state_.setMoreMenu(MoreMenuRequest{QUuid::createUuid(), anchorFrame(), std::move(items)});
}

void DictationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Theme::Metrics::hbubbleRadius;
    // The fill goes first, or it would cover the border drawn inside the same rectangle.
    fillRounded(painter, rect(), radius, Theme::card);
    strokeInside(painter, rect(), radius, Theme::line, 1.5);
}

} // namespace quorvel
