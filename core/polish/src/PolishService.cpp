/*
 * Polishes one transcript across two threads: the settings and tier checks, the engine calls and
 * the answers belong to the main thread, while the vocabulary correction and the prompt work run
 * on a worker. With polish on, a transcript passes through process, correct, polishCorrected, load
 * and generate, and the worker's results come back as calls posted through the Bridge. While a
 * generation runs, the worker blocks until the engine answers by way of the main thread's event
 * loop, so the main thread must not wait for the worker before the Bridge is closed.
 */
#include "quorvel/core/polish/PolishService.h"

#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/SerialWorker.h"
#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/DictionaryCorrector.h"

#include <QElapsedTimer>
#include <QFile>

#include <future>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// An empty std::function throws when called, and callers may pass no stage callback.
void report(const PolishService::StageCallback& onStage, PolishStage stage) {
    if (onStage) onStage(stage);
}

} // namespace

// Carries the text engine's model calls from the worker to the engine on the main thread and back.
// Once closed (the service is going away) every waiting call fails and nothing more is posted.
class PolishService::Bridge {
public:
    explicit Bridge(PolishService* owner) : owner_(owner) {}

    // On the worker: the engine's answer, or an exception when it failed.
    std::string generate(const FramedPrompt& prompt, int64_t maxTokens) {
        // Shared, because this call, the pending list and the engine's completion each hold the
        // promise and may let go of it in any order.
        auto answer = std::make_shared<std::promise<PolishEngineOutcome>>();
        auto future = answer->get_future();
        {
            // One lock covers the check, the registration and the posting. If close() could run
            // between them, it would miss this promise and the wait below would never end.
            std::lock_guard lock(mutex_);
            if (closed_) throw std::runtime_error("polish service closed");
            pending_.push_back(answer);
            // Clamped before narrowing: 3000000000 becomes 2147483647 and -5 becomes 0, where a
            // bare cast could change the sign.
            const int budget = static_cast<int>(std::clamp<int64_t>(maxTokens, 0, INT_MAX));
            QMetaObject::invokeMethod(
                owner_,
                [owner = owner_, answer, prompt, budget] {
                    owner->engine_->generate(prompt, budget, [answer](PolishEngineOutcome outcome) {
                        fulfil(*answer, std::move(outcome));
                    });
                },
                Qt::QueuedConnection);
        }
        // Waits without the lock, since close() needs it to fail this very promise.
        const PolishEngineOutcome outcome = future.get();
        {
            std::lock_guard lock(mutex_);
            std::erase(pending_, answer);
        }
        // The exception leaves the caller's lambda before it can set `ran`, which is how a failed
        // generation is told from a finished one.
        if (!outcome.ok()) throw std::runtime_error(outcome.error->toStdString());
        return outcome.text.toStdString();
    }

    // On the worker: runs `call` on the main thread, unless the service is going away.
    void post(std::function<void()> call) {
        // Taking close()'s lock means that `owner_` is not touched here once close() has returned,
        // even by a job that still holds the bridge.
        std::lock_guard lock(mutex_);
        if (!closed_) QMetaObject::invokeMethod(owner_, std::move(call), Qt::QueuedConnection);
    }

    // On the main thread, before the service's members go.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // An answer that has already arrived stays listed until the worker erases it, so fulfil
        // must tolerate a second value.
        for (const auto& answer : pending_)
            fulfil(*answer, {u"polish service closed"_s, {}});
    }

private:
    // The engine's answer and close() may race; the first one counts.
    static void fulfil(std::promise<PolishEngineOutcome>& answer, PolishEngineOutcome outcome) {
        // set_value throws on a promise that already has its value; swallowing that keeps the
        // first answer.
        try {
            answer.set_value(std::move(outcome));
        } catch (const std::future_error&) {
        }
    }

    PolishService* owner_;
    std::mutex mutex_;
    // Guarded by `mutex_`, as is `pending_`; it turns true once and is not reset.
    bool closed_ = false;
    std::vector<std::shared_ptr<std::promise<PolishEngineOutcome>>> pending_;
};

PolishService::PolishService(QuorvelPipeline pipeline, const QString& activeTier, QObject* parent)
    : QObject(parent), engine_(std::make_unique<PolishEngine>()), sandwich_(std::move(pipeline)),
      manifest_(TierManifest::load()), activeTier_(activeTier), bridge_(std::make_shared<Bridge>(this)),
      worker_(std::make_unique<SerialWorker>(u"quorvel.polish"_s, QThread::NormalPriority)) {
    // A tier the manifest does not know gives way to the default. Without a manifest the name is
    // kept, and a take then ends as "notDeployed".
    if (manifest_ && !manifest_->tiers.contains(activeTier)) activeTier_ = manifest_->defaultTier;
}

