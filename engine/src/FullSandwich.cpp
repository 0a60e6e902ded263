// The full sandwich: the deterministic pipeline around one model call, judged by the output guards;
// its chunked forms, the think-block variant and the model-free run.
#include "quorvel/engine/ServingSandwich.h"

#include "quorvel/engine/Chunker.h"
#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/LangID.h"

#include "Unicode.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr int64_t kLongInputWords = 1800;
constexpr int64_t kChunkWords = 1100;
constexpr int64_t kModelAChunkWords = 105;
constexpr int64_t kModelAMinBudget = 96;
constexpr double kModelATokensPerWord = 3.0;

std::string effectiveLang(const std::optional<std::string>& lang, const std::string& raw) {
    return lang ? *lang : LangID::detect(raw);
}

bool blank(const std::string& text) {
    return uni::trimWhiteSpace(uni::fromUtf8(text)).isEmpty();
}

// The chunk results that say something, joined; blank ones leave no separator behind.
std::string joinResults(const std::vector<std::string>& results, const std::string& separator) {
    std::string out;
    bool first = true;
    for (const auto& r : results) {
        if (blank(r)) continue;
        if (!first) out += separator;
        out += r;
        first = false;
    }
    return out;
}

// The cut completion of one callback call, or nothing when the callback fails. An error, cancellation
// included, is dropped: the caller has a fallback for every failure.
std::optional<std::string> callModel(const ModelCallback& generate, const FramedPrompt& prompt,
                                     int64_t budget) {
    try {
        return ServingSandwich::cutAnswer(generate(prompt, budget));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::string ServingSandwich::run(const std::string& raw, TextCategory category, TextStyle style,
                                 CleanupLevel cleanup, const std::optional<std::string>& lang,
                                 const ModelCallback& generate) const {
    const std::string l = effectiveLang(lang, raw);
    const TextStyle s = ContractV2::effectiveStyle(category, style);
    if (ContractV2::wordCount(raw) > kLongInputWords)
        return runChunked(raw, category, s, cleanup, l, generate);
    return polishedOrDeterministic(pipeline.preProcess(raw, category, true, l), category, s, cleanup, l,
                                   generate);
}

std::string ServingSandwich::runChunked(const std::string& raw, TextCategory category, TextStyle style,
                                        CleanupLevel cleanup, const std::string& lang,
                                        const ModelCallback& generate) const {
    const auto chunks = Chunker::splitForModel(raw, kChunkWords);
    if (chunks.empty()) return pipeline.deterministicOnly(raw, category, style, lang);
    // One chunk at a time: the next is not pre-processed before the model has answered the last.
    std::vector<std::string> results;
    for (const auto& chunk : chunks)
        results.push_back(polishedOrDeterministic(pipeline.preProcess(chunk, category, true, lang), category,
                                                  style, cleanup, lang, generate));
    return joinResults(results, category == TextCategory::email ? "\n\n" : " ");
}

std::string ServingSandwich::polishedOrDeterministic(const std::string& pre, TextCategory category,
                                                     TextStyle style, CleanupLevel cleanup,
                                                     const std::string& lang,
                                                     const ModelCallback& generate) const {
    const auto judged = onePass(pre, category, style, cleanup, lang, generate);
    // The deterministic result of a text is the post-processing of its pre-processing.
    if (!judged) return pipeline.postProcess(pre, category, style, lang);
    // A rejected answer was replaced by the guards' fallback, which is post-processed already.
    if (didFallBack(judged->flags)) return judged->text;
    return pipeline.postProcess(judged->text, category, style, lang);
}

std::optional<GuardResult> ServingSandwich::onePass(const std::string& pre, TextCategory category,
                                                    TextStyle style, CleanupLevel cleanup,
                                                    const std::string& lang,
                                                    const ModelCallback& generate) const {
    const auto answer = callModel(generate, ContractV2::chatmlPrompt(category, style, cleanup, pre),
                                  ContractV2::maxTokens(pre));
    // An empty answer would lose the whole dictation: it counts as a failed call.
    if (!answer || answer->empty()) return std::nullopt;
    const std::string fallback = pipeline.postProcess(pre, category, style, lang);
    return OutputGuards::applyGuards(pre, *answer, category, style, fallback, cleanup, lang);
}

std::string ServingSandwich::runModelA(const std::string& raw, TextCategory category, TextStyle style,
                                       CleanupLevel /*cleanup*/, const std::optional<std::string>& /*lang*/,
                                       const ModelCallback& generate) const {
    const TextStyle s = ContractV2::effectiveStyle(category, style);
    if (blank(raw)) return raw;
    if (ContractV2::wordCount(raw) <= kModelAChunkWords)
        return runModelAChunk(raw, s, ContractV2::maxTokens(raw), generate);
    const auto chunks = Chunker::splitForModel(raw, kModelAChunkWords);
    if (chunks.empty()) return raw;
    std::vector<std::string> results;
    for (const auto& chunk : chunks) {
        const int64_t n = ContractV2::wordCount(chunk);
        const auto t3 = static_cast<int64_t>(static_cast<double>(n) * kModelATokensPerWord);
        const int64_t budget =
            t3 < kModelAMinBudget ? kModelAMinBudget : std::min(ContractV2::maxTokens(n), t3);
        results.push_back(runModelAChunk(chunk, s, budget, generate));
    }
    return joinResults(results, " ");
}

std::string ServingSandwich::runModelAChunk(const std::string& chunk, TextStyle style, int64_t tokenBudget,
                                            const ModelCallback& generate) const {
    const auto answer = callModel(generate, ContractV2::chatmlPromptModelA(style, chunk), tokenBudget);
    if (!answer || answer->empty() || isDegenerate(chunk, *answer)) return chunk;
    return *answer;
}

std::string ServingSandwich::runDeterministic(const std::string& raw, TextCategory category, TextStyle style,
                                              CleanupLevel /*cleanup*/,
                                              const std::optional<std::string>& lang) const {
    return pipeline.deterministicOnly(raw, category, ContractV2::effectiveStyle(category, style),
                                      effectiveLang(lang, raw));
}

bool ServingSandwich::didFallBack(const std::vector<std::string>& flags) {
    const auto startsWith = [](const std::string& text, std::string_view prefix) {
        return text.rfind(prefix, 0) == 0;
    };
    return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) {
        return startsWith(f, "number_fallback") || startsWith(f, "number_ml_fallback:") ||
               startsWith(f, "polarity_fallback") || f == "truncation_fallback" ||
               f == "duplicate_fallback" || f == "currency_fallback" || f == "fence_fallback";
    });
}

} // namespace quorvel
