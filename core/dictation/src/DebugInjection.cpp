// The developer hook: a text pushed in from outside goes through polish as if it had been dictated,
// without audio, without the recogniser and without being inserted. The log shows sizes and the path
// polish took; the text itself is only in the archive, like a dictated take's.
#include "DictationTake.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/dictation/InjectedTextSource.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/LangID.h"

using namespace Qt::StringLiterals;

namespace quorvel {

using dictation::elapsedMs;
using dictation::flagText;
using dictation::rawText;

void DictationCoordinator::installDebugInjectionIfEnabled() {
    if (debugInjectInstalled_) return;
    constexpr const char* key = "qv.debugInject";
    const bool enabled = state_ ? state_->settingsFile().boolean(key).value_or(false)
                                : SettingsFile().boolean(key).value_or(false);
    if (!enabled) return;
    debugInjectInstalled_ = true;
    qCInfo(lcDictation).noquote() << u"debug-inject: ENABLED (qv.debugInject is set)"_s;
    std::weak_ptr<int> alive = alive_;
    services_.injectedText().listen([this, alive](const QString& text) {
        if (alive.expired()) return u"the dictation service has stopped"_s;
        return text.isEmpty() ? QString() : processInjected(text);
    });
}

QString DictationCoordinator::processInjected(const QString& text) {
    // Each text holds a polish job until it is done: a program that sends faster than polish runs
    // would otherwise queue them without end.
    if (injectedInFlight_ >= maxInjectedInFlight)
        return u"while %1 texts are still being polished (at most %1 at a time)"_s.arg(injectedInFlight_);
    ++injectedInFlight_;
    const AppContext context{u"debug.inject"_s, u"debug-inject"_s, QString()};
    const PipelineParams params = resolvePipelineParams(context);
    const bool polishEnabled = !state_ || state_->polishEnabled();
    const std::string utf8 = text.toStdString();
    const QString language = QString::fromStdString(LangID::detect(utf8));
    Polisher& polisher = services_.polish();
    qCInfo(lcDictation).noquote() << QString::asprintf(
        "debug-inject: polish begin tier=%s cat=%s style=%s cleanup=%s lang=%s words=%lld",
        qUtf8Printable(polisher.activeTier()), qUtf8Printable(rawText(rawValue(params.category))),
        qUtf8Printable(rawText(rawValue(params.style))), qUtf8Printable(rawText(rawValue(params.cleanup))),
        qUtf8Printable(language), static_cast<long long>(ContractV2::wordCount(utf8)));

    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    polisher.process(
        text, params.category, params.style, params.cleanup, polishEnabled, language, {},
        guarded([this, text, context, params, polishEnabled, language, timer](PolishResult result) {
            // The size of the answer, not the answer: what a developer pushes in may be real dictation.
            --injectedInFlight_;
            qCInfo(lcDictation).noquote() << QString::asprintf(
                "debug-inject: polish end path=%s modelRan=%s totalMs=%lld outChars=%d",
                qUtf8Printable(result.path), flagText(result.modelRan),
                static_cast<long long>(elapsedMs(*timer)), UserCharacters::count(result.text));
            if (!state_) return;
            DictationRecord record =
                dictation::takeRecord(clock_.now(), context, params, polishEnabled,
                                      state_->activeStyleOverride().has_value(), language, result);
            record.raw = text;
            record.polished = result.text;
            record.injected = true;
            state_->recordings().record(std::move(record), {}, false, state_->recordingRetention());
        }));
    return {};
}

} // namespace quorvel
