#include "quorvel/lm/Generate.h"

#include <algorithm>
#include <chrono>

#include "PromptLookup.h"
#include "Utf8.h"
#include "quorvel/lm/Greedy.h"
#include "quorvel/lm/ModelContainer.h"

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;

namespace {
using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

// A draft's pass costs more than one token's, each row a good part of one, and text that copies nothing
// should not pay for that on every token. So drafts start at half the longest, double while wholly kept
// and halve when nothing of them is, and after drafts in a row that kept nothing drafting pauses for 2,
// 8, 32, then 64 tokens.
constexpr int kLongestPause = 64;

struct TokenIterator::State {
    std::shared_ptr<const Model> model;
    std::vector<int> prompt;
    GenerateParameters parameters;
    KVCache cache;
    std::vector<float> logits;
    int produced = 0;
    bool prefilled = false;
    double promptSeconds = 0;

    // Copy-aware decoding.
    Drafter drafter;
    std::vector<int> generated; // every token handed out or about to be
    std::vector<int> ready;     // kept draft tokens the cache already holds, not yet handed out
    std::size_t nextReady = 0;
    std::vector<int> draft, rows;
    std::vector<float> rowLogits;
    int draftLength = 1;  // the most the next draft may hold
    int failedDrafts = 0; // in a row
    int pauseUntil = 0;   // no draft before this many tokens were produced
    DraftCounts counts;

    State(std::shared_ptr<const Model> m, std::vector<int> p, const GenerateParameters& g)
        : model(std::move(m)), prompt(std::move(p)), parameters(g), cache(*model) {
        if (parameters.draftTokens > 0 && model->copyAwareDecoding())
            drafter = parameters.drafter ? parameters.drafter : Drafter(PromptLookup());
        draftLength = std::max(1, std::min(parameters.draftTokens, Model::kMaxDecodeRows - 1) / 2);
    }