// The order matters. Closing the bridge wakes a worker blocked on an answer that this thread, busy
// here, could not deliver; only then can the worker go without a hang, and the engine it asks goes
// last.
PolishService::~PolishService() {
    bridge_->close();
    worker_.reset();
    engine_.reset();
}

void PolishService::process(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                            bool polishEnabled, const QString& language, StageCallback onStage, Done done) {
    // Copied now, because setActiveTier may change the member while the correction is still on the
    // worker.
    const QString tier = activeTier_;
    const auto rawResult = [&](const QString& path) {
        return PolishResult{raw, false, path, tier, false, 0, 0};
    };
    // Checked before the cleanup level, so with both off the path is "disabled". On these early
    // exits `done` runs before process returns.
    if (!polishEnabled) {
        report(onStage, PolishStage::none);
        return done(rawResult(u"disabled"_s));
    }
    if (cleanup == CleanupLevel::off) {
        report(onStage, PolishStage::none);
        return done(rawResult(u"cleanupOff"_s));
    }
    // The user's vocabulary spells the transcript first: the model reads the words as the user writes
    // them, and every fall-back below returns them so.
    correct(raw, [=, this](QString corrected) {
        polishCorrected(corrected, tier, category, style, cleanup, language, onStage, done);
    });
}

void PolishService::correct(const QString& raw, std::function<void(QString)> done) {
    const std::vector<std::string>& vocabulary = sandwich_.pipeline.vocabulary;
    // Without vocabulary there is no trip to the worker: `done` runs at once, inside the caller's
    // own call.
    if (vocabulary.empty()) return done(raw);
    // The capture copies the whole vocabulary, so the worker does not read the service's members.
    // If the bridge closes meanwhile, `done` is dropped and not called.
    worker_->post([bridge = bridge_, vocabulary, raw, done = std::move(done)]() mutable {
        QString corrected =
            QString::fromStdString(DictionaryCorrector::correct(raw.toStdString(), vocabulary));
        // Sizes only: the words are the user's.
        qCInfo(lcDictation).noquote() << u"polish: vocabulary terms=%1 changed=%2"_s.arg(vocabulary.size())
                                             .arg(corrected != raw ? u"yes"_s : u"no"_s);
        bridge->post([done = std::move(done), corrected = std::move(corrected)] { done(corrected); });
    });
}

// `raw` is the corrected transcript here, and each result below that falls back returns it in that
// spelling.
void PolishService::polishCorrected(const QString& raw, const QString& tier, TextCategory category,
                                    TextStyle style, CleanupLevel cleanup, const QString& language,
                                    StageCallback onStage, Done done) {
    const auto rawResult = [&](const QString& path) {
        return PolishResult{raw, false, path, tier, false, 0, 0};
    };
    const auto folder = manifest_ ? manifest_->directory(tier) : std::nullopt;
    // `folder` is set only when there is a manifest, so the dereference after the `||` is reached
    // only with one.
    if (!folder || !manifest_->isDeployed(tier)) {
        report(onStage, PolishStage::none);
        return done(rawResult(u"notDeployed"_s));
    }

    // Must come before load(), which overwrites the folder identity that needsLoad compares
    // against.
    const bool cold = needsLoad(tier, *folder);
    if (cold) {
        qCInfo(lcDictation).noquote() << u"polish: cold load begin tier=%1"_s.arg(tier);
        report(onStage, PolishStage::warming);
    }
    QElapsedTimer loadTimer;
    loadTimer.start();
    // Called for a warm model too, so both cases continue in the same callback. The timer is
    // captured by value and keeps its start time.
    load(tier, *folder, [=, this](PolishEngineOutcome outcome) {
        const double loadMs = elapsedMs(loadTimer);
        if (!outcome.ok()) {
            qCCritical(lcDictation).noquote()
                << u"polish: load FAILED tier=%1: %2"_s.arg(tier, *outcome.error);
            report(onStage, PolishStage::none);
            return done(PolishResult{raw, false, u"loadFailed"_s, tier, cold, loadMs, 0});
        }
        if (cold) qCInfo(lcDictation).noquote() << u"polish: cold load done in %1ms"_s.arg(qint64(loadMs));
        report(onStage, PolishStage::polishing);
        qCInfo(lcDictation).noquote() << u"polish: generate begin tier=%1 pure=true"_s.arg(tier);
        generate(raw, category, style, cleanup, language, [=](QString text, bool ran, double generateMs) {
            qCInfo(lcDictation).noquote()
                << u"polish: generate end ran=%1 in %2ms"_s.arg(int(ran)).arg(qint64(generateMs));
            // A warm take reports 0 for the load however long the callback took: 12 ms measured is
            // passed on as 12 when cold and as 0 otherwise.
            done(PolishResult{std::move(text), ran, ran ? u"modelRan"_s : u"generateFailed"_s, tier, cold,
                              cold ? loadMs : 0, generateMs});
        });
    });
}

