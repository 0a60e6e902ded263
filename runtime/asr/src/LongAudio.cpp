#include "LongAudio.h"

#include <algorithm>

namespace quorvel::asr {

std::vector<AudioWindow> planWindows(std::size_t samples, std::size_t window, std::size_t overlap) {
    if (samples <= window || window == 0) return {{0, samples}};
    const std::size_t step = window > overlap ? window - overlap : window;
    std::vector<AudioWindow> out;
    for (std::size_t begin = 0; begin + window < samples; begin += step)
        out.push_back({begin, begin + window});
    out.push_back({samples - window, samples});
    return out;
}

std::vector<WindowToken> joinWindows(const std::vector<AudioWindow>& windows,
                                     const std::vector<std::vector<WindowToken>>& tokens) {
    std::vector<WindowToken> out;
    const std::size_t n = std::min(windows.size(), tokens.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool hasBefore = i > 0, hasAfter = i + 1 < n;
        const std::size_t cutBefore = hasBefore ? (windows[i].begin + windows[i - 1].end) / 2 : 0;
        const std::size_t cutAfter = hasAfter ? (windows[i + 1].begin + windows[i].end) / 2 : 0;
        const auto& list = tokens[i];
        std::size_t first = 0;
        // Start at a word start past the cut and past whatever the previous window kept, so time
        // never runs backwards and no word is taken twice.
        if (hasBefore)
            while (first < list.size() && !(list[first].wordStart && list[first].start >= cutBefore &&
                                            (out.empty() || list[first].start > out.back().start)))
                ++first;
        std::size_t last = first;
        while (last < list.size() && !(hasAfter && list[last].wordStart && list[last].start >= cutAfter))
            ++last;
        out.insert(out.end(), list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(last));
    }
    return out;
}

} // namespace quorvel::asr
