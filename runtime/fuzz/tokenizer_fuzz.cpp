// libFuzzer target: the byte-level BPE tokenizer on arbitrary text, arbitrary token ids and arbitrary
// "tokenizer.json" files, as a downloaded model folder and a dictating user may hand them over.
//
// Input layout: byte 0 picks the tokenizer and the flags, the rest is the payload.
//   bits 0-1  0, 1, 2: one of three fixed small tokenizers (encode and decode get the fuzzer's whole
//             attention); 3: a tokenizer file from the payload, see bit 4
//   bit 2     encode adds the post-processor's special tokens
//   bit 3     decode skips special tokens
//   bit 4     with 3: the payload edits a fixed tokenizer's file: a count byte, then two bytes per edit
//             (which member, what it becomes), then the text; without it the payload is
//             "tokenizer.json" NUL text, or "tokenizer.json" NUL "tokenizer_config.json" NUL text
// The text doubles as a list of token ids (three bytes each) for decoding ids no encoder produced.
//
// What must hold, else the target aborts: encode yields only known ids; decode and every streamed chunk
// are valid UTF-8 and the chunks add up to the whole decode; under a lossless tokenizer decode(encode(t))
// gives t back (invalid UTF-8 in t as U+FFFD, one per bad byte); the chat layout decodes to its text.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PreTokenizer.h"
#include "Utf8.h"
#include "quorvel/lm/BpeTokenizer.h"

using namespace quorvel::lm;

namespace {

bool validUtf8(const std::string& text) {
    return utf8::repaired(text) == text;
}

// Merges of the fixed tokenizers, as raw bytes: each side is a single byte or an earlier merge.
// They cover a chain that builds a word, runs of one letter, a space run, and characters of
// two, three and four bytes (é, 中, 😀, the zero-width joiner of emoji sequences).
const std::vector<std::pair<std::string, std::string>> kMerges = {
    {" ", "t"},           {"h", "e"},           {" t", "he"},         {"i", "n"},
    {"e", "r"},           {" ", "a"},           {"o", "n"},           {"r", "e"},
    {"l", "l"},           {"e", "ll"},          {"h", "ell"},         {"hell", "o"},
    {" ", "w"},           {"o", "r"},           {" w", "or"},         {"l", "d"},
    {" wor", "ld"},       {"a", "a"},           {"aa", "aa"},         {"aaaa", "aaaa"},
    {"aa", "a"},          {"a", "b"},           {"ab", "ab"},         {"b", "a"},
    {" ", " "},           {"  ", "  "},         {"\n", "\n"},         {"\xC3", "\xA9"},
    {"a", "f"},           {"c", "af"},          {"caf", "\xC3\xA9"},  {"\xE4", "\xB8"},
    {"\xE4\xB8", "\xAD"}, {"\xF0", "\x9F"},     {"\xF0\x9F", "\x98"}, {"\xF0\x9F\x98", "\x80"},
    {"\xE2", "\x80"},     {"\xE2\x80", "\x8D"}, {"1", "2"},           {"12", "3"},
    {"'", "s"},           {"<", "|"},           {"\xC3", "\x84"},
};

constexpr const char* kSplitPattern =
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*"
    "|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";

nlohmann::json addedToken(int id, const std::string& content, bool special, const char* flag = nullptr) {
    nlohmann::json token = {{"id", id},          {"content", content}, {"single_word", false},
                            {"lstrip", false},   {"rstrip", false},    {"normalized", false},
                            {"special", special}};
    if (flag) token[flag] = true;
    return token;
}

// The three fixed tokenizers: 0 splits by a pattern first (as Qwen ships it), 1 uses the byte-level
// step's own pattern with a beginning-of-text token and ignore_merges (as Llama ships it); both are
// lossless. 2 is lossy on purpose: NFC, a prefix space, added tokens that eat the spaces around them,
// a Split that drops what it matches, an unknown token and a hole in the byte vocabulary.
std::string fixedTokenizerJson(int kind) {
    nlohmann::json vocab = nlohmann::json::object();
    for (int b = 0; b < 256; ++b)
        if (!(kind == 2 && b == 0x7F)) vocab[byteLevelEncode(std::string(1, char(b)))] = b;
    nlohmann::json merges = nlohmann::json::array();
    int next = 256;
    for (const auto& [a, b] : kMerges) {
        const std::string left = byteLevelEncode(a), right = byteLevelEncode(b);
        vocab[left + right] = next++;
        if (kind == 2)
            merges.push_back({left, right});
        else
            merges.push_back(left + " " + right);
    }
    nlohmann::json added = {addedToken(1000, "<|endoftext|>", true), addedToken(1001, "<|im_start|>", true),
                            addedToken(1002, "<|im_end|>", true), addedToken(1003, "[note]", false),
                            addedToken(1004, "yes", false, "single_word")};
    nlohmann::json pre, post, normalizer;
    if (kind == 0) {
        pre = {{"type", "Sequence"},
               {"pretokenizers",
                {{{"type", "Split"}, {"pattern", {{"Regex", kSplitPattern}}}, {"behavior", "Isolated"}},
                 {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}}}}};
        post = {{"type", "ByteLevel"}};
    } else if (kind == 1) {
        added.push_back(addedToken(1005, "<|begin_of_text|>", true));
        vocab[byteLevelEncode("hello")] = 900; // whole under ignore_merges only
        vocab[byteLevelEncode(" the")] = 901;
        pre = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}};
        post = {{"type", "Sequence"},
                {"processors",
                 {{{"type", "ByteLevel"}},
                  {{"type", "TemplateProcessing"},
                   {"single",
                    {{{"SpecialToken", {{"id", "<|begin_of_text|>"}, {"type_id", 0}}}},
                     {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}}}}}};
    } else {
        added.push_back(addedToken(1006, "<mask>", false, "lstrip"));
        added.push_back(addedToken(1007, "<r>", false, "rstrip"));
        vocab["<unk>"] = 999;
        normalizer = {{"type", "Sequence"}, {"normalizers", {{{"type", "NFC"}}}}};
        pre = {{"type", "Sequence"},
               {"pretokenizers",
                {{{"type", "Split"}, {"pattern", {{"String", "|"}}}, {"behavior", "Removed"}},
                 {{"type", "Split"}, {"pattern", {{"Regex", "\\d"}}}, {"behavior", "MergedWithNext"}},
                 {{"type", "Split"}, {"pattern", {{"Regex", "[.!?]"}}}, {"behavior", "MergedWithPrevious"}},
                 {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"use_regex", true}}}}};
    }
    for (const auto& token : added)
        vocab[token["content"].get<std::string>()] = token["id"];
    nlohmann::json model = {
        {"type", "BPE"}, {"vocab", vocab}, {"merges", merges}, {"ignore_merges", kind == 1}};
    if (kind == 2) model["unk_token"] = "<unk>";
    return nlohmann::json{{"added_tokens", added},
                          {"normalizer", normalizer},
                          {"pre_tokenizer", pre},
                          {"post_processor", post},
                          {"model", model}}
        .dump();
}

