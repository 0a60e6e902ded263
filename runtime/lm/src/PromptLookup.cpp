#include "PromptLookup.h"

#include <algorithm>

namespace quorvel::lm {

void PromptLookup::operator()(std::span<const int> prompt, std::span<const int> generated, int most,
                              std::vector<int>& draft) {
    draft.clear();
    if (most <= 0 || generated.empty()) return;
    // The last n tokens of the prompt followed by what was generated.
    const auto historyAt = [&](std::size_t fromEnd) {
        return fromEnd < generated.size() ? generated[generated.size() - 1 - fromEnd]
                                          : prompt[prompt.size() - 1 - (fromEnd - generated.size())];
    };
    const std::size_t history = prompt.size() + generated.size();
    for (int n = std::min<int>(kLongestMatch, int(history)); n >= 1; --n) {
        const std::size_t length = std::size_t(n);
        std::size_t chosen = 0; // where the draft would begin: just past a match
        for (std::size_t end = length; end < prompt.size(); ++end) {
            bool same = true;
            for (std::size_t k = 0; k < length && same; ++k)
                same = prompt[end - 1 - k] == historyAt(k);
            if (!same) continue;
            const bool ahead = end >= cursor_, chosenAhead = chosen >= cursor_ && chosen > 0;
            if (chosen == 0 || (ahead && (!chosenAhead || end < chosen)) ||
                (!ahead && !chosenAhead && end > chosen))
                chosen = end;
        }
        if (chosen == 0) continue;
        cursor_ = chosen;
        const std::size_t count = std::min(prompt.size() - chosen, std::size_t(most));
        draft.assign(prompt.begin() + std::ptrdiff_t(chosen),
                     prompt.begin() + std::ptrdiff_t(chosen + count));
        return;
    }
}

} // namespace quorvel::lm
