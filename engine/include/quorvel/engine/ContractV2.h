// The contract with the local polish model: its system line, the ChatML framing of a prompt, the token
// budget for one generation and the word count that budget is based on. Pure functions, no state.
#pragma once

#include "quorvel/engine/FramedPrompt.h"
#include "quorvel/engine/TextParameters.h"

#include <cstdint>
#include <string>

namespace quorvel::ContractV2 {

// Code and AI prompts are always written formally, whatever style was asked for.
TextStyle effectiveStyle(TextCategory category, TextStyle style);

// "Clean up dictated speech into final text. mode=<category> style=<effective style> cleanup=<level>"
std::string systemPrompt(TextCategory category, TextStyle style, CleanupLevel cleanup);

// System turn, the user text verbatim, and an open assistant turn. Marker sequences inside the user
// text are passed through untouched (the prompt is exactly what the model was trained on), and only
// the framing's own "<|im_start|>" and "<|im_end|>" are its markers.
FramedPrompt chatmlPrompt(TextCategory category, TextStyle style, CleanupLevel cleanup,
                          const std::string& userText);

// The framing for a model whose answer follows an empty think block; its system line names only the
// style, as given.
FramedPrompt chatmlPromptModelA(TextStyle style, const std::string& userText);

// max(512, trunc(inputWords × 1.6)); saturates at INT64_MAX for counts no text can have.
int64_t maxTokens(int64_t inputWords);
int64_t maxTokens(const std::string& forInput);

// Pieces between the characters " ", "\t", "\n" and "\r". A CRLF pair is one character and so does not
// separate words, and neither does any other white space (no-break space, line separator, ...).
int64_t wordCount(const std::string& text);

} // namespace quorvel::ContractV2
