/*
 * Loads a byte-pair tokenizer from JSON, encodes text to ids, decodes ids to text and lays out
 * chat prompts. Loading fills one Impl step by step, and the order counts: merges are resolved
 * against the vocabulary, and the post-processor's names against the vocabulary plus the added
 * tokens. Encoding repairs the UTF-8, cuts the input at added tokens, and sends the text between
 * them through the normaliser, the pre-tokenizer and the merge loop, word by word. After loading
 * only the word cache changes, under its mutex, so const calls can share one tokenizer across
 * threads.
 */
#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/runtime/Files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <queue>
#include <unordered_map>

#include "JsonValues.h"
#include "PreTokenizer.h"
#include "Utf8.h"

namespace quorvel::lm {

using json_values::tokenId;
using nlohmann::json;
using runtime::Error;
using runtime::Result;

namespace {

// A token matched literally in the input before normalising and splitting, so its text does not go
// through the merges.
struct AddedToken {
    int id = 0;
    std::string content;
    // Special tokens can be confined to marker spans when encoding and left out when decoding.
    bool special = false;
    // Refuses a match that touches a word byte on either side.
    bool singleWord = false;
    // Whitespace before (lstrip) or after (rstrip) a match is swallowed with it and yields no ids.
    bool lstrip = false;
    bool rstrip = false;
};

// Special-token entries are a string or an object with "content".
std::optional<std::string> tokenText(const json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains("content") && (*it)["content"].is_string())
        return (*it)["content"].get<std::string>();
    // A member of another type, JSON null included, counts as absent rather than as an error.
    return std::nullopt;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isWordByte(char c) {
    // The cast is needed because std::isalnum is undefined for negative values. Bytes from 0x80 up
    // belong to multi-byte characters, so any non-ASCII character, punctuation too, counts as part
    // of a word.
    const auto b = static_cast<unsigned char>(c);
    return std::isalnum(b) || c == '_' || b >= 0x80;
}

// Whether a template's first output is the beginning-of-sequence token: "{{ bos_token }}", with or without
// the spaces and the whitespace-trimming dashes of Jinja.
bool startsWithBos(std::string_view text) {
    // Both helpers shorten the local view from the front. "{{- bos_token }}" passes each step,
    // while "{{ bos_token + x }}" fails at the closing braces because '+' is not skipped.
    const auto skip = [&](std::string_view chars) {
        while (!text.empty() && chars.find(text.front()) != std::string_view::npos)
            text.remove_prefix(1);
    };
    const auto take = [&](std::string_view word) {
        if (!text.starts_with(word)) return false;
        text.remove_prefix(word.size());
        return true;
    };
    skip(" \t\r\n");
    if (!take("{{")) return false;
    skip("- ");
    if (!take("bos_token")) return false;
    skip("- ");
    return take("}}");
}

// Walking a nested JSON value recurses (copies, nested normaliser sequences); tokenizer files nest a
// handful of levels, so anything this deep is a broken or hostile file, refused before it is walked.
constexpr int kMaxJsonDepth = 64;

// Malformed text gives a discarded value instead of an exception, since the last argument turns
// exceptions off. The callback keeps every value and only notes the depth, so the caller must look
// at tooDeep before it walks the result; each call resets the flag.
json parseShallow(const std::string& text, bool& tooDeep) {
    tooDeep = false;
    return json::parse(
        text,
        [&](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth) tooDeep = true;
            return true;
        },
        false);
}

// A member of an object, or null; by reference, since the vocabulary and merges are large.
const json& member(const json& object, const char* key) {
    // Static, so that the reference returned for a missing member stays valid. Other results point
    // into object, which has to outlive them.
    static const json null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

struct Merge {
    // Position in the file's merge list; a lower rank merges earlier.
    int rank = 0;
    int id = 0; // the merged token
};

// Order matters: (1, 2) gives 0x0000000100000002 and (2, 1) another key. Going through 32-bit
// unsigned keeps a negative right id from spreading its sign over the left half.
std::uint64_t pairKey(int left, int right) {
    return std::uint64_t(std::uint32_t(left)) << 32 | std::uint32_t(right);
}

// Entries kept in the per-word cache before it starts afresh; bounds memory on long sessions. Longer
// words are not kept: they are rare, and a few huge ones would hold the memory instead.
constexpr std::size_t kCacheEntries = 50000;
constexpr std::size_t kCachedWordBytes = 256;

} // namespace

// Filled once by the readers below, then used only through const methods.
struct BpeTokenizer::Impl {
    // Also holds added tokens, so lookups by text find both kinds.
    std::unordered_map<std::string, int> vocab;
    std::unordered_map<int, std::string> tokens;     // id → token text (vocabulary and added tokens)
    std::unordered_map<std::uint64_t, Merge> merges; // by the pair's ids
    std::vector<AddedToken> added;                   // longest content first
    // These pointers, like those in addedById, point into added, which must not grow or be
    // reordered once they are set.
    std::array<std::vector<const AddedToken*>, 256> addedByFirstByte; // each longest first
    std::unordered_map<int, const AddedToken*> addedById;
    TextNormalizer normalizer;
    std::shared_ptr<const PreTokenizer> preTokenizer;
    // When set, a word that is itself in the vocabulary becomes that one token without any
    // merging.
    bool ignoreMerges = false;
    // Stands in for characters outside the vocabulary; when unset, they are dropped from the
    // output.
    std::optional<int> unkId;
    std::vector<int> prefixIds, suffixIds; // the post-processor's single-sequence template
    std::optional<std::string> bos, eos, unk;
    std::string chatTemplate;

