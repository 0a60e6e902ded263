// The live record on the dictation road's fakes (DictationRig: a scripted microphone, recogniser and
// polish) with a speech-model fetch the test gives, the real download managers, and the settings table of
// the state with the model activation logged.
#pragma once

#include "DictationRig.h"
#include "FakeKeyEventSource.h"
#include "ScriptedInstaller.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/onboarding/LiveOnboardingEngine.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"

namespace quorvel::test {

// A fetch that finds the model in place.
class InstalledModel final : public ScriptedInstaller {
public:
    using ScriptedInstaller::ScriptedInstaller;
    bool isInstalled(const QString&) const override { return true; }
};

struct LiveRig : DictationRig {
    using Outcome = OnboardingEngine::TryOutcome;

    explicit LiveRig(std::shared_ptr<SpeechModelInstaller> installer = std::make_shared<ScriptedInstaller>())
        : transcriber(
              std::make_shared<ParakeetTranscriber>(installer, dir.path() + QStringLiteral("/speech"))),
          downloads(transcriber) {
        EngineActions actions = EngineActions::onState(*state, nullptr);
        actions.makePolishModelActive = [this](const QString& tier) {
            log << QStringLiteral("makePolishModelActive(%1)").arg(tier);
        };
        state->setActions(actions);
        engine = liveOnboardingEngine({*state, *this, *transcriber, downloads, tierDownloads,
                                       [this](bool shown) {
                                           log << (shown ? QStringLiteral("pill shown")
                                                         : QStringLiteral("pill hidden"));
                                       },
                                       [this](const QString&) { return freeBytes; }});
    }

    // Starts a take, feeds `samples` of sound and stops it; the outcomes as they arrive.
    std::vector<Outcome> take(std::size_t samples) {
        engine.startTryRecording();
        EXPECT_TRUE(capturing());
        if (samples) {
            EXPECT_TRUE(source->feed(std::vector<float>(samples, 0.1f)));
        }
        return stop();
    }
    std::vector<Outcome> stop() {
        auto outcomes = std::make_shared<std::vector<Outcome>>();
        engine.stopTryRecording([outcomes](const Outcome& o) { outcomes->push_back(o); });
        runUntil([&] { return !outcomes->empty() && (outcomes->back().kind != Outcome::Kind::transcribed); });
        return *outcomes;
    }

    // The flow's model on this record, every permission granted; made on first use.
    OnboardingModel& flow() {
        if (!model) {
            model = std::make_unique<OnboardingModel>(
                engine,
                std::make_unique<OnboardingPermissions>(
                    OnboardingPermissions::Desktop{monitor, probe, {}, QStringLiteral("X11")}),
                desktop.clock);
        }
        return *model;
    }

    std::shared_ptr<ParakeetTranscriber> transcriber;
    ModelDownloadManager downloads;
    LLMDownloadManager tierDownloads;
    QStringList log;
    std::optional<qint64> freeBytes = qint64(1) << 50;
    OnboardingEngine engine;
    FakePermissionProbe probe;
    PermissionsMonitor monitor{probe, desktop.clock};
    std::unique_ptr<OnboardingModel> model;
};

} // namespace quorvel::test
