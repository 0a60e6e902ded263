// The first-start flow's state and rules, the only thing its step views talk to: the step shown and
// when the user may go on or back, the speech model's download, the choice and download of polish
// tiers, the hold-to-talk try-out and the pill choice. Outside work goes through the engine record
// handed in; automatic advances wait on the clock handed in, which tests move by hand.
//
// What a step does when it comes on screen or leaves runs here, as the step changes (permission
// polling, the speech download's start, the manifest fetch, the pill's preview, ending a take), so the
// flow's rules hold whatever shows it. Main thread only; every callback of the engine holds the model
// weakly.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/onboarding/OnboardingEngine.h"
#include "quorvel/core/onboarding/OnboardingPermissions.h"
#include "quorvel/core/onboarding/OnboardingStep.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quorvel {

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    enum class TryPhase { idle, recording, transcribing, polishing, done };
    using TierProgress = OnboardingEngine::TierProgress;

    static constexpr std::chrono::milliseconds permissionsAdvance{800};
    static constexpr std::chrono::milliseconds speechAdvance{800};
    static constexpr std::chrono::milliseconds polishAdvance{1000};

    // The tiers offered, in the order they are handed to the engine.
    static const QStringList& pickableTiers();

    OnboardingModel(OnboardingEngine engine, std::unique_ptr<OnboardingPermissions> permissions,
                    Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~OnboardingModel() override;

    OnboardingStep step() const { return step_; }
    bool speechModelReady() const { return speechModelReady_; }
    double speechFraction() const { return speechFraction_; }
    const QString& speechCaption() const { return speechCaption_; }
    const std::optional<QString>& speechFailure() const { return speechFailure_; }
    const std::set<QString>& selectedTiers() const { return selectedTiers_; }
    const std::map<QString, TierProgress>& tierProgress() const { return tierProgress_; }
    bool tiersDownloading() const { return tiersDownloading_; }
    const std::optional<RemoteManifest>& remoteManifest() const { return remoteManifest_; }
    TryPhase tryPhase() const { return tryPhase_; }
    const QString& rawText() const { return rawText_; }
    const QString& cleanText() const { return cleanText_; }
    const std::optional<QString>& tryFailure() const { return tryFailure_; }
    bool didTrySample() const { return didTrySample_; }
    bool pillShown() const { return pillShown_; }
    const OnboardingEngine& engine() const { return engine_; }
    OnboardingPermissions& permissions() { return *permissions_; }
    // The step an automatic advance waits on.
    std::optional<OnboardingStep> pendingAutoAdvance() const { return pendingAutoAdvance_; }

    bool canContinue() const;
    bool canGoBack() const;
    bool allSelectedTiersReady() const;
    bool anyTierFailed() const;

    void advance();
    void goBack();
    // Advances after `delay` if the step is then still `from` and no other advance was asked for;
    // a second request for the same step keeps the first deadline.
    void autoAdvance(std::chrono::milliseconds delay, OnboardingStep from);

    void startSpeechDownloadIfNeeded();
    void toggleTier(const QString& tier);
    void loadManifestIfNeeded();
    void downloadSelectedTiers();

    void beginTryRecording();
    void endTryRecording();

    // A pill card was clicked: the choice, previewed at once, written only by confirmPillChoice().
    void choosePill(bool shown);
    // The pill step's Continue: the choice into the settings, then the done step.
    void confirmPillChoice();

    // A download size in mebibytes as the flow shows it: whole "MB" below 1,024, else "GB" with one
    // decimal.
    static QString sizeText(double mebibytes);
    // The caption under the speech model's bar for a progress report.
    static QString speechCaption(const OnboardingEngine::DownloadProgress& progress);
    // The bar's fill for a progress report: received over total, clamped (0 while the total is not
    // known), or the report's own fraction.
    static double speechFraction(const OnboardingEngine::DownloadProgress& progress);

signals:
    // Any published value changed (the step included).
    void changed();
    void stepChanged(quorvel::OnboardingStep step);

private:
    void setStep(OnboardingStep step);
    void stepAppeared(OnboardingStep step);
    void stepLeft(OnboardingStep step);
    void permissionsChanged();
    void tierStateChanged();
    void publish() { emit changed(); }

    OnboardingEngine engine_;
    std::unique_ptr<OnboardingPermissions> permissions_;
    Clock& clock_;

    OnboardingStep step_ = OnboardingStep::welcome;
    bool speechModelReady_ = false;
    double speechFraction_ = 0;
    QString speechCaption_;
    std::optional<QString> speechFailure_;
    std::set<QString> selectedTiers_;
    std::map<QString, TierProgress> tierProgress_;
    bool tiersDownloading_ = false;
    std::optional<RemoteManifest> remoteManifest_;
    TryPhase tryPhase_ = TryPhase::idle;
    QString rawText_;
    QString cleanText_;
    std::optional<QString> tryFailure_;
    bool didTrySample_ = false;
    bool pillShown_ = true;

    bool speechStarted_ = false;
    bool didApplyModelSetup_ = false;
    std::optional<OnboardingStep> pendingAutoAdvance_;
    std::unique_ptr<TimerHandle> autoAdvanceTimer_;
};

} // namespace quorvel
