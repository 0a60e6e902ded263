// Polish calls around the caller's model: frame the transcript as a prompt, run the model, cut its answer
// down to the final text and fall back whenever the answer is unusable. The pure call falls back to the
// raw transcript; the full sandwich wraps the call in the deterministic pipeline and the output guards
// and falls back to the pipeline's own result.
//
// The engine starts no threads: a call blocks for as long as the callback does, so run it off the UI
// thread. Calls touch no shared state and may run concurrently.
#pragma once

#include "quorvel/engine/FramedPrompt.h"
#include "quorvel/engine/OutputGuards.h"
#include "quorvel/engine/QuorvelPipeline.h"
#include "quorvel/engine/TextParameters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// Runs the model on a complete, already framed prompt with a budget of new tokens and returns the
// completion; control tokens are to be read only at the prompt's markers. It may throw anything;
// polish calls catch it and fall back to the raw text.
using ModelCallback = std::function<std::string(const FramedPrompt& prompt, int64_t maxTokens)>;

struct ServingSandwich {
    QuorvelPipeline pipeline;

    explicit ServingSandwich(QuorvelPipeline pipeline) : pipeline(std::move(pipeline)) {}

    // The one polish the application runs: the ChatML prompt for the effective style, the callback
    // invoked exactly once, the answer cut. Returns the raw text, byte for byte, when the callback fails,
    // the cut answer is empty or the answer is runaway output. Neither the pipeline nor the language is
    // read.
    std::string runPure(const std::string& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                        const std::optional<std::string>& lang, const ModelCallback& generate) const;

    // The final text of a completion: what follows the last "</think>", up to the first "<|im_end|>",
    // "<|endoftext|>" or "<|im_start|>", trimmed of White_Space at both ends.
    static std::string cutAnswer(const std::string& completion);

    // True when output is runaway for this input: blown up in length, a long answer that stops
    // mid-sentence, or a group of one to four words repeated three times in a row.
    static bool isDegenerate(const std::string& input, const std::string& output);

    // The full sandwich: pre-processing, one model call, the output guards, post-processing. Without a
    // language code the raw text's language is detected; code and AI text is always formal. Input over
    // 1,800 words goes to the model in chunks of at most 1,100. Whenever the model fails or answers
    // nothing, the user gets the deterministic result instead.
    std::string run(const std::string& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                    const std::optional<std::string>& lang, const ModelCallback& generate) const;

    // The model alone, for a model whose answer follows an empty think block: no pipeline, no guards.
    // Input over 105 words goes in chunks of 105 with a budget of 3 tokens a word (96 at least). A chunk
    // the model fails on, answers empty or runs away with keeps its own text.
    std::string runModelA(const std::string& raw, TextCategory category, TextStyle style,
                          CleanupLevel cleanup, const std::optional<std::string>& lang,
                          const ModelCallback& generate) const;

    // The whole pipeline without a model. The cleanup level is not read.
    std::string runDeterministic(const std::string& raw, TextCategory category, TextStyle style,
                                 CleanupLevel cleanup, const std::optional<std::string>& lang) const;

    // Did the guards reject the answer (and so return their fallback)?
    static bool didFallBack(const std::vector<std::string>& flags);

private:
    std::string runChunked(const std::string& raw, TextCategory category, TextStyle style,
                           CleanupLevel cleanup, const std::string& lang,
                           const ModelCallback& generate) const;
    // One model pass over pre-processed text, judged by the guards; nothing when the callback fails or
    // its cut answer is empty.
    std::optional<GuardResult> onePass(const std::string& pre, TextCategory category, TextStyle style,
                                       CleanupLevel cleanup, const std::string& lang,
                                       const ModelCallback& generate) const;
    // The final text of one model pass over pre-processed text, or its deterministic result.
    std::string polishedOrDeterministic(const std::string& pre, TextCategory category, TextStyle style,
                                        CleanupLevel cleanup, const std::string& lang,
                                        const ModelCallback& generate) const;
    std::string runModelAChunk(const std::string& chunk, TextStyle style, int64_t tokenBudget,
                               const ModelCallback& generate) const;
};

} // namespace quorvel
