// The runtime's tiny random-weight models (written by its tests' setup step) and what the runtime's
// own engine answers with them, to check the core's wrappers against.
#pragma once

#include "quorvel/core/polish/PolishEngine.h"
#include "quorvel/engine/ServingSandwich.h"
#include "quorvel/lm/ModelEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <future>

namespace quorvel::test {

inline QString lmFixture(const char* model) {
    return QString::fromUtf8(QV_LM_FIXTURES) + u'/' + QLatin1StringView(model);
}

// Copies the fixture model's files into `folder` (created); false when a copy fails.
inline bool copyLmFixture(const char* model, const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    QDirIterator files(lmFixture(model), QDir::Files);
    while (files.hasNext()) {
        files.next();
        if (!QFile::copy(files.filePath(), folder + u'/' + files.fileName())) return false;
    }
    return true;
}

// The runtime engine's answer for the model in `folder` (or its error text), to a prompt laid out by
// hand (a string) or to a framed one (lm::ChatPrompt).
template <class Prompt>
std::string runtimeAnswer(const QString& folder, Prompt prompt, int maxTokens, lm::LoadOptions options = {}) {
    lm::ModelEngine engine(nullptr, {}, options);
    std::promise<void> loaded;
    engine.load("t", folder.toStdString(), [&](runtime::Status) { loaded.set_value(); });
    loaded.get_future().wait();
    std::promise<std::string> text;
    engine.generate(std::move(prompt), maxTokens,
                    [&](runtime::Result<std::string> r) { text.set_value(r ? *r : r.error()); });
    return text.get_future().get();
}

// The text engine's polish of `raw` with that model answering by plain greedy decoding.
inline QString polishedBy(const QString& folder, const QString& raw, TextCategory category, TextStyle style,
                          CleanupLevel cleanup) {
    const ServingSandwich sandwich{QuorvelPipeline()};
    return QString::fromStdString(sandwich.runPure(
        raw.toStdString(), category, style, cleanup, "en",
        [&](const FramedPrompt& prompt, int64_t maxTokens) {
            return runtimeAnswer(folder, runtimePrompt(prompt), int(maxTokens), {.copyAwareDecoding = false});
        }));
}

} // namespace quorvel::test
