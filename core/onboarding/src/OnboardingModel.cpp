/*
 * Leads the user through the onboarding steps and holds the state shown for each. Step changes
 * pass through setStep, which ends what the old step had running, announces the new one and starts
 * what that needs. The engine's replies are written into the model and published, and a finished
 * step may arm the single auto-advance timer. Replies hold a guarded pointer, so one that arrives
 * after the model is gone is dropped.
 */
#include "quorvel/core/onboarding/OnboardingModel.h"

#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Kind = OnboardingEngine::TierProgress::Phase::Kind;
using Stage = OnboardingEngine::DownloadProgress::Stage;

// Calls an operation the engine may leave out (a test's record).
template <class F, class... Args> void call(const F& operation, Args&&... args) {
    if (operation) operation(std::forward<Args>(args)...);
}

// Infinities and NaN become 0; std::clamp alone would let a NaN through. 1.7 becomes 1.
double clamped(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

// Gives both the initial selection and the order in which tiers are requested.
const QStringList& OnboardingModel::pickableTiers() {
    static const QStringList tiers{u"light"_s, u"flash"_s};
    return tiers;
}

// The permissions object is built before it gets here, so the change it emits while reading its
// first state is not heard.
OnboardingModel::OnboardingModel(OnboardingEngine engine, std::unique_ptr<OnboardingPermissions> permissions,
                                 Clock& clock, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), permissions_(std::move(permissions)), clock_(clock),
      selectedTiers_(pickableTiers().begin(), pickableTiers().end()) {
    connect(permissions_.get(), &OnboardingPermissions::changed, this, &OnboardingModel::permissionsChanged);
}

OnboardingModel::~OnboardingModel() = default;

// Tells whether the current step's condition is met. advance() does not check it, so a caller that
// must respect the condition has to ask first.
bool OnboardingModel::canContinue() const {
    switch (step_) {
    case OnboardingStep::permissions:
        return permissions_->allGranted();
    case OnboardingStep::speechModel:
        return speechModelReady_;
    case OnboardingStep::polishModels:
        return allSelectedTiersReady();
    case OnboardingStep::tryIt:
        // One polished take is enough: a later failed take does not clear this.
        return didTrySample_;
    case OnboardingStep::welcome:
    case OnboardingStep::pillChoice:
    case OnboardingStep::done:
        return true;
    }
    return true;
}

bool OnboardingModel::canGoBack() const {
    return step_ != OnboardingStep::welcome && step_ != OnboardingStep::done;
}

// The empty check is needed because all_of is true for an empty set. A tier without a progress
// entry counts as not ready.
bool OnboardingModel::allSelectedTiersReady() const {
    return !selectedTiers_.empty() &&
           std::all_of(selectedTiers_.begin(), selectedTiers_.end(), [&](const QString& t) {
               const auto it = tierProgress_.find(t);
               return it != tierProgress_.end() && it->second.phase.kind == Kind::ready;
           });
}

// Lets downloadSelectedTiers accept a retry while another tier is still in flight.
bool OnboardingModel::anyTierFailed() const {
    return std::any_of(selectedTiers_.begin(), selectedTiers_.end(), [&](const QString& t) {
        const auto it = tierProgress_.find(t);
        return it != tierProgress_.end() && it->second.phase.kind == Kind::failed;
    });
}

// ---- steps

void OnboardingModel::advance() {
    // Also keeps the dereference below valid: fromRaw returns nothing past the last case, so done
    // has to remain the last one.
    if (step_ == OnboardingStep::done) return;
    // A manual step change cancels the automatic one, which would otherwise still be waiting for
    // the step being left.
    pendingAutoAdvance_.reset();
    autoAdvanceTimer_.reset();
    setStep(*OnboardingSteps::fromRaw(OnboardingSteps::rawValue(step_) + 1));
}

void OnboardingModel::goBack() {
    if (step_ == OnboardingStep::welcome) return;
    // The preview goes with the step that shows it.
    if (step_ == OnboardingStep::pillChoice) call(engine_.previewPill, false);
    pendingAutoAdvance_.reset();
    autoAdvanceTimer_.reset();
    setStep(*OnboardingSteps::fromRaw(OnboardingSteps::rawValue(step_) - 1));
}

// Moves on after the delay if the step is still shown. A repeated request for the same step leaves
// the running timer alone, so a series of permission changes does not keep pushing the advance
// back.
void OnboardingModel::autoAdvance(std::chrono::milliseconds delay, OnboardingStep from) {
    if (pendingAutoAdvance_ == from) return;
    pendingAutoAdvance_ = from;
    // Replaces a request for another step: that one then never fires.
    autoAdvanceTimer_ = clock_.startTimer(delay, [self = QPointer(this), from] {
        OnboardingModel* model = self.data();
        // The work may finish while the user is on another step, for instance a speech download
        // after going back; the timer then fires without moving anything.
        if (!model || model->pendingAutoAdvance_ != from || model->step_ != from) return;
        model->pendingAutoAdvance_.reset();
        model->advance();
    });
}

// The new step is stored before the old one is wound up, so whatever that publishes already shows
// the new step. The new step's work starts last, after listeners have heard of the change.
void OnboardingModel::setStep(OnboardingStep step) {
    const OnboardingStep left = step_;
    step_ = step;
    stepLeft(left);
    emit stepChanged(step_);
    publish();
    stepAppeared(step_);
}

void OnboardingModel::stepLeft(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::permissions:
        permissions_->stopPolling();
        break;
    case OnboardingStep::tryIt:
        permissions_->stopPolling();
        // A take still held when the step goes ends as a release would end it.
        endTryRecording();
        break;
    default:
        break;
    }
}

