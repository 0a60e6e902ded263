#pragma once
// UTF-8 helpers for token text: repairing invalid sequences, and a stream that releases only whole
// characters as token bytes arrive.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::lm::utf8 {

// Length of the valid UTF-8 sequence at the start of `bytes`; 0 when the bytes there are invalid;
// -1 when they are a valid but unfinished beginning.
int sequenceLength(std::string_view bytes);

// `bytes` with every invalid or cut sequence replaced by U+FFFD.
std::string repaired(std::string_view bytes);

class Stream {
public:
    // Appends token bytes and returns the text that is now complete (possibly empty).
    std::string push(std::string_view bytes);
    // The rest at the end of the stream, an unfinished sequence replaced by U+FFFD.
    std::string finish();

private:
    std::string pending_;
};

} // namespace quorvel::lm::utf8