void PolishService::warmActiveTier(std::function<void()> done) {
    const auto folder = manifest_ ? manifest_->directory(activeTier_) : std::nullopt;
    if (!folder || !manifest_->isDeployed(activeTier_)) {
        if (done) done();
        return;
    }
    // Called for its side effect, the unloading of a model whose folder was replaced. Without it,
    // load() would record the new folder's identity and the swap would go unnoticed from then on.
    needsLoad(activeTier_, *folder);
    load(activeTier_, *folder, [done = std::move(done)](PolishEngineOutcome) {
        if (done) done(); // a failure is logged by the engine
    });
}

void PolishService::prepare(TextCategory category, TextStyle style, CleanupLevel cleanup) {
    // With cleanup off, process returns before the model is asked, so there is no prompt to run
    // ahead.
    if (cleanup == CleanupLevel::off) return;
    // The prompt the take will get (see ServingSandwich::runPure), up to what was said.
    engine_->prepare(ContractV2::chatmlPrompt(category, style, cleanup, {}));
}

// Returns false and keeps the current tier when the name is not in the manifest. It neither checks
// deployment nor starts a load; the next take or warm-up does both.
bool PolishService::setActiveTier(const QString& tier) {
    if (!manifest_ || !manifest_->tiers.contains(tier)) return false;
    activeTier_ = tier;
    return true;
}

void PolishService::unload() {
    engine_->unload();
}

// Device and inode identify the folder itself, not its path: a new folder renamed into place has
// another inode, say 202 instead of 101. A failed stat gives zeros.
PolishService::FolderIdentity PolishService::identityOf(const QString& tier, const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return {tier, 0, 0};
    return {tier, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

// Not a pure query: when the folder was swapped it also unloads the engine, so that the load that
// follows reads the files again.
bool PolishService::needsLoad(const QString& tier, const QString& folder) {
    const auto snapshot = engine_->snapshot();
    if (!snapshot.hasContainer || snapshot.loadedTier != tier) return true;
    // An update swaps a new folder in under the same path; the engine would keep answering from the
    // model it read from the old one.
    if (loadedFolder_ && loadedFolder_->tier == tier && *loadedFolder_ != identityOf(tier, folder)) {
        engine_->unload();
        return true;
    }
    return false;
}

void PolishService::load(const QString& tier, const QString& folder, PolishEngine::Done done) {
    // Recorded before the load starts, so a folder swapped in during the load differs from it at
    // the next needsLoad.
    loadedFolder_ = identityOf(tier, folder);
    engine_->load(tier, folder, std::move(done));
}

void PolishService::generate(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                             const QString& language, std::function<void(QString, bool, double)> done) {
    QElapsedTimer timer;
    timer.start();
    // The job takes its own copy of the sandwich. The timer started before posting, so the
    // reported time includes any wait for the worker.
    worker_->post([bridge = bridge_, sandwich = sandwich_, raw = raw.toStdString(), category, style, cleanup,
                   language = language.toStdString(), timer, done = std::move(done)]() mutable {
        bool ran = false;
        const std::string text = sandwich.runPure(
            raw, category, style, cleanup, language, [&](const FramedPrompt& prompt, int64_t maxTokens) {
                std::string answer = bridge->generate(prompt, maxTokens);
                // Reached only when the bridge returned an answer; a throw skips it and the take
                // is reported as "generateFailed".
                ran = true;
                return answer;
            });
        const double ms = elapsedMs(timer);
        bridge->post(
            [done = std::move(done), text = QString::fromStdString(text), ran, ms] { done(text, ran, ms); });
    });
}

} // namespace quorvel