    // Feeds `token` (just produced), with a draft after it where there is one, and leaves the logits of
    // the position after the last token kept.
    runtime::Status feed(int token, int budget);
};

runtime::Status TokenIterator::State::feed(int token, int budget) {
    draft.clear();
    if (drafter && produced >= pauseUntil) drafter(prompt, generated, std::min(draftLength, budget), draft);
    draft.resize(std::min(draft.size(), std::size_t(std::min(draftLength, budget))));
    if (draft.empty()) return model->forward(std::span<const int>(&token, 1), cache, logits);

    // The token and its draft in one pass, each row's logits exactly those decoding it alone would
    // give: row i's say what follows draft token i.
    const int start = cache.length();
    rows.assign(1, token);
    rows.insert(rows.end(), draft.begin(), draft.end());
    cache.checkpoint();
    if (auto status = model->decode(rows, cache, rowLogits); !status) return status;
    const std::size_t vocab = std::size_t(model->config().vocabSize);
    const auto row = [&](std::size_t i) {
        return std::span<const float>(rowLogits.data() + i * vocab, vocab);
    };
    std::size_t kept = 0;
    while (kept < draft.size() && greedyToken(row(kept)) == draft[kept])
        ++kept;
    if (auto status = model->rewind(cache, start + 1 + int(kept)); !status) return status;
    logits.assign(row(kept).begin(), row(kept).end());
    ready.assign(draft.begin(), draft.begin() + std::ptrdiff_t(kept));
    nextReady = 0;
    ++counts.checked;
    counts.accepted += int(kept);
    if (kept == draft.size())
        draftLength = std::min(2 * draftLength, std::min(parameters.draftTokens, Model::kMaxDecodeRows - 1));
    if (kept > 0) {
        failedDrafts = 0;
    } else {
        draftLength = std::max(1, draftLength / 2);
        ++failedDrafts;
        const int pause = failedDrafts < 2 ? 0 : std::min(kLongestPause, 2 << (2 * (failedDrafts - 2)));
        pauseUntil = produced + pause;
    }
    return {};
}

TokenIterator::TokenIterator(std::unique_ptr<State> state) : state_(std::move(state)) {}
TokenIterator::TokenIterator(TokenIterator&&) noexcept = default;
TokenIterator& TokenIterator::operator=(TokenIterator&&) noexcept = default;
TokenIterator::~TokenIterator() = default;

Result<TokenIterator> TokenIterator::create(std::shared_ptr<const Model> model, std::vector<int> prompt,
                                            const GenerateParameters& p) {
    if (!model) return Error{"no model"};
    if (prompt.empty()) return Error{"the prompt has no tokens"};
    if (p.prefillStepSize < 1) return Error{"the prefill step must be at least one token"};
    if (p.temperature != 0.0f || p.topP != 1.0f || p.topK != 0 || p.minP != 0.0f)
        return Error{"only greedy decoding (temperature 0, no top-p, top-k or min-p) is supported"};
    if (p.repetitionPenalty || p.presencePenalty || p.frequencyPenalty)
        return Error{"repetition, presence and frequency penalties are not supported"};
    if (p.maxKVSize || p.kvBits) return Error{"only an unbounded, unquantised key-value cache is supported"};
    if (p.prefix && !p.prefix->begins(*model, prompt))
        return Error{"the prompt does not begin with the given prefix"};
    return TokenIterator(std::make_unique<State>(std::move(model), std::move(prompt), p));
}

double TokenIterator::promptSeconds() const {
    return state_->promptSeconds;
}

TokenIterator::DraftCounts TokenIterator::draftCounts() const {
    return state_->counts;
}

Result<std::optional<int>> TokenIterator::next() {
    State& s = *state_;
    if (s.parameters.maxTokens && s.produced >= *s.parameters.maxTokens) return std::optional<int>();
    if (!s.prefilled) {
        const auto start = Clock::now();
        std::size_t at = 0;
        if (const auto& prefix = s.parameters.prefix) {
            if (auto status = s.model->copyCache(prefix->cache(), s.cache); !status)
                return Error{status.error()};
            s.logits = prefix->logits();
            at = prefix->tokens().size();
        }
        const std::span<const int> prompt(s.prompt);
        for (; at < prompt.size(); at += std::size_t(s.parameters.prefillStepSize)) {
            const auto step =
                prompt.subspan(at, std::min(prompt.size() - at, std::size_t(s.parameters.prefillStepSize)));
            if (auto status = s.model->forward(step, s.cache, s.logits); !status)
                return Error{status.error()};
        }
        s.prefilled = true;
        s.promptSeconds = secondsSince(start);
    }
    // A kept draft token: the cache holds it, and the logits after the last of them are there already.
    if (s.nextReady < s.ready.size()) {
        const int token = s.ready[s.nextReady++];
        ++s.produced;
        s.generated.push_back(token);
        return std::optional<int>(token);
    }
    const int token = greedyToken(s.logits);
    ++s.produced;
    s.generated.push_back(token);
    // Feed it now so the next call has its logits; the last token of the budget is never fed.
    const int budget = s.parameters.maxTokens ? *s.parameters.maxTokens - s.produced : 1 << 30;
    if (budget > 0)
        if (auto status = s.feed(token, budget); !status) return Error{status.error()};
    return std::optional<int>(token);
}

PromptPrefix::PromptPrefix(std::shared_ptr<const Model> model, std::vector<int> tokens)
    : model_(std::move(model)), tokens_(std::move(tokens)), cache_(*model_) {}

Result<std::shared_ptr<const PromptPrefix>> PromptPrefix::compute(std::shared_ptr<const Model> model,
                                                                  std::vector<int> tokens, int stepSize) {
    if (!model) return Error{"no model"};
    if (tokens.empty()) return Error{"the prefix has no tokens"};
    if (stepSize < 1) return Error{"the prefill step must be at least one token"};
    auto prefix = std::make_shared<PromptPrefix>(std::move(model), std::move(tokens));
    const std::span<const int> all(prefix->tokens_);
    for (std::size_t at = 0; at < all.size(); at += std::size_t(stepSize)) {
        const auto step = all.subspan(at, std::min(all.size() - at, std::size_t(stepSize)));
        if (auto status = prefix->model_->forward(step, prefix->cache_, prefix->logits_); !status)
            return Error{status.error()};
    }
    return std::shared_ptr<const PromptPrefix>(std::move(prefix));
}

bool PromptPrefix::begins(const Model& model, std::span<const int> prompt) const {
    return &model == model_.get() && prompt.size() >= tokens_.size() &&
           std::equal(tokens_.begin(), tokens_.end(), prompt.begin());
}

Result<GenerateCompletionInfo> generate(TokenIterator& iterator, int promptTokenCount,
                                        const ModelContext& context,
                                        const std::function<bool(const GenerationEvent&)>& onEvent) {
    GenerateCompletionInfo info;
    info.promptTokenCount = promptTokenCount;
    utf8::Stream stream;
    const auto start = Clock::now();
    bool stopped = false;
    const auto emit = [&](std::string text) {
        if (text.empty()) return true;
        GenerationEvent event;
        event.text = std::move(text);
        return onEvent(event);
    };
    for (;;) {
        auto token = iterator.next();
        if (!token) return Error{token.error()};
        if (!*token) {
            info.stopReason = GenerateCompletionInfo::StopReason::MaxTokens;
            break;
        }
        const int id = **token;
        if (std::find(context.eosTokenIds.begin(), context.eosTokenIds.end(), id) !=
            context.eosTokenIds.end()) {
            info.stopReason = GenerateCompletionInfo::StopReason::EndOfSequence;
            break;
        }
        ++info.generationTokenCount;
        if (!emit(stream.push(context.tokenizer->tokenBytes(id)))) {
            info.stopReason = GenerateCompletionInfo::StopReason::Stopped;
            stopped = true;
            break;
        }
    }
    if (!stopped) emit(stream.finish());
    info.promptSeconds = iterator.promptSeconds();
    info.generateSeconds = std::max(0.0, secondsSince(start) - info.promptSeconds);
    GenerationEvent done;
    done.kind = GenerationEvent::Kind::Info;
    done.info = info;
    onEvent(done);
    return info;
}

} // namespace quorvel::lm
