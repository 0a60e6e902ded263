#pragma once
// Byte-level BPE read from "tokenizer.json" (with "tokenizer_config.json" for the special-token
// names and the chat template), as the Qwen and Llama model folders ship it.
//
// Encoding: added tokens are split out first (longest match; special ones only where the caller allows
// them), then each remaining piece is normalised, split by the pre-tokenizer's pattern, mapped byte by
// byte onto printable characters and merged by rank.
#include <memory>
#include <string>

#include "quorvel/lm/Tokenizer.h"

namespace quorvel::lm {

class BpeTokenizer final : public Tokenizer {
public:
    static runtime::Result<std::shared_ptr<const BpeTokenizer>> fromFolder(const std::string& folder);
    // `configJson` may be empty (no tokenizer_config.json); `chatTemplate` overrides the config's.
    static runtime::Result<std::shared_ptr<const BpeTokenizer>>
    fromJson(const std::string& tokenizerJson, const std::string& configJson,
             const std::string& chatTemplate = {});
    ~BpeTokenizer() override;

    std::vector<int> encode(std::string_view text, bool addSpecialTokens = true) const override;
    std::vector<int> encode(std::string_view text, bool addSpecialTokens,
                            const std::vector<TextSpan>& markers) const override;
    std::string decode(std::span<const int> ids, bool skipSpecialTokens = false) const override;
    std::optional<int> tokenToId(std::string_view token) const override;
    std::optional<std::string> idToToken(int id) const override;
    std::optional<std::string> bosToken() const override;
    std::optional<std::string> eosToken() const override;
    std::optional<std::string> unkToken() const override;
    runtime::Result<std::vector<int>>
    applyChatTemplate(const std::vector<ChatMessage>& messages,
                      const std::vector<std::string>& toolsJson = {},
                      const std::map<std::string, std::string>& context = {}) const override;
    std::string tokenBytes(int id) const override;
    bool isSpecial(int id) const override;

    struct Impl;

private:
    // Special tokens only inside `markers` of the (repaired) text; everywhere when none are given.
    std::vector<int> encodeWith(const std::string& input, bool addSpecialTokens,
                                const std::vector<TextSpan>* markers) const;
    explicit BpeTokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Loads BpeTokenizer from the folder's files.
class FileTokenizerLoader final : public TokenizerLoader {
public:
    runtime::Result<std::shared_ptr<const Tokenizer>> load(const std::string& folder) const override;
};

} // namespace quorvel::lm