// Returning to a step runs this again. A speech download that is done or under way is left alone,
// while a failed one is tried anew.
void OnboardingModel::stepAppeared(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::permissions:
    case OnboardingStep::tryIt:
        permissions_->startPolling();
        break;
    case OnboardingStep::speechModel:
        startSpeechDownloadIfNeeded();
        break;
    case OnboardingStep::polishModels:
        loadManifestIfNeeded();
        break;
    case OnboardingStep::pillChoice:
        call(engine_.previewPill, pillShown_);
        break;
    case OnboardingStep::welcome:
    case OnboardingStep::done:
        break;
    }
}

// Starting to poll refreshes the permissions and so ends up here: entering the step with
// everything already granted arms the advance without a further change.
void OnboardingModel::permissionsChanged() {
    publish();
    if (step_ == OnboardingStep::permissions && permissions_->allGranted())
        autoAdvance(permissionsAdvance, OnboardingStep::permissions);
}

// ---- speech model

QString OnboardingModel::sizeText(double mebibytes) {
    // The switch to GB comes at 1024: 600 gives "600 MB", 1536 gives "1.5 GB".
    return mebibytes < 1024 ? QString::number(std::llround(mebibytes)) + u" MB"_s
                            : QString::asprintf("%.1f GB", mebibytes / 1024);
}

QString OnboardingModel::speechCaption(const OnboardingEngine::DownloadProgress& progress) {
    if (progress.stage == Stage::preparing) return u"Preparing…"_s;
    if (progress.stage == Stage::converting) return u"Converting…"_s;
    const double r = progress.receivedBytes;
    const double t = progress.totalBytes;
    // An unknown total arrives as 0, and without a total there is no share to state.
    if (!std::isfinite(t) || !std::isfinite(r) || t <= 0) return u"Downloading…"_s;
    // All bytes are in but the stage still says downloading, so a full count is captioned as
    // checking.
    if (r >= t) return u"Verifying…"_s;
    const QString total = sizeText(t);
    const double share = std::min(r / t, 1.0);
    // Cut off, not rounded, so 99.9 percent reads 99%. The received part stays in MB whatever the
    // total: 512 of 2048 gives "512 MB of 2.0 GB · 25%".
    const long long percent = share > 0 ? static_cast<long long>(share * 100) : 0;
    return QString::number(std::llround(r)) + u" MB of "_s + total + u" · "_s + QString::number(percent) +
           u"%"_s;
}

// The engine's own fraction wins where it has one; otherwise the bytes give it, 150 of 600 being
// 0.25, and an unknown total gives 0.
double OnboardingModel::speechFraction(const OnboardingEngine::DownloadProgress& progress) {
    if (progress.fraction) return clamped(*progress.fraction);
    if (!std::isfinite(progress.totalBytes) || progress.totalBytes <= 0) return 0;
    return clamped(progress.receivedBytes / progress.totalBytes);
}

void OnboardingModel::startSpeechDownloadIfNeeded() {
    if (speechModelReady_ || speechStarted_) return;
    // Set before the engine is called, since it may answer within the call: too little disk fails
    // at once and clears the flag, and setting it afterwards would block the retry.
    speechStarted_ = true;
    speechFailure_.reset();
    speechCaption_ = u"Preparing…"_s;
    publish();
    if (!engine_.startParakeetDownload) return;
    const QPointer self(this);
    engine_.startParakeetDownload(
        [self](const OnboardingEngine::DownloadProgress& progress) {
            if (!self) return;
            self->speechFraction_ = speechFraction(progress);
            self->speechCaption_ = speechCaption(progress);
            self->publish();
        },
        [self](const OnboardingEngine::DownloadResult& result) {
            if (!self) return;
            if (!result.ok) {
                // Opens the guard at the top again, so the download can be restarted.
                self->speechStarted_ = false;
                self->speechFailure_ =
                    result.message.isEmpty() ? u"Download failed. Check your connection."_s : result.message;
                self->publish();
                return;
            }
            self->speechFraction_ = 1;
            self->speechCaption_ = u"Installed ✓"_s;
            self->speechModelReady_ = true;
            self->publish();
            self->autoAdvance(speechAdvance, OnboardingStep::speechModel);
        });
}

// ---- polish tiers

void OnboardingModel::toggleTier(const QString& tier) {
    // The selection is fixed during a download, because the end of the batch is judged from the
    // selected tiers alone.
    if (tiersDownloading_) return;
    if (selectedTiers_.contains(tier)) {
        // The last selected tier cannot be removed, so the selection does not become empty.
        if (selectedTiers_.size() == 1) return;
        selectedTiers_.erase(tier);
    } else {
        selectedTiers_.insert(tier);
    }
    publish();
    // Leaving out a tier that failed can leave only ready ones: that finishes the set-up as the last
    // download would, or Continue would go on without an active model.
    tierStateChanged();
}

