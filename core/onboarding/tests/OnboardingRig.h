// The onboarding model on a record of operations the test answers by hand, the permissions on a fake
// desktop probe behind the real permissions monitor, and automatic advances on a manual clock.
#pragma once

#include "FakeKeyEventSource.h"
#include "ManualClock.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/onboarding/OnboardingModel.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace quorvel::test {

// A record whose operations log their calls and keep their callbacks for the test to answer.
struct ScriptedOnboardingEngine {
    QStringList calls;
    // A later startParakeetDownload overwrites this callback and speechDone, so a test can answer
    // just the newest attempt. Takes and manifest requests are kept in vectors instead, where
    // earlier ones stay answerable.
    OnboardingEngine::ProgressCallback speechProgress;
    OnboardingEngine::ResultCallback speechDone;
    // Kept in order of request, so a test can leave several open and answer them in another order,
    // or with no manifest at all.
    std::vector<OnboardingEngine::ManifestCallback> manifestRequests;
    QStringList tierRound;
    OnboardingEngine::TierCallback tierReport;
    std::vector<OnboardingEngine::OutcomeCallback> takes;

    // The lambdas capture this, so the struct must stay at its address and outlive every copy of
    // the record it returns.
    OnboardingEngine record() {
        OnboardingEngine e;
        e.startParakeetDownload = [this](OnboardingEngine::ProgressCallback progress,
                                         OnboardingEngine::ResultCallback done) {
            calls << QStringLiteral("startParakeetDownload");
            speechProgress = std::move(progress);
            speechDone = std::move(done);
        };
        e.cancelParakeetDownload = [this] { calls << QStringLiteral("cancelParakeetDownload"); };
        e.fetchManifest = [this](OnboardingEngine::ManifestCallback done) {
            calls << QStringLiteral("fetchManifest");
            manifestRequests.push_back(std::move(done));
        };
        e.startTierDownloads = [this](const QStringList& tiers, OnboardingEngine::TierCallback report) {
            // The tiers go into the log joined by commas, so both their number and their order can
            // be checked as one text, as in startTierDownloads(light,flash).
            calls << QStringLiteral("startTierDownloads(%1)").arg(tiers.join(u','));
            tierRound = tiers;
            tierReport = std::move(report);
        };
        e.finishModelSetup = [this](const QString& tier) {
            calls << QStringLiteral("finishModelSetup(%1)").arg(tier);
        };
        e.applyPillChoice = [this](bool shown) {
            calls << QStringLiteral("applyPillChoice(%1)").arg(shown ? u"true" : u"false");
        };
        e.previewPill = [this](bool shown) {
            calls << QStringLiteral("previewPill(%1)").arg(shown ? u"true" : u"false");
        };
        e.startTryRecording = [this] { calls << QStringLiteral("startTryRecording"); };
        e.stopTryRecording = [this](OnboardingEngine::OutcomeCallback outcome) {
            calls << QStringLiteral("stopTryRecording");
            takes.push_back(std::move(outcome));
        };
        return e;
    }
    // Hands over the log and leaves it empty, so the next check sees just the calls made after
    // this one.
    QStringList takeCalls() { return std::exchange(calls, {}); }
};

struct OnboardingRig {
    // With no argument nothing is missing, so arriving at the permissions step sets an automatic
    // advance going. Tests that must not have one name a missing permission.
    explicit OnboardingRig(std::set<Permission> missing = {}) {
        // Set before the monitor and the model are built, so neither can see a state in which
        // everything is granted.
        probe.missing = std::move(missing);
        monitor = std::make_unique<PermissionsMonitor>(probe, clock);
        model = std::make_unique<OnboardingModel>(
            engine.record(),
            std::make_unique<OnboardingPermissions>(OnboardingPermissions::Desktop{
                *monitor, probe, [this] { ++accessRequests; }, QStringLiteral("X11")}),
            clock);
    }
    // Walks forward with Continue until the step is `step`.
    void walkTo(OnboardingStep step) {
        // advance() passes closed gates, so no condition has to be met on the way. The target must
        // be the current step or a later one: at done advance() stays put, and the loop would not
        // end.
        while (model->step() != step)
            model->advance();
    }
    // A tier's progress as the engine reports it.
    static OnboardingEngine::TierProgress tier(OnboardingEngine::TierProgress::Phase::Kind kind,
                                               const QString& reason = {}) {
        return {{kind, reason},
                kind == OnboardingEngine::TierProgress::Phase::Kind::ready ? 1.0 : 0.5,
                QStringLiteral("caption")};
    }

    ManualClock clock;
    FakePermissionProbe probe;
    std::unique_ptr<PermissionsMonitor> monitor;
    ScriptedOnboardingEngine engine;
    int accessRequests = 0;
    // Declared last so that it is destroyed first, while the clock, probe, monitor and scripted
    // engine it was built on still exist. Tests also reset it early to see what late callbacks do.
    std::unique_ptr<OnboardingModel> model;
};

} // namespace quorvel::test