    // Guards cache, the one member that const methods modify.
    mutable std::mutex cacheMutex;
    mutable std::unordered_map<std::string, std::vector<int>> cache;

    void encodeWord(const std::string& word, std::vector<int>& out) const;
    void encodeText(const std::string& text, std::vector<int>& out, SearchBudget& budget) const;
    std::vector<int> mergeWord(const std::string& word) const;
    const Merge* findMerge(int left, int right) const;
};

const Merge* BpeTokenizer::Impl::findMerge(int left, int right) const {
    // Characters outside the vocabulary carry id -1 and so end up without a merge.
    if (left < 0 || right < 0) return nullptr;
    const auto it = merges.find(pairKey(left, right));
    return it == merges.end() ? nullptr : &it->second;
}

// The lowest-ranked adjacent pair merges first, the leftmost of equal ranks first, until no pair has
// a merge. Candidate pairs wait in a heap and the symbols form a linked list, so a long word costs
// n log n rather than a full rescan per merge.
std::vector<int> BpeTokenizer::Impl::mergeWord(const std::string& word) const {
    struct Symbol {
        int id; // -1: a character outside the vocabulary, which merges with nothing
        // Indices into symbols rather than pointers; -1 marks either end of the list.
        int prev, next;
        bool merged = false; // absorbed into the symbol before it
    };
    std::vector<Symbol> symbols;
    std::string character;
    for (std::size_t i = 0; i < word.size(); i += character.size()) {
        const int length = utf8::sequenceLength(std::string_view(word).substr(i));
        character.assign(word, i, length > 0 ? std::size_t(length) : 1); // a bad byte is a character
        const auto it = vocab.find(character);
        const int at = int(symbols.size());
        symbols.push_back({it == vocab.end() ? -1 : it->second, at - 1, at + 1});
    }
    if (symbols.empty()) return {};
    // The loop linked each symbol to the one after it, so the last one points past the end until
    // this.
    symbols.back().next = -1;

    using Candidate = std::pair<int, int>; // rank, left symbol
    // std::greater makes this a min-heap on (rank, index): the lowest rank comes out first and,
    // among equals, the leftmost symbol.
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates;
    const auto consider = [&](int left) {
        if (left < 0 || symbols[std::size_t(left)].next < 0) return;
        const Symbol& a = symbols[std::size_t(left)];
        if (const Merge* merge = findMerge(a.id, symbols[std::size_t(a.next)].id))
            candidates.emplace(merge->rank, left);
    };
    for (int i = 0; i < int(symbols.size()); ++i)
        consider(i);
    while (!candidates.empty()) {
        const auto [rank, left] = candidates.top();
        candidates.pop();
        Symbol& a = symbols[std::size_t(left)];
        // Outdated entries are not removed from the heap but recognised here: the left symbol was
        // absorbed, or it has no right neighbour any more.
        if (a.merged || a.next < 0) continue;
        Symbol& b = symbols[std::size_t(a.next)];
        // A pair changes when either side merged since it was queued; each rank names one pair.
        const Merge* merge = findMerge(a.id, b.id);
        if (!merge || merge->rank != rank) continue;
        // The left symbol takes the merged id and the right one leaves the list. With merges l+o
        // at rank 0 and lo+w at rank 1, "low" first becomes lo, w; consider(left) then queues (1,
        // 0), and the next round gives the single token low.
        a.id = merge->id;
        b.merged = true;
        a.next = b.next;
        if (a.next >= 0) symbols[std::size_t(a.next)].prev = left;
        // Only the two pairs that include the new symbol have changed, so only these are queued
        // again.
        consider(a.prev);
        consider(left);
    }
    std::vector<int> ids;
    // Starting at 0 works because a merge absorbs the right-hand symbol, so the first one stays in
    // the list.
    for (int i = 0; i >= 0; i = symbols[std::size_t(i)].next) {
        const int id = symbols[std::size_t(i)].id;
        if (id >= 0)
            ids.push_back(id);
        else if (unkId)
            ids.push_back(*unkId);
    }
    return ids;
}

// The lock is held for the lookup and for the insertion but not for the merging between them. Two
// threads may thus work out the same word; they get equal ids, and emplace keeps whichever came
// first.
void BpeTokenizer::Impl::encodeWord(const std::string& word, std::vector<int>& out) const {
    const bool cacheable = word.size() <= kCachedWordBytes;
    if (cacheable) {
        std::lock_guard lock(cacheMutex);
        if (const auto it = cache.find(word); it != cache.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            return;
        }
    }
    std::vector<int> ids;
    const auto whole = vocab.find(word);
    if (ignoreMerges && whole != vocab.end())
        ids.push_back(whole->second);
    else
        ids = mergeWord(word);
    // The ids are copied to the output before the cache takes them by move.
    out.insert(out.end(), ids.begin(), ids.end());
    if (!cacheable) return;
    std::lock_guard lock(cacheMutex);
    if (cache.size() >= kCacheEntries) cache.clear();
    cache.emplace(word, std::move(ids));
}

void BpeTokenizer::Impl::encodeText(const std::string& text, std::vector<int>& out,
                                    SearchBudget& budget) const {
    // Each stretch of text between added tokens is normalised and split separately, while the
    // budget passed in is shared by all stretches of one input.
    if (text.empty()) return;
    for (const auto& word : preTokenizer->split(normalizer.apply(text), budget))
        encodeWord(word, out);
}

BpeTokenizer::BpeTokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because a unique_ptr can delete its object only where the type is complete, and
// Impl is completed in this source file.
BpeTokenizer::~BpeTokenizer() = default;

Result<std::shared_ptr<const BpeTokenizer>> BpeTokenizer::fromFolder(const std::string& folder) {
    const std::filesystem::path dir(folder);
    // Only tokenizer.json is required. The other two become empty strings when they cannot be
    // read, which fromJson takes as no settings and no separate template.
    const auto tokenizer = runtime::readWholeFile(dir / "tokenizer.json");
    if (!tokenizer) return Error{"cannot read tokenizer.json in '" + folder + "'"};
    const std::string config = runtime::readWholeFile(dir / "tokenizer_config.json").value_or("");
    const std::string chatTemplate = runtime::readWholeFile(dir / "chat_template.jinja").value_or("");
    return fromJson(*tokenizer, config, chatTemplate);
}

namespace {

using Impl = BpeTokenizer::Impl;

runtime::Status readModel(const json& model, Impl& impl) {
    // A model without a type is taken as BPE.
    if (model.is_object() && model.value("type", "BPE") != "BPE")
        return Error{"unsupported tokenizer model \"" + model.value("type", "") + "\""};
    // member gives null for a missing model as well, so this check also covers that case and has
    // to precede the direct indexing below.
    if (!member(model, "vocab").is_object()) return Error{"tokenizer.json has no vocabulary"};
    for (const auto& [token, value] : model["vocab"].items()) {
        const auto id = tokenId(value);
        if (!id) return Error{"vocabulary entry '" + token + "' has no valid id"};
        impl.vocab[token] = *id;
        impl.tokens[*id] = token;
    }
    const json& merges = member(model, "merges");
    if (!merges.is_null() && !merges.is_array()) return Error{"tokenizer.json has a malformed merge"};
    int rank = 0;
    for (const auto& merge : merges) {
        // Older files write "a b", newer ones ["a", "b"] (which allows spaces inside tokens).
        std::string a, b;
        if (merge.is_string()) {
            const std::string text = merge.get<std::string>();
            // The search starts at index 1 so that a left token may itself begin with a space: " a
            // b" splits into " a" and "b".
            const auto space = text.find(' ', 1);
            if (space == std::string::npos) return Error{"merge \"" + text + "\" is not a pair"};
            a = text.substr(0, space);
            b = text.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            a = merge[0].get<std::string>();
            b = merge[1].get<std::string>();
        } else {
            return Error{"tokenizer.json has a malformed merge"};
        }
        // Merging works on ids, so both sides and the result must be tokens.
        const auto left = impl.vocab.find(a), right = impl.vocab.find(b), merged = impl.vocab.find(a + b);
        if (left == impl.vocab.end() || right == impl.vocab.end() || merged == impl.vocab.end())
            return Error{"merge \"" + a + " " + b + "\" names a token outside the vocabulary"};
        // For a pair listed twice emplace keeps the first, lower rank. The counter advances either
        // way, so each stored rank belongs to one pair, which mergeWord relies on to spot outdated
        // candidates.
        impl.merges.emplace(pairKey(left->second, right->second), Merge{rank++, merged->second});
    }
    impl.ignoreMerges = model.value("ignore_merges", false);
    // The merge loop joins plain token texts and adds no such marks, so a model that uses them is
    // refused instead of being encoded wrongly.
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"})
        if (member(model, key).is_string() && !model[key].get<std::string>().empty())
            return Error{std::string("tokenizers with a ") + key + " are not supported"};
    if (member(model, "unk_token").is_string()) {
        const auto it = impl.vocab.find(model["unk_token"].get<std::string>());
        // An unknown token missing from the vocabulary is no error; unkId just stays unset.
        if (it != impl.vocab.end()) impl.unkId = it->second;
    }
    return {};
}

runtime::Status readAddedTokens(const json& list, Impl& impl) {
    if (!list.is_null() && !list.is_array()) return Error{"tokenizer.json has a malformed added token"};
    for (const auto& entry : list) {
        const auto id = tokenId(member(entry, "id"));
        const json& content = member(entry, "content");
        // Empty content is refused: it has no first byte to index by, and as a match it would not
        // move the encoder forward.
        if (!id || !content.is_string() || content.get<std::string>().empty())
            return Error{"tokenizer.json has a malformed added token"};
        AddedToken token{*id,
                         content.get<std::string>(),
                         entry.value("special", false),
                         entry.value("single_word", false),
                         entry.value("lstrip", false),
                         entry.value("rstrip", false)};
        // The added token's text replaces what the vocabulary gave for this id, whereas the
        // emplace below keeps the vocabulary's id if the text is already there.
        impl.tokens[token.id] = token.content;
        impl.vocab.emplace(token.content, token.id);
        impl.added.push_back(std::move(token));
    }
    // Longest first lets "<a>b" win over "<a>" where both match; the stable sort keeps file order
    // among equal lengths.
    std::stable_sort(impl.added.begin(), impl.added.end(), [](const AddedToken& a, const AddedToken& b) {
        return a.content.size() > b.content.size();
    });
    // Pointers are taken only now, after the last push_back and the sort, since either would make
    // them point at the wrong token or at freed memory. Filling in sorted order leaves each list
    // longest first too.
    for (const auto& token : impl.added) {
        impl.addedById[token.id] = &token;
        impl.addedByFirstByte[static_cast<unsigned char>(token.content[0])].push_back(&token);
    }
    return {};
}

// The post-processor's template for one sequence: special tokens around the text ("$A").
runtime::Status readPostProcessor(const json& post, Impl& impl) {
    // A Sequence is unpacked one level, so a single processor and a list of them take the same
    // path; null leaves the list empty.
    std::vector<const json*> processors;
    if (post.is_object() && post.value("type", "") == "Sequence") {
        for (const auto& p : member(post, "processors"))
            processors.push_back(&p);
    } else if (!post.is_null()) {
        processors.push_back(&post);
    }
    for (const json* p : processors) {
        const std::string type = p->is_object() ? p->value("type", "") : "";
        // Skipped because it contributes no tokens to the template.
        if (type == "ByteLevel") continue;
        if (type != "TemplateProcessing") return Error{"unsupported post-processor \"" + type + "\""};
        // Tokens before the text piece become the prefix and those after it the suffix: with "<s>
        // $A </s>" the id of <s> goes to prefixIds and that of </s> to suffixIds.
        bool afterText = false;
        for (const auto& piece : member(*p, "single")) {
            if (piece.contains("Sequence")) {
                afterText = true;
            } else if (piece.contains("SpecialToken")) {
                const std::string name = piece["SpecialToken"].value("id", "");
                const auto it = impl.vocab.find(name);
                if (it == impl.vocab.end()) return Error{"post-processor names unknown token '" + name + "'"};
                (afterText ? impl.suffixIds : impl.prefixIds).push_back(it->second);
            }
        }
    }
    return {};
}

// Stops at the first failure. The post-processor comes last because its token names may be defined
// by the added tokens.
runtime::Status readTokenizer(const json& root, Impl& impl) {
    if (auto status = readModel(member(root, "model"), impl); !status) return status;
    if (auto status = readAddedTokens(member(root, "added_tokens"), impl); !status) return status;
    auto normalizer = TextNormalizer::fromJson(member(root, "normalizer"));
    if (!normalizer) return Error{normalizer.error()};
    impl.normalizer = std::move(*normalizer);
    auto pre = PreTokenizer::fromJson(member(root, "pre_tokenizer"));
    if (!pre) return Error{pre.error()};
    impl.preTokenizer = std::move(*pre);
    return readPostProcessor(member(root, "post_processor"), impl);
}

void readConfig(const json& config, Impl& impl) {
    impl.bos = tokenText(config, "bos_token");
    impl.eos = tokenText(config, "eos_token");
    impl.unk = tokenText(config, "unk_token");
    // A template already supplied from its own file takes precedence over the one in the
    // configuration.
    if (!impl.chatTemplate.empty()) return;
    const json& t = member(config, "chat_template");
    if (t.is_string()) impl.chatTemplate = t.get<std::string>();
    // Several named templates: the default one serves.
    if (t.is_array())
        for (const auto& named : t)
            if (member(named, "name") == "default" && member(named, "template").is_string())
                impl.chatTemplate = named["template"].get<std::string>();
}

} // namespace

Result<std::shared_ptr<const BpeTokenizer>> BpeTokenizer::fromJson(const std::string& tokenizerJson,
                                                                   const std::string& configJson,
                                                                   const std::string& chatTemplate) {
    // Depth is checked right after each parse, before anything else walks the value and before the
    // second parse resets the flag.
    bool tooDeep = false;
    const json root = parseShallow(tokenizerJson, tooDeep);
    if (tooDeep)
        return Error{"tokenizer.json nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    if (root.is_discarded() || !root.is_object()) return Error{"tokenizer.json is not a JSON object"};
    // Empty text means no configuration, which then behaves like an object without members.
    const json config = configJson.empty() ? json::object() : parseShallow(configJson, tooDeep);
    if (tooDeep)
        return Error{"tokenizer_config.json nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    if (config.is_discarded() || !config.is_object())
        return Error{"tokenizer_config.json is not a JSON object"};

    // Built locally and handed over only when every reader has succeeded, so a failed load leaves
    // no half-filled tokenizer behind.
    auto impl = std::make_unique<Impl>();
    impl->chatTemplate = chatTemplate;
    // The readers ask for values by type; a member of another type throws, and that is a broken file.
    try {
        if (auto status = readTokenizer(root, *impl); !status) return Error{status.error()};
        readConfig(config, *impl);
    } catch (const json::exception& e) {
        return Error{std::string("tokenizer files hold a value of the wrong type: ") + e.what()};
    }
    return std::shared_ptr<const BpeTokenizer>(new BpeTokenizer(std::move(impl)));
}

// Without a marker list, special tokens are recognised wherever their text appears.
std::vector<int> BpeTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    // Invalid UTF-8 becomes U+FFFD here, one per bad byte as decode() does, before ICU converts the
    // pieces: its own replacement takes a whole broken sequence at once, so text would not come back
    // the same through encode and decode.
    return encodeWith(utf8::repaired(text), addSpecialTokens, nullptr);
}

// Special tokens are recognised only inside the given spans, which are byte ranges of text in
// ascending order without overlap; elsewhere their spelling is encoded as plain text.
std::vector<int> BpeTokenizer::encode(std::string_view text, bool addSpecialTokens,
                                      const std::vector<TextSpan>& markers) const {
    // Repaired piece by piece, so that the markers keep their place when a repair lengthens the text.
    std::string input;
    // Spans in the repaired text. If one bad byte precedes a marker at offset 1, the repair writes
    // the three bytes of U+FFFD and the marker moves to offset 3.
    std::vector<TextSpan> repairedMarkers;
    std::size_t at = 0;
    for (const TextSpan& marker : markers) {
        if (marker.offset < at || marker.offset > text.size()) break; // out of order: the rest is text
        // Clamped by subtraction, since offset + length could wrap around for a huge length.
        const std::size_t length = std::min(marker.length, text.size() - marker.offset);
        input += utf8::repaired(text.substr(at, marker.offset - at));
        const std::string markerText = utf8::repaired(text.substr(marker.offset, length));
        repairedMarkers.push_back({input.size(), markerText.size()});
        input += markerText;
        at = marker.offset + length;
    }
    input += utf8::repaired(text.substr(at));
    return encodeWith(input, addSpecialTokens, &repairedMarkers);
}

std::vector<int> BpeTokenizer::encodeWith(const std::string& input, bool addSpecialTokens,
                                          const std::vector<TextSpan>* markers) const {
    const Impl& im = *impl_;
    std::vector<int> ids;
    if (addSpecialTokens) ids = im.prefixIds;
    // Whether a special token may be read at [at, at + length): the markers are in order, and so are
    // the positions asked about.
    std::size_t nextMarker = 0;
    // The token must lie wholly within one span. With a span at offset 5 of length 3, a three-byte
    // token at 5 is allowed, but a four-byte one there, or any at 4, is not. Spans ending at or
    // before the position are passed for good, which works because the scan only moves forward.
    const auto controlAllowed = [&](std::size_t at, std::size_t length) {
        if (!markers) return true;
        while (nextMarker < markers->size() &&
               (*markers)[nextMarker].offset + (*markers)[nextMarker].length <= at)
            ++nextMarker;
        return nextMarker < markers->size() && (*markers)[nextMarker].offset <= at &&
               at + length <= (*markers)[nextMarker].offset + (*markers)[nextMarker].length;
    };
    // One budget for the entire input, so cutting it into many segments does not multiply the
    // search work allowed.
    SearchBudget budget = SearchBudget::forText(input.size());
    std::size_t segmentStart = 0, i = 0;
    while (i < input.size()) {
        const AddedToken* match = nullptr;
        // Only tokens beginning with this byte are tried. A candidate that fails a condition is
        // skipped rather than ending the search, since a shorter one may still fit.
        for (const AddedToken* token : im.addedByFirstByte[static_cast<unsigned char>(input[i])]) {
            if (input.compare(i, token->content.size(), token->content) != 0) continue;
            if (token->special && !controlAllowed(i, token->content.size())) continue;
            if (token->singleWord) {
                const bool wordBefore = i > 0 && isWordByte(input[i - 1]);
                const std::size_t end = i + token->content.size();
                const bool wordAfter = end < input.size() && isWordByte(input[end]);
                if (wordBefore || wordAfter) continue;
            }
            match = token; // the list is longest first
            break;
        }
        if (!match) {
            ++i;
            continue;
        }
        // For "a <m> b" with both strip flags, the match at 2 gives textEnd = 1 and next = 6: "a"
        // is encoded, the token's id follows, and scanning resumes at "b". Stripping to the left
        // stops at segmentStart, so it cannot reach into the previous match.
        std::size_t textEnd = i, next = i + match->content.size();
        if (match->lstrip)
            while (textEnd > segmentStart && isSpace(input[textEnd - 1]))
                --textEnd;
        if (match->rstrip)
            while (next < input.size() && isSpace(input[next]))
                ++next;
        // The preceding text is encoded before the token's id is appended, which keeps the ids in
        // input order.
        im.encodeText(input.substr(segmentStart, textEnd - segmentStart), ids, budget);
        ids.push_back(match->id);
        segmentStart = i = next;
    }
    // After a match at the very end this is an empty string, which encodeText ignores.
    im.encodeText(input.substr(segmentStart), ids, budget);
    if (addSpecialTokens) ids.insert(ids.end(), im.suffixIds.begin(), im.suffixIds.end());
    return ids;
}

std::string BpeTokenizer::tokenBytes(int id) const {
    // Added tokens hold their literal text, while vocabulary entries are spelled in the byte-level
    // alphabet and need decoding; hence this lookup comes first. An unknown id yields no bytes.
    if (const auto added = impl_->addedById.find(id); added != impl_->addedById.end())
        return added->second->content;
    const auto it = impl_->tokens.find(id);
    return it == impl_->tokens.end() ? std::string() : byteLevelDecode(it->second);
}

bool BpeTokenizer::isSpecial(int id) const {
    const auto it = impl_->addedById.find(id);
    return it != impl_->addedById.end() && it->second->special;
}

std::string BpeTokenizer::decode(std::span<const int> ids, bool skipSpecialTokens) const {
    // The bytes of all tokens are joined before the repair, because one character may be split
    // across tokens; repairing each token separately would turn its parts into replacement
    // characters.
    std::string bytes;
    for (const int id : ids)
        if (!(skipSpecialTokens && isSpecial(id))) bytes += tokenBytes(id);
    return utf8::repaired(bytes);
}

std::optional<int> BpeTokenizer::tokenToId(std::string_view token) const {
    const auto it = impl_->vocab.find(std::string(token));
    if (it == impl_->vocab.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> BpeTokenizer::idToToken(int id) const {
    // Returns the stored spelling, so a vocabulary token comes back in its byte-level form, unlike
    // in decode.
    const auto it = impl_->tokens.find(id);
    if (it == impl_->tokens.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> BpeTokenizer::bosToken() const {
    return impl_->bos;
}
std::optional<std::string> BpeTokenizer::eosToken() const {
    return impl_->eos;
}
// Comes from the configuration; the id used for unknown characters is set separately from the
// model section.
std::optional<std::string> BpeTokenizer::unkToken() const {
    return impl_->unk;
}

Result<std::vector<int>>
BpeTokenizer::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                const std::vector<std::string>& toolsJson,
                                const std::map<std::string, std::string>& context) const {
    // The template is not executed, only searched for its marker text, and the layout is then
    // written out by the code below. Tools are refused because that layout has no place for them.
    if (impl_->chatTemplate.empty())
        return Error{"This tokenizer has no chat template.", kMissingChatTemplate};
    // We render the ChatML layout that Qwen templates produce (MiniCPM5's puts the beginning-of-sequence
    // token first); other template languages would need a template engine this runtime does not have.
    if (impl_->chatTemplate.find("<|im_start|>") == std::string::npos || !toolsJson.empty())
        return Error{"This chat template is not supported."};
    // The template's markers are control tokens; the messages' text is plain text.
    std::string text;
    std::vector<TextSpan> markers;
    // Records the span before appending, so the offset is where the token begins.
    const auto marker = [&](const std::string& token) {
        markers.push_back({text.size(), token.size()});
        text += token;
    };
    if (impl_->bos && startsWithBos(impl_->chatTemplate)) marker(*impl_->bos);
    for (const auto& message : messages) {
        marker("<|im_start|>");
        // Role and content stay outside the marker spans, so a control token spelled in a message
        // is encoded as ordinary text. One user message "Hi", without a beginning token, puts
        // markers at offset 0 (12 bytes), 19 (10 bytes) and, for the reply, 30.
        text += message.role + "\n" + message.content;
        marker("<|im_end|>");
        text += "\n";
    }
    // The opening of the assistant's turn is added by default; only the exact value "false" leaves
    // it out.
    const auto prompt = context.find("add_generation_prompt");
    if (prompt == context.end() || prompt->second != "false") {
        marker("<|im_start|>");
        text += "assistant\n";
    }
    // No prefix or suffix tokens are added, since the layout above has already placed the
    // beginning token where the template wants one.
    return encode(text, false, markers);
}

Result<std::shared_ptr<const Tokenizer>> FileTokenizerLoader::load(const std::string& folder) const {
    auto tokenizer = BpeTokenizer::fromFolder(folder);
    if (!tokenizer) return tokenizer.takeError();
    return std::shared_ptr<const Tokenizer>(std::move(*tokenizer));
}

} // namespace quorvel::lm
