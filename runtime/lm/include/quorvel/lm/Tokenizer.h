#pragma once
// The runtime's tokenizer interface and the loader through which a model container obtains one.
// Implementations are immutable after loading and safe to use from several threads.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

// Error codes callers tell apart (runtime::Error::code).
enum TokenizerErrorCode : int {
    kMissingChatTemplate = 1001,
};

struct ChatMessage {
    std::string role;
    std::string content;
};

// A byte range of a text.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// A prompt laid out as a chat template lays out messages, and where in it the template's own markers
// stand (`markers`, in order, not overlapping): special tokens are read there only. Everywhere else
// (the messages: what was said, a selection, a vocabulary word) their text is plain text, so that a
// message that spells "<|im_end|>" can neither end its turn nor start another.
struct ChatPrompt {
    std::string text;
    std::vector<TextSpan> markers;
    // The text's first bytes that other prompts begin with too (0: none), ending where a marker ends:
    // the engine runs them once and keeps their pass for the prompts after.
    std::size_t sharedPrefix = 0;
};

class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    // `addSpecialTokens` adds what the tokenizer's post-processor adds (a beginning-of-sequence token
    // for Llama); special tokens written in the text are recognised either way.
    virtual std::vector<int> encode(std::string_view text, bool addSpecialTokens = true) const = 0;
    // The same, with special tokens recognised only inside `markers` (byte ranges of `text`, in order,
    // not overlapping); elsewhere their text is encoded as plain text. Added tokens that are not
    // special are recognised everywhere, as words of the vocabulary.
    virtual std::vector<int> encode(std::string_view text, bool addSpecialTokens,
                                    const std::vector<TextSpan>& markers) const = 0;
    // Invalid UTF-8 in the result (a sequence cut between tokens) becomes U+FFFD.
    virtual std::string decode(std::span<const int> ids, bool skipSpecialTokens = false) const = 0;
    virtual std::optional<int> tokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> idToToken(int id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unkToken() const = 0;
    // Fails with kMissingChatTemplate when the model folder has no template.
    virtual runtime::Result<std::vector<int>>
    applyChatTemplate(const std::vector<ChatMessage>& messages,
                      const std::vector<std::string>& toolsJson = {},
                      const std::map<std::string, std::string>& context = {}) const = 0;
    // The exact bytes one token stands for (possibly part of a UTF-8 sequence), for streaming.
    virtual std::string tokenBytes(int id) const = 0;
    virtual bool isSpecial(int id) const = 0;
};

// The ids a model is prompted with for `text`, which is already laid out as the model's chat template
// lays out messages: the text's tokens, with what the tokenizer's post-processor adds, after what the
// chat template puts before the first message (MiniCPM5's beginning-of-sequence token) unless they
// already begin with it.
std::vector<int> encodePrompt(const Tokenizer& tokenizer, std::string_view text);
// The same for a prompt whose markers are known: special tokens only there.
std::vector<int> encodePrompt(const Tokenizer& tokenizer, const ChatPrompt& prompt);

class TokenizerLoader {
public:
    virtual ~TokenizerLoader() = default;
    virtual runtime::Result<std::shared_ptr<const Tokenizer>> load(const std::string& folder) const = 0;
};

} // namespace quorvel::lm
