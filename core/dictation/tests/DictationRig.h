// The dictation coordinator on the real recorder, stores and text insertion, with the parts that cannot
// run here scripted behind their interfaces: the microphone (FakeCaptureSource), the speech model, the
// polish model, the desktop (FakeDesktop, on a manual clock) and the developer hook's sender. The test
// plays the audio thread and decides when each model answers.
#pragma once

#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeCaptureSource.h"
#include "FakeDesktop.h"
#include "FakeLoginItem.h"
#include "quorvel/core/audio/AudioFeedback.h"
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/dictation/InjectedTextSource.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>

namespace quorvel::test {

// Runs `f` on the next turn of the event loop, as a service that answers asynchronously does.
inline void later(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

class ScriptedSpeech final : public SpeechTranscriber {
public:
    void warmUp(std::function<void(std::optional<QString>)> done) override {
        ++warmUps;
        later([this, done] { done(warmUpError); });
    }
    void transcribe(std::vector<float> samples, std::function<void(Outcome)> done) override {
        transcribed.push_back(samples.size());
        later([this, done, n = samples.size()] { done(answer(n)); });
    }

    SpeechModelStatus modelStatus() const override { return status; }

    int warmUps = 0;
    std::optional<QString> warmUpError;
    SpeechModelStatus status;
    std::vector<std::size_t> transcribed; // the sample count of each transcription asked for
    // The recogniser's answer for a take of n samples; "" below 1,600 as the real one.
    std::function<Outcome(std::size_t n)> answer = [](std::size_t n) {
        return Outcome{std::nullopt, n < 1600 ? QString() : QStringLiteral("ship it on friday")};
    };
};

class ScriptedPolisher final : public Polisher {
public:
    struct Call {
        QString raw;
        TextCategory category;
        TextStyle style;
        CleanupLevel cleanup;
        bool enabled;
        QString language;
        StageCallback onStage;
        Done done;
    };

    void process(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                 bool enabled, const QString& language, StageCallback onStage, Done done) override {
        calls.push_back({raw, category, style, cleanup, enabled, language, onStage, done});
        if (!hold) answer(calls.size() - 1);
    }
    void warmActiveTier(std::function<void()> done) override {
        ++warmUps;
        if (done) later(done);
    }
    void prepare(TextCategory category, TextStyle style, CleanupLevel cleanup) override {
        prepared.push_back({category, style, cleanup});
    }
    const QString& activeTier() const override { return tier; }
    const std::optional<TierManifest>& manifest() const override { return manifest_; }
    void setManifest(std::optional<TierManifest> manifest) override {
        ++manifestReads;
        manifest_ = std::move(manifest);
    }

    // Answers call i as the service would: cold load, generation, the result.
    void answer(std::size_t i) {
        later([this, i] {
            const Call& call = calls.at(i);
            if (!call.enabled) {
                if (call.onStage) call.onStage(PolishStage::none);
                return call.done(
                    PolishResult{call.raw, false, QStringLiteral("disabled"), tier, false, 0, 0});
            }
            if (call.onStage) call.onStage(PolishStage::warming);
            if (call.onStage) call.onStage(PolishStage::polishing);
            call.done(result(call));
        });
    }

    QString tier = QStringLiteral("flash");
    bool hold = false; // calls wait for answer(i)
    std::vector<Call> calls;
    int warmUps = 0;
    // The settings of each prepare() asked for.
    struct Settings {
        TextCategory category;
        TextStyle style;
        CleanupLevel cleanup;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    std::vector<Settings> prepared;
    int manifestReads = 0;
    // The model's polish: the transcript capitalised, with a full stop.
    std::function<PolishResult(const Call&)> result = [this](const Call& call) {
        return PolishResult{call.raw.left(1).toUpper() + call.raw.mid(1) + u'.',
                            true,
                            QStringLiteral("modelRan"),
                            tier,
                            true,
                            12.5,
                            34.5};
    };

private:
    std::optional<TierManifest> manifest_;
};

class FakeLevel final : public AudioLevelProvider {
public:
    float level() const override { return 0; }
    void start() override {
        running = true;
        ++starts;
    }
    void stop() override { running = false; }
    bool running = false;
    int starts = 0;
};

class FakeInjectedText final : public InjectedTextSource {
public:
    bool listen(Receiver onText) override {
        ++listens;
        receiver = std::move(onText);
        return true;
    }
    // A text as the bus delivers it; the receiver's refusal, or empty.
    QString deliver(const QString& text) { return receiver(text); }
    Receiver receiver;
    int listens = 0;
};

// What a take asked of the sound, in order: "tick", "pop", "lower", "restore".
class RecordingAudioFeedback final : public AudioFeedback {
public:
    void play(AudioCue cue) override { calls.push_back(cue == AudioCue::start ? "tick" : "pop"); }
    void lowerOthers() override { calls.push_back("lower"); }
    void restoreOthers() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};

class DictationRig : public DictationServices {
public:
    DictationRig() {
        QDir(ModelPaths::appSupport() + QStringLiteral("/models")).removeRecursively();
        deployTier(QStringLiteral("flash"));
        desktop.front = context;
        coordinator.setState(state.get());
        coordinator.onStage = [this](TakeId take, DictationStage stage) { stages.emplace_back(take, stage); };
        QObject::connect(state.get(), &AppState::toastChanged, [this] {
            if (state->toast()) toasts.push_back(*state->toast());
        });
    }

    AudioRecorder& recorder() override { return audio; }
    AudioLevelProvider& levelMeter() override { return level; }
    SpeechTranscriber& speech() override { return speechModel; }
    Polisher& polish() override { return polisher; }
    TextInsertionCoordinator& inserter() override { return insertion; }
    FrontmostApplication& frontmost() override { return desktop; }
    InjectedTextSource& injectedText() override { return injected; }
    AudioFeedback* audioFeedback() override { return &sound; }

    // A tier folder the manifest lists, with the files that make it count as deployed.
    static void deployTier(const QString& tier) {
        const QString folder = ModelPaths::llm() + u'/' + tier;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeAll(folder + QStringLiteral("/config.json"), "{}"));
        ASSERT_TRUE(writeAll(folder + QStringLiteral("/model.safetensors"), "weights"));
        ASSERT_TRUE(TierManifest::upsert(tier, QStringLiteral("Flash"), QStringLiteral("1"), std::nullopt));
    }

    // Turns the event loop and the manual clock until the condition holds: 5 ms of clock a turn, with a
    // pause for the workers (the recorder, the archive) between turns; 20 s of clock at most.
    bool runUntil(const std::function<bool()>& done, int turns = 4000) {
        for (int turn = 0; turn < turns && !done(); ++turn) {
            QCoreApplication::processEvents();
            if (done()) break;
            desktop.clock.advance(std::chrono::milliseconds(5));
            QThread::usleep(300);
        }
        return done();
    }
    // Lets whatever is under way settle (half a second of clock).
    void settle() {
        runUntil([] { return false; }, 100);
    }
    bool capturing() {
        return runUntil([this] { return source->running(); });
    }
    // The stages reported so far for one take.
    std::vector<DictationStage> stagesOf(TakeId take) const {
        std::vector<DictationStage> result;
        for (const auto& [id, stage] : stages)
            if (id == take) result.push_back(stage);
        return result;
    }
    bool ended(TakeId take) const {
        const auto s = stagesOf(take);
        return !s.empty() && (s.back() == DictationStage::done || s.back() == DictationStage::failed);
    }
    bool runUntilEnded(TakeId take) {
        return runUntil([&] { return ended(take); });
    }

    // One whole take: key down, `samples` of speech, key up.
    void dictate(TakeId take, std::size_t samples) {
        coordinator.start(take);
        ASSERT_TRUE(capturing());
        ASSERT_TRUE(source->feed(std::vector<float>(samples, 0.1f)));
        coordinator.finish();
    }

    std::vector<QString> activityLines() {
        state->recordings().waitForIdle();
        const QString text =
            QString::fromUtf8(readAll(dir.path() + QStringLiteral("/data/recordings/activity.jsonl")));
        std::vector<QString> lines;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            lines.push_back(line);
        return lines;
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    FakeLoginItem login;
    std::unique_ptr<AppState> state =
        std::make_unique<AppState>(environmentIn(dir.path(), desktop.clock, login));
    AppContext context{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                       QStringLiteral("notes.txt")};
    std::shared_ptr<FakeCaptureSource> source = std::make_shared<FakeCaptureSource>();
    AudioRecorder audio{source};
    FakeLevel level;
    ScriptedSpeech speechModel;
    ScriptedPolisher polisher;
    TextInsertionCoordinator insertion{desktop.services()};
    FakeInjectedText injected;
    RecordingAudioFeedback sound;
    std::vector<std::pair<TakeId, DictationStage>> stages;
    std::vector<QString> toasts; // every toast shown, in order
    DictationCoordinator coordinator{*this, desktop.clock};
};

} // namespace quorvel::test
