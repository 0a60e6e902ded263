#include "quorvel/lm/Tokenizer.h"

#include <algorithm>

namespace quorvel::lm {

std::vector<int> encodePrompt(const Tokenizer& tokenizer, std::string_view text) {
    std::vector<int> ids = tokenizer.encode(text, true);
    // The template rendered without messages leaves what comes before them.
    const auto lead = tokenizer.applyChatTemplate({}, {}, {{"add_generation_prompt", "false"}});
    if (!lead || lead->empty()) return ids;
    if (ids.size() >= lead->size() && std::equal(lead->begin(), lead->end(), ids.begin())) return ids;
    ids.insert(ids.begin(), lead->begin(), lead->end());
    return ids;
}

} // namespace quorvel::lm
