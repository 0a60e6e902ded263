/*
 * Holds the form's fields and moves the phase from sending to sent or failed as the sender
 * answers. Each setter that alters something emits changed(), which listeners use to read the
 * state anew. After a success a timer on the given clock delays onSent.
 */
#include "FeedbackModel.h"

#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/models/BackendClient.h"

using namespace Qt::StringLiterals;

namespace quorvel {

FeedbackModel::FeedbackModel(Sender sender, Clock& clock, QObject* parent)
    : QObject(parent), sender_(sender ? std::move(sender) : Sender(&BackendClient::sendFeedback)),
      clock_(clock) {}

FeedbackModel::~FeedbackModel() = default;

void FeedbackModel::setKindIndex(int index) {
    if (kindIndex_ == index) return;
    kindIndex_ = index;
    emit changed();
}

void FeedbackModel::setMessage(const QString& message) {
    const QString kept = UserCharacters::first(message, maxMessageLength);
    if (message_ == kept) return;
    message_ = kept;
    emit changed();
}

void FeedbackModel::setEmail(const QString& email) {
    if (email_ == email) return;
    email_ = email;
    emit changed();
}

void FeedbackModel::setPhase(Phase phase) {
    phase_ = phase;
    emit changed();
}

bool FeedbackModel::canSend() const {
    return phase_ != Phase::sending && phase_ != Phase::sent && !message_.trimmed().isEmpty();
}

void FeedbackModel::send() {
    if (!canSend()) return;
    // Index 1 gives "bug"; every other index gives "feedback".
    const QString kind = kindIndex_ == 1 ? u"bug"_s : u"feedback"_s;
    const QString email = email_.trimmed();
    // The phase changes before the sender is called, so canSend() already refuses a second send
    // while this one is under way.
    setPhase(Phase::sending);
    // An address of blanks only trims to empty and is passed as none.
    sender_(this, kind, message_.trimmed(), email.isEmpty() ? std::nullopt : std::optional(email),
            [this](bool ok) {
                if (!ok) return setPhase(Phase::failed);
                setPhase(Phase::sent);
                sentTimer_ = clock_.startTimer(sentPause, [this] {
                    if (onSent) onSent();
                });
            });
}

} // namespace quorvel
