#pragma once
// Long audio is transcribed in overlapping windows so that attention memory (which grows with the
// square of the length) stays bounded; the windows' tokens are then joined at word starts near
// the middle of each overlap, where both neighbours heard the speech with context on both sides.
#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::asr {

struct AudioWindow {
    std::size_t begin = 0, end = 0; // samples
};

// One window when the audio fits; else windows of `window` samples starting every
// window − overlap samples, the last one ending at the end of the audio.
std::vector<AudioWindow> planWindows(std::size_t samples, std::size_t window, std::size_t overlap);

struct WindowToken {
    int id = 0;
    std::size_t start = 0; // sample at which it begins, from the start of the whole audio
    int durationFrames = 0;
    bool wordStart = false; // its piece begins a word
};

// Keeps, from window i, the tokens from the first word start at or after the cut before it up to
// (not including) the first word start at or after the cut after it. The cut between two windows
// is the middle of their overlap.
std::vector<WindowToken> joinWindows(const std::vector<AudioWindow>& windows,
                                     const std::vector<std::vector<WindowToken>>& tokens);

} // namespace quorvel::asr
