#include "quorvel/lm/Generate.h"

#include <algorithm>
#include <chrono>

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

struct TokenIterator::State {
    std::shared_ptr<const Model> model;
    std::vector<int> prompt;
    GenerateParameters parameters;
    KVCache cache;
    std::vector<float> logits;
    int produced = 0;
    bool prefilled = false;
    double promptSeconds = 0;

    State(std::shared_ptr<const Model> m, std::vector<int> p, const GenerateParameters& g)
        : model(std::move(m)), prompt(std::move(p)), parameters(g), cache(*model) {}
};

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
    return TokenIterator(std::make_unique<State>(std::move(model), std::move(prompt), p));
}

double TokenIterator::promptSeconds() const {
    return state_->promptSeconds;
}

Result<std::optional<int>> TokenIterator::next() {
    State& s = *state_;
    if (s.parameters.maxTokens && s.produced >= *s.parameters.maxTokens) return std::optional<int>();
    if (!s.prefilled) {
        const auto start = Clock::now();
        const std::span<const int> prompt(s.prompt);
        for (std::size_t at = 0; at < prompt.size(); at += std::size_t(s.parameters.prefillStepSize)) {
            const auto step =
                prompt.subspan(at, std::min(prompt.size() - at, std::size_t(s.parameters.prefillStepSize)));
            if (auto status = s.model->forward(step, s.cache, s.logits); !status)
                return Error{status.error()};
        }
        s.prefilled = true;
        s.promptSeconds = secondsSince(start);
    }
    const int token = greedyToken(s.logits);
    ++s.produced;
    // Feed it now so the next call has its logits; the last token of the budget is never fed.
    if (!s.parameters.maxTokens || s.produced < *s.parameters.maxTokens) {
        if (auto status = s.model->forward(std::span<const int>(&token, 1), s.cache, s.logits); !status)
            return Error{status.error()};
    }
    return std::optional<int>(token);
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
