#include "PreTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;

namespace {

// The pattern ByteLevel applies itself when its use_regex is on.
constexpr const char* kByteLevelPattern =
    "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

struct ByteMap {
    std::array<char32_t, 256> toChar{};
    std::array<int, 512> toByte{}; // indexed by code point < 512; -1 when unmapped

    ByteMap() {
        toByte.fill(-1);
        int extra = 0;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            toChar[std::size_t(b)] = printable ? char32_t(b) : char32_t(256 + extra++);
            toByte[toChar[std::size_t(b)]] = b;
        }
    }
};

const ByteMap& byteMap() {
    static const ByteMap map;
    return map;
}

// ICU calls this once per time unit of a search; a false answer stops the search.
UBool chargeBudget(const void* context, int32_t) {
    auto* budget = static_cast<SearchBudget*>(const_cast<void*>(context));
    return --budget->units > 0;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string byteLevelEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes)
        appendUtf8(out, byteMap().toChar[static_cast<unsigned char>(b)]);
    return out;
}

std::string byteLevelDecode(std::string_view token) {
    std::string out;
    std::size_t i = 0;
    while (i < token.size()) {
        const auto b0 = static_cast<unsigned char>(token[i]);
        char32_t c = b0;
        std::size_t length = 1;
        if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < token.size()) {
            c = char32_t((b0 & 0x1F) << 6 | (static_cast<unsigned char>(token[i + 1]) & 0x3F));
            length = 2;
        }
        if (c < 512 && byteMap().toByte[c] >= 0)
            out += char(byteMap().toByte[c]);
        else
            out.append(token.substr(i, length));
        i += length;
    }
    return out;
}

// ---------------------------------------------------------------------------- normaliser

Result<TextNormalizer> TextNormalizer::fromJson(const nlohmann::json& description) {
    TextNormalizer normalizer;
    if (description.is_null()) return normalizer;
    const std::string type = description.value("type", "");
    if (type == "Sequence") {
        for (const auto& inner : description.value("normalizers", nlohmann::json::array())) {
            auto part = fromJson(inner);
            if (!part) return part;
            normalizer.forms_.insert(normalizer.forms_.end(), part->forms_.begin(), part->forms_.end());
        }
        return normalizer;
    }
    if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") {
        normalizer.forms_.push_back(type);
        return normalizer;
    }
    return Error{"unsupported normalizer \"" + type + "\""};
}

std::string TextNormalizer::apply(const std::string& text) const {
    if (forms_.empty()) return text;
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    for (const auto& form : forms_) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = form == "NFC"    ? icu::Normalizer2::getNFCInstance(status)
                                             : form == "NFD"  ? icu::Normalizer2::getNFDInstance(status)
                                             : form == "NFKC" ? icu::Normalizer2::getNFKCInstance(status)
                                                              : icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status)) continue;
        icu::UnicodeString normalized = normalizer->normalize(value, status);
        if (U_SUCCESS(status)) value = normalized;
    }
    std::string out;
    value.toUTF8String(out);
    return out;
}

// ---------------------------------------------------------------------------- pre-tokenizer

struct PreTokenizer::Step {
    enum class Behavior { Isolated, Removed, MergedWithPrevious, MergedWithNext };
    std::unique_ptr<icu::RegexPattern> pattern; // null: no splitting
    Behavior behavior = Behavior::Isolated;
    bool addPrefixSpace = false;

