#pragma once
// Copy-aware decoding's drafts by prompt lookup: the latest generated tokens (the last three, else two,
// else one) are looked up in the prompt, and the tokens that follow them there are the draft. A polish
// prompt holds the transcript its answer mostly repeats, so the answer's tokens follow each other there.
#include <cstddef>
#include <span>
#include <vector>

namespace quorvel::lm {

class PromptLookup {
public:
    static constexpr int kLongestMatch = 3;

    // A Drafter (Generate.h). Of several places that match, the first at or after where the previous
    // draft began is taken (the copy going on), else the latest before it.
    void operator()(std::span<const int> prompt, std::span<const int> generated, int most,
                    std::vector<int>& draft);

private:
    std::size_t cursor_ = 0; // where in the prompt the previous draft began
};

} // namespace quorvel::lm
