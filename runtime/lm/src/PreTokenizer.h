#pragma once
// The normaliser and pre-tokenizer steps of "tokenizer.json" that byte-level BPE models use. ICU
// runs the split patterns: they use \p{L}, \p{N}, (?i:...) and look-ahead, which std::regex lacks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

class TextNormalizer {
public:
    // null, NFC, NFD, NFKC, NFKD or a Sequence of them.
    static runtime::Result<TextNormalizer> fromJson(const nlohmann::json& description);
    std::string apply(const std::string& text) const;

private:
    std::vector<std::string> forms_;
};

// The work the split patterns may do for one encode, in ICU's time units (some ten thousand steps of
// its engine each, the same on every machine): a base plus one unit per 20 bytes of text. The
// byte-level patterns use under three per thousand bytes, so only a pattern that backtracks without
// end runs out; the search that runs out stops, and the text not yet split stays in whole pieces.
// ICU reports work only in whole units and starts counting afresh for each piece, so a piece that
// takes less than a unit goes uncharged: a hostile pattern still costs some microseconds per byte.
struct SearchBudget {
    std::int64_t units;
    static SearchBudget forText(std::size_t bytes) { return {2000 + std::int64_t(bytes / 20)}; }
};

class PreTokenizer {
public:
    // null, ByteLevel, Split, or a Sequence of them.
    static runtime::Result<std::shared_ptr<const PreTokenizer>> fromJson(const nlohmann::json& description);
    ~PreTokenizer();

    // The words of one piece of text, each already mapped to byte-level characters.
    std::vector<std::string> split(const std::string& text, SearchBudget& budget) const;

    struct Step;

private:
    PreTokenizer() = default;
    std::vector<std::unique_ptr<Step>> steps_;
    bool byteLevel_ = false;
};

// Byte-level mapping: bytes 33–126, 161–172 and 174–255 stand for themselves, the other 68 for
// U+0100 onwards in order, so every byte has a printable character.
std::string byteLevelEncode(std::string_view bytes);
// The inverse; characters outside the map keep their own UTF-8 bytes.
std::string byteLevelDecode(std::string_view token);

} // namespace quorvel::lm