const std::string kConfig = R"({"eos_token":"<|im_end|>","bos_token":null,
  "chat_template":"{% for m in messages %}<|im_start|>{{ m['role'] }}\n{{ m['content'] }}<|im_end|>\n{% endfor %}"})";

const BpeTokenizer& fixedTokenizer(int kind) {
    static const auto tokenizers = [] {
        std::array<std::shared_ptr<const BpeTokenizer>, 3> loaded;
        for (int k = 0; k < 3; ++k) {
            auto tokenizer = BpeTokenizer::fromJson(fixedTokenizerJson(k), k < 2 ? kConfig : "");
            QV_FUZZ_CHECK(tokenizer.ok(), tokenizer.ok() ? "" : tokenizer.error());
            loaded[std::size_t(k)] = *tokenizer;
        }
        return loaded;
    }();
    return *tokenizers[std::size_t(kind)];
}

// Every member of a JSON document, containers included, by pointer.
void collectMembers(const nlohmann::json& value, const nlohmann::json::json_pointer& at,
                    std::vector<nlohmann::json::json_pointer>& out) {
    out.push_back(at);
    if (value.is_object())
        for (const auto& [key, inner] : value.items())
            collectMembers(inner, at / key, out);
    else if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i)
            collectMembers(value[i], at / i, out);
}

// A fixed tokenizer's file with members replaced by what a damaged or hostile file may hold there:
// another type, an id out of range, an empty or nested value, an unknown name, or nothing at all.
std::string editedTokenizerJson(const std::string& edits) {
    static const std::vector<nlohmann::json> replacements = {
        nullptr,
        true,
        0,
        5,
        -1,
        2147483647,
        2147483648u,
        4294967297u,
        -2147483649,
        1.5,
        "",
        "x",
        "a b",
        "Sequence",
        "Split",
        "ByteLevel",
        "BPE",
        "(a|a)*b",
        "<|im_end|>",
        nlohmann::json::array(),
        nlohmann::json::object(),
        nlohmann::json::array({"a", "b"}),
        nlohmann::json::array({nlohmann::json::array()}),
        {{"type", "Sequence"}},
        {{"Regex", "\\p{L}+"}},
        {{"SpecialToken", {{"id", "<|im_end|>"}}}},
    };
    const std::size_t kind = edits.empty() ? 0 : static_cast<unsigned char>(edits[0]) % 3;
    nlohmann::json file = nlohmann::json::parse(fixedTokenizerJson(int(kind)));
    std::vector<nlohmann::json::json_pointer> members;
    collectMembers(file, nlohmann::json::json_pointer(), members);
    for (std::size_t i = 1; i + 1 < edits.size(); i += 2) {
        const auto& at = members[static_cast<unsigned char>(edits[i]) * 7919u % members.size()];
        const std::size_t what = static_cast<unsigned char>(edits[i + 1]);
        if (at.empty() || !file.contains(at)) continue; // an earlier edit removed it
        if (what < replacements.size() * 9) {
            file[at] = replacements[what % replacements.size()];
        } else {
            auto& parent = file[at.parent_pointer()];
            if (parent.is_array())
                parent.erase(std::stoul(at.back()));
            else
                parent.erase(at.back());
        }
    }
    return file.dump();
}

