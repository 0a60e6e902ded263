#include "quorvel/lm/Tokenizer.h"

#include <algorithm>

namespace quorvel::lm {

namespace {

std::vector<int> withLead(const Tokenizer& tokenizer, std::vector<int> ids) {
    // The template rendered without messages leaves what comes before them.
    const auto lead = tokenizer.applyChatTemplate({}, {}, {{"add_generation_prompt", "false"}});
    if (!lead || lead->empty()) return ids;
    if (ids.size() >= lead->size() && std::equal(lead->begin(), lead->end(), ids.begin())) return ids;
    ids.insert(ids.begin(), lead->begin(), lead->end());
    return ids;
}

} // namespace

std::vector<int> encodePrompt(const Tokenizer& tokenizer, std::string_view text) {
    return withLead(tokenizer, tokenizer.encode(text, true));
}

std::vector<int> encodePrompt(const Tokenizer& tokenizer, const ChatPrompt& prompt) {
    return withLead(tokenizer, tokenizer.encode(prompt.text, true, prompt.markers));
}

} // namespace quorvel::lm
