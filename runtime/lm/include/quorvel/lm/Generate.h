#pragma once
// Streaming generation: a token iterator over a model and a prompt, and a driver that turns its
// tokens into text chunks.
//
//   auto iterator = TokenIterator::create(context.model, promptIds, parameters);
//   if (!iterator) return iterator.error();
//   auto info = generate(*iterator, promptIds.size(), context, [&](const GenerationEvent& event) {
//       if (event.kind == GenerationEvent::Kind::Chunk) text += event.text;
//       return true;   // false stops the generation
//   });
//
// Chunks never split a UTF-8 sequence. Generation ends at an end-of-sequence token (not emitted),
// at parameters.maxTokens, or when the handler returns false.
//
// Copy-aware decoding (on unless the model was loaded without it, or draftTokens is 0): a polished
// transcript is mostly the transcript again, so the iterator drafts the tokens that followed the latest
// generated ones where they occur in the prompt, runs the draft through the model in one pass, and
// keeps the longest part of it that greedy decoding would have produced, then the model's own next
// token. The tokens are those of plain greedy decoding; only the number of passes changes. Drafts
// that keep failing are tried less and less often, so text with nothing to copy costs little more.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/lm/Model.h"
#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

struct ModelContext;
class PromptPrefix;

// Proposes up to `most` tokens to follow `generated` (every token produced so far, the newest last)
// after `prompt`, into `draft` (empty: nothing to propose).
using Drafter = std::function<void(std::span<const int> prompt, std::span<const int> generated, int most,
                                   std::vector<int>& draft)>;

// Sampling and cache settings. This runtime decodes greedily with an unbounded float cache: other
// values are refused when the iterator is created, so a caller never gets silently different output.
struct GenerateParameters {
    int prefillStepSize = 512;
    std::optional<int> maxTokens; // none: until an end-of-sequence token
    std::optional<int> maxKVSize; // none: unbounded
    std::optional<int> kvBits;    // none: no quantised cache
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    float temperature = 0.0f;
    float topP = 1.0f;
    int topK = 0;
    float minP = 0.0f;
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    // Copy-aware decoding: the most tokens one draft may hold (0: off), and where drafts come from
    // (none: prompt lookup, see PromptLookup.h).
    int draftTokens = 8;
    Drafter drafter;
    // The prompt's first tokens, run already (none: the whole prompt is run). The prompt must begin
    // with its tokens; the rest is run after them in steps of prefillStepSize.
    std::shared_ptr<const PromptPrefix> prefix;
};

// A prompt's first tokens run once and kept, for the prompts that begin with them: a chat template's
// system turn is the same for many prompts, and each then needs a pass over its own tokens only. The
// prompt is then always run in two parts, so its tokens are the same whether the prefix was kept or
// run for it alone.
class PromptPrefix {
public:
    // Runs `tokens` (at least one) in steps of `stepSize`.
    static runtime::Result<std::shared_ptr<const PromptPrefix>>
    compute(std::shared_ptr<const Model> model, std::vector<int> tokens, int stepSize = 512);
    PromptPrefix(std::shared_ptr<const Model> model, std::vector<int> tokens);

    const std::shared_ptr<const Model>& model() const { return model_; }
    const std::vector<int>& tokens() const { return tokens_; }
    // Whether `prompt` is a prompt of this model that begins with these tokens.
    bool begins(const Model& model, std::span<const int> prompt) const;
    const KVCache& cache() const { return cache_; }
    // The logits after the last token.
    const std::vector<float>& logits() const { return logits_; }

private:
    std::shared_ptr<const Model> model_;
    std::vector<int> tokens_;
    KVCache cache_;
    std::vector<float> logits_;
};

class TokenIterator {
public:
    static runtime::Result<TokenIterator> create(std::shared_ptr<const Model> model, std::vector<int> prompt,
                                                 const GenerateParameters& parameters);
    TokenIterator(TokenIterator&&) noexcept;
    TokenIterator& operator=(TokenIterator&&) noexcept;
    ~TokenIterator();

    // The next greedy token, or none once maxTokens tokens were produced. The first call processes
    // the prompt in steps of prefillStepSize tokens.
    runtime::Result<std::optional<int>> next();
    double promptSeconds() const;
    // Copy-aware decoding so far: drafts checked, and draft tokens kept.
    struct DraftCounts {
        int checked = 0;
        int accepted = 0;
    };
    DraftCounts draftCounts() const;

private:
    struct State;
    explicit TokenIterator(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct GenerateCompletionInfo {
    int promptTokenCount = 0;
    int generationTokenCount = 0;
    double promptSeconds = 0;
    double generateSeconds = 0;
    enum class StopReason { EndOfSequence, MaxTokens, Stopped } stopReason = StopReason::MaxTokens;
    double tokensPerSecond() const {
        return generateSeconds > 0 ? generationTokenCount / generateSeconds : 0;
    }
};

struct GenerationEvent {
    enum class Kind { Chunk, Info, ToolCall } kind = Kind::Chunk;
    std::string text;            // Chunk
    GenerateCompletionInfo info; // Info, the last event of a stream
};

// Runs the iterator to its end, decoding with the context's tokenizer. A failure of the model ends
// the stream with that error (the chunks before it were delivered).
runtime::Result<GenerateCompletionInfo> generate(TokenIterator& iterator, int promptTokenCount,
                                                 const ModelContext& context,
                                                 const std::function<bool(const GenerationEvent&)>& onEvent);

} // namespace quorvel::lm