// Three bytes per id: mostly ids near the vocabulary, sometimes negative, far out or the int limits.
std::vector<int> idsFrom(const std::string& text) {
    std::vector<int> ids;
    for (std::size_t i = 0; i + 3 <= text.size(); i += 3) {
        const auto b = [&](std::size_t k) { return int(static_cast<unsigned char>(text[i + k])); };
        const int value = b(1) | b(2) << 8;
        switch (b(0) & 7) {
        case 0:
            ids.push_back(INT_MIN);
            break;
        case 1:
            ids.push_back(INT_MAX);
            break;
        case 2:
            ids.push_back(-value);
            break;
        case 3:
            ids.push_back(value << 8);
            break;
        default:
            ids.push_back(value % 1100);
            break;
        }
    }
    return ids;
}

// Decodes token by token as generation streams it: every chunk valid UTF-8, together the whole text.
void checkStreamedDecode(const BpeTokenizer& tokenizer, const std::vector<int>& ids) {
    utf8::Stream stream;
    std::string streamed;
    for (const int id : ids) {
        const std::string chunk = stream.push(tokenizer.tokenBytes(id));
        QV_FUZZ_CHECK(validUtf8(chunk), "a streamed chunk is not valid UTF-8");
        streamed += chunk;
    }
    const std::string rest = stream.finish();
    QV_FUZZ_CHECK(validUtf8(rest), "the end of a stream is not valid UTF-8");
    QV_FUZZ_CHECK(streamed + rest == tokenizer.decode(ids), "streamed chunks differ from the whole decode");
}

void exercise(const BpeTokenizer& tokenizer, const std::string& text, bool addSpecial, bool skipSpecial,
              bool lossless) {
    const std::vector<int> ids = tokenizer.encode(text, addSpecial);
    for (const int id : ids)
        QV_FUZZ_CHECK(tokenizer.idToToken(id).has_value(), "encode produced an unknown id");
    const std::string decoded = tokenizer.decode(ids, skipSpecial);
    QV_FUZZ_CHECK(validUtf8(decoded), "decode is not valid UTF-8");
    checkStreamedDecode(tokenizer, ids);
    if (lossless)
        QV_FUZZ_CHECK(tokenizer.decode(tokenizer.encode(text, false)) == utf8::repaired(text),
                      "decode(encode(text)) is not the text");

    const std::vector<int> arbitrary = idsFrom(text);
    QV_FUZZ_CHECK(validUtf8(tokenizer.decode(arbitrary, skipSpecial)),
                  "decode of arbitrary ids is not valid UTF-8");
    checkStreamedDecode(tokenizer, arbitrary);

    // In the chat layout the message's text is plain text (special tokens written in it are not read as
    // such): the layout decodes to the template's markers around the text as its plain encoding gives it.
    const auto chat = tokenizer.applyChatTemplate({{"user", text}});
    if (chat.ok() && lossless) {
        const std::string plain = tokenizer.decode(tokenizer.encode(text, false, std::vector<TextSpan>{}));
        QV_FUZZ_CHECK(tokenizer.decode(*chat) ==
                          "<|im_start|>user\n" + plain + "<|im_end|>\n<|im_start|>assistant\n",
                      "the chat layout does not decode");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] & 3;
    const bool addSpecial = data[0] & 4, skipSpecial = data[0] & 8;
    const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (kind < 3) {
        exercise(fixedTokenizer(kind), payload, addSpecial, skipSpecial, kind < 2);
        return 0;
    }
    if (data[0] & 16) {
        const std::size_t editBytes =
            payload.empty() ? 0 : 1 + 2 * (static_cast<unsigned char>(payload[0]) % 8);
        const auto tokenizer =
            BpeTokenizer::fromJson(editedTokenizerJson(payload.substr(0, editBytes)), kConfig);
        if (tokenizer.ok())
            exercise(**tokenizer, payload.substr(std::min(editBytes, payload.size())), addSpecial,
                     skipSpecial, false);
        return 0;
    }
    const auto first = payload.find('\0');
    if (first == std::string::npos) return 0;
    const auto second = payload.find('\0', first + 1);
    const std::string json = payload.substr(0, first);
    const std::string config =
        second == std::string::npos ? "" : payload.substr(first + 1, second - first - 1);
    const std::string text = payload.substr((second == std::string::npos ? first : second) + 1);
    const auto tokenizer = BpeTokenizer::fromJson(json, config);
    if (tokenizer.ok()) exercise(**tokenizer, text, addSpecial, skipSpecial, false);
    return 0;
}