void OnboardingModel::loadManifestIfNeeded() {
    // A manifest once received is kept. A failed fetch leaves it empty, so the next visit to the
    // step asks again.
    if (remoteManifest_ || !engine_.fetchManifest) return;
    engine_.fetchManifest([self = QPointer(this)](std::optional<RemoteManifest> manifest) {
        if (!self) return;
        self->remoteManifest_ = std::move(manifest);
        self->publish();
    });
}

void OnboardingModel::downloadSelectedTiers() {
    // During a running batch a second call goes through only as a retry, once a selected tier has
    // failed.
    if (tiersDownloading_ && !anyTierFailed()) return;
    tiersDownloading_ = true;
    QStringList tiers;
    for (const QString& tier : pickableTiers()) {
        if (!selectedTiers_.contains(tier)) continue;
        tiers << tier;
        const auto it = tierProgress_.find(tier);
        // A ready tier keeps its state but is still passed to the engine with the others; failed
        // or new ones start over as waiting.
        if (it == tierProgress_.end() || it->second.phase.kind != Kind::ready)
            tierProgress_[tier] = TierProgress{{Kind::waiting, {}}, 0, u"Waiting…"_s};
    }
    publish();
    if (!engine_.startTierDownloads) return;
    engine_.startTierDownloads(tiers,
                               [self = QPointer(this)](const QString& tier, const TierProgress& progress) {
                                   if (!self) return;
                                   // Stored first, because tierStateChanged judges the batch from
                                   // this map.
                                   self->tierProgress_[tier] = progress;
                                   self->tierStateChanged();
                                   self->publish();
                               });
}

void OnboardingModel::tierStateChanged() {
    const bool inFlight = std::any_of(selectedTiers_.begin(), selectedTiers_.end(), [&](const QString& t) {
        const auto it = tierProgress_.find(t);
        return it != tierProgress_.end() && it->second.phase.inFlight();
    });
    // A failed tier no longer counts as in flight, but the batch stays open while another one is:
    // with light failed and flash downloading, the flag remains set.
    if (!inFlight && tiersDownloading_) {
        tiersDownloading_ = false;
        publish();
    }
    // The flag makes the set-up run once, however many reports or toggles follow. With both tiers
    // ready flash becomes the active model, with only light ready it is light.
    if (allSelectedTiersReady() && !didApplyModelSetup_) {
        didApplyModelSetup_ = true;
        const auto flash = tierProgress_.find(u"flash"_s);
        const bool flashReady = flash != tierProgress_.end() && flash->second.phase.kind == Kind::ready;
        call(engine_.finishModelSetup, flashReady ? u"flash"_s : u"light"_s);
        autoAdvance(polishAdvance, OnboardingStep::polishModels);
    }
}

// ---- try-out

void OnboardingModel::beginTryRecording() {
    // A new take can begin only when none is being recorded, transcribed or polished.
    if (tryPhase_ != TryPhase::idle && tryPhase_ != TryPhase::done) return;
    tryFailure_.reset();
    rawText_.clear();
    cleanText_.clear();
    tryPhase_ = TryPhase::recording;
    publish();
    call(engine_.startTryRecording);
}

void OnboardingModel::endTryRecording() {
    // Releasing the button and leaving the step both come here; only the first call after a start
    // stops the recorder.
    if (tryPhase_ != TryPhase::recording) return;
    tryPhase_ = TryPhase::transcribing;
    publish();
    if (!engine_.stopTryRecording) return;
    engine_.stopTryRecording([self = QPointer(this)](const OnboardingEngine::TryOutcome& outcome) {
        if (!self) return;
        using OutcomeKind = OnboardingEngine::TryOutcome::Kind;
        switch (outcome.kind) {
        case OutcomeKind::transcribed:
            self->rawText_ = outcome.text;
            self->tryPhase_ = TryPhase::polishing;
            break;
        case OutcomeKind::polished:
            // Covers a polished outcome that arrives without a transcribed one before it.
            if (self->rawText_.isEmpty()) self->rawText_ = outcome.text;
            self->cleanText_ = outcome.text;
            self->tryPhase_ = TryPhase::done;
            self->didTrySample_ = true;
            break;
        case OutcomeKind::failed:
            self->tryFailure_ = outcome.text;
            // Back to idle, so another take can begin; the message stays until that take clears
            // it.
            self->tryPhase_ = TryPhase::idle;
            break;
        }
        self->publish();
    });
}

// ---- pill

void OnboardingModel::choosePill(bool shown) {
    // Only remembered and previewed here; confirmPillChoice has the engine apply it.
    pillShown_ = shown;
    publish();
    call(engine_.previewPill, shown);
}

void OnboardingModel::confirmPillChoice() {
    call(engine_.applyPillChoice, pillShown_);
    advance();
}

} // namespace quorvel
