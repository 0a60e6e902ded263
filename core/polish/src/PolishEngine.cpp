#include "quorvel/core/polish/PolishEngine.h"

#include "quorvel/core/base/Logging.h"
#include "quorvel/lm/ModelEngine.h"

namespace quorvel {

namespace {

std::optional<QString> toQString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

void logEngineLine(lm::LogLevel level, const std::string& line) {
    // The runtime engine logs from its executor thread; Qt's logging is thread-safe.
    if (level == lm::LogLevel::Error)
        qCCritical(lcDictation).noquote() << QString::fromStdString(line);
    else
        qCInfo(lcDictation).noquote() << QString::fromStdString(line);
}

PolishEngineOutcome outcomeOf(const runtime::Result<std::string>& result) {
    PolishEngineOutcome outcome;
    if (result)
        outcome.text = QString::fromStdString(*result);
    else
        outcome.error = QString::fromStdString(result.error());
    return outcome;
}

} // namespace

PolishEngine::PolishEngine(QObject* parent)
    // The prompt pass in one plane of int8 codes, as decoding rounds its input: a take's prompt is
    // most of the time from key-up to text, and three planes triple its work for precision that
    // 4-bit weights do not have.
    : QObject(parent), engine_(std::make_unique<lm::ModelEngine>(nullptr, logEngineLine,
                                                                 lm::LoadOptions{.int8PromptPass = true})) {}

// engine_ is reset while the QObject is still whole: completions it posts while draining are queued
// to this object and dropped with it.
PolishEngine::~PolishEngine() {
    engine_.reset();
}

void PolishEngine::deliver(Done done, PolishEngineOutcome outcome) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
        Qt::QueuedConnection);
}

void PolishEngine::load(const QString& tier, const QString& directory, Done done) {
    engine_->load(tier.toStdString(), directory.toStdString(),
                  [this, done = std::move(done)](runtime::Status status) {
                      PolishEngineOutcome outcome;
                      if (!status) outcome.error = QString::fromStdString(status.error());
                      deliver(done, std::move(outcome));
                  });
}

void PolishEngine::generate(const QString& prompt, int maxTokens, Done done) {
    engine_->generate(prompt.toStdString(), maxTokens,
                      [this, done = std::move(done)](runtime::Result<std::string> result) {
                          deliver(done, outcomeOf(result));
                      });
}

void PolishEngine::generate(const FramedPrompt& prompt, int maxTokens, Done done) {
    engine_->generate(runtimePrompt(prompt), maxTokens,
                      [this, done = std::move(done)](runtime::Result<std::string> result) {
                          deliver(done, outcomeOf(result));
                      });
}

lm::ChatPrompt runtimePrompt(const FramedPrompt& prompt) {
    lm::ChatPrompt chat{prompt.text, {}, prompt.sharedPrefix};
    for (const auto& marker : prompt.markers)
        chat.markers.push_back({marker.offset, marker.length});
    return chat;
}

void PolishEngine::prepare(const FramedPrompt& prompt) {
    engine_->prepare(runtimePrompt(prompt));
}

void PolishEngine::unload() {
    engine_->unload();
}

PolishEngine::Snapshot PolishEngine::snapshot() const {
    const auto s = engine_->snapshot();
    return {toQString(s.loadedTier), toQString(s.loadedDirectory), s.hasContainer, s.generationCount};
}

} // namespace quorvel