    // Splits every piece by the pattern.
    std::vector<std::string> apply(const std::vector<std::string>& pieces, SearchBudget& budget) const {
        std::vector<std::string> out;
        for (const auto& piece : pieces) {
            std::string text = piece;
            if (addPrefixSpace && !text.empty() && text[0] != ' ') text.insert(0, " ");
            if (!pattern || budget.units <= 0) {
                out.push_back(text);
                continue;
            }
            const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(u, status));
            if (U_FAILURE(status)) {
                out.push_back(text);
                continue;
            }
            // A pattern from a downloaded file may backtrack without end; a search that runs out of
            // budget (or of backtracking stack) ends the splitting, and the rest stays one piece.
            matcher->setMatchCallback(chargeBudget, &budget, status);
            const auto take = [&](int32_t begin, int32_t end) {
                std::string s;
                u.tempSubStringBetween(begin, end).toUTF8String(s);
                return s;
            };
            int32_t last = 0;
            std::vector<std::pair<std::string, bool>> parts; // text, is a match
            while (matcher->find(status) && U_SUCCESS(status)) {
                const int32_t begin = matcher->start(status), end = matcher->end(status);
                if (end == begin) continue; // empty matches split nothing
                if (begin > last) parts.emplace_back(take(last, begin), false);
                parts.emplace_back(take(begin, end), true);
                last = end;
            }
            if (last < u.length()) parts.emplace_back(take(last, u.length()), false);
            std::vector<std::string> joined;
            for (auto& [part, isMatch] : parts) {
                switch (behavior) {
                case Behavior::Isolated:
                    joined.push_back(std::move(part));
                    break;
                case Behavior::Removed:
                    if (!isMatch) joined.push_back(std::move(part));
                    break;
                case Behavior::MergedWithPrevious:
                    if (isMatch && !joined.empty())
                        joined.back() += part;
                    else
                        joined.push_back(std::move(part));
                    break;
                case Behavior::MergedWithNext:
                    break; // joined below
                }
            }
            if (behavior == Behavior::MergedWithNext) {
                // A match joins the piece after it.
                std::vector<std::string> merged;
                bool carry = false;
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    if (carry)
                        merged.back() += parts[i].first;
                    else
                        merged.push_back(parts[i].first);
                    carry = parts[i].second;
                }
                joined = std::move(merged);
            }
            for (auto& part : joined)
                if (!part.empty()) out.push_back(std::move(part));
        }
        return out;
    }
};

PreTokenizer::~PreTokenizer() = default;

namespace {

Result<std::unique_ptr<icu::RegexPattern>> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
    if (U_FAILURE(status))
        return Error{"pre-tokenizer pattern does not compile: " + std::string(u_errorName(status))};
    return compiled;
}

std::string escapeLiteral(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

} // namespace

Result<std::shared_ptr<const PreTokenizer>> PreTokenizer::fromJson(const nlohmann::json& description) {
    std::shared_ptr<PreTokenizer> pre(new PreTokenizer);
    std::vector<nlohmann::json> list;
    if (description.is_object() && description.value("type", "") == "Sequence") {
        for (const auto& inner : description.value("pretokenizers", nlohmann::json::array()))
            list.push_back(inner);
    } else if (!description.is_null()) {
        list.push_back(description);
    }
    for (const auto& item : list) {
        const std::string type = item.is_object() ? item.value("type", "") : "";
        auto step = std::make_unique<Step>();
        if (type == "ByteLevel") {
            pre->byteLevel_ = true;
            step->addPrefixSpace = item.value("add_prefix_space", false);
            if (item.value("use_regex", true)) {
                auto compiled = compile(kByteLevelPattern);
                if (!compiled) return Error{compiled.error()};
                step->pattern = std::move(*compiled);
            }
        } else if (type == "Split") {
            const auto& pattern = item.value("pattern", nlohmann::json::object());
            std::string source;
            if (pattern.contains("Regex") && pattern["Regex"].is_string())
                source = pattern["Regex"].get<std::string>();
            else if (pattern.contains("String") && pattern["String"].is_string())
                source = escapeLiteral(pattern["String"].get<std::string>());
            else
                return Error{"Split pre-tokenizer without a pattern"};
            if (item.value("invert", false)) return Error{"inverted Split pre-tokenizers are not supported"};
            const std::string behavior = item.value("behavior", "Isolated");
            if (behavior == "Isolated")
                step->behavior = Step::Behavior::Isolated;
            else if (behavior == "Removed")
                step->behavior = Step::Behavior::Removed;
            else if (behavior == "MergedWithPrevious")
                step->behavior = Step::Behavior::MergedWithPrevious;
            else if (behavior == "MergedWithNext")
                step->behavior = Step::Behavior::MergedWithNext;
            else
                return Error{"unsupported Split behavior \"" + behavior + "\""};
            auto compiled = compile(source);
            if (!compiled) return Error{compiled.error()};
            step->pattern = std::move(*compiled);
        } else {
            return Error{"unsupported pre-tokenizer \"" + type + "\""};
        }
        pre->steps_.push_back(std::move(step));
    }
    if (!pre->byteLevel_) return Error{"only byte-level tokenizers are supported"};
    return std::shared_ptr<const PreTokenizer>(std::move(pre));
}

std::vector<std::string> PreTokenizer::split(const std::string& text, SearchBudget& budget) const {
    std::vector<std::string> pieces{text};
    for (const auto& step : steps_)
        pieces = step->apply(pieces, budget);
    for (auto& piece : pieces)
        piece = byteLevelEncode(piece);
    return pieces;
}

} // namespace quorvel::lm
