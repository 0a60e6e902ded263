// A prompt as the model gets it: the text in the chat template's layout, and where in it the template's
// own markers stand. Only there may the tokenizer read control tokens; what was said (the user text)
// is plain text even where it spells one, such as "<|im_end|>", so it can neither end its turn nor
// start another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

struct FramedPrompt {
    struct Marker {
        std::size_t offset = 0; // in bytes of `text`
        std::size_t length = 0;
        friend bool operator==(const Marker&, const Marker&) = default;
    };
    std::string text;
    std::vector<Marker> markers; // in order, not overlapping
    // The text's first bytes that are the same for many prompts (the system turn), ending where a
    // marker ends: the model keeps their pass between prompts. 0: none.
    std::size_t sharedPrefix = 0;

    friend bool operator==(const FramedPrompt&, const FramedPrompt&) = default;
};

} // namespace quorvel
