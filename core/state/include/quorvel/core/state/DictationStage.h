// How a take is going, as the dictation coordinator reports it to the pill, and the identity of a take.
//
// Takes are not serialised: a new take can record while an earlier one still transcribes or polishes, and
// both report to the same callback. Every report therefore names its take, so that a listener can tell a
// late report of an earlier take from one of the take it is showing. The caller that starts a take
// chooses its identity (`nextTakeId()`), so it knows it before any report can arrive.
#pragma once

#include <cstdint>

namespace quorvel {

enum class DictationStage {
    transcribing, // the pipeline has samples and starts transcription
    warming,      // the polish service loads the model cold
    polishing,    // the polish service generates
    done,         // the final text was inserted, or put on the clipboard when insertion failed
    failed,       // the take produced no text
};

// A take's identity; 0 names no take.
using TakeId = std::uint64_t;

// A new identity, never 0 and never handed out twice in this process; any thread.
TakeId nextTakeId();

} // namespace quorvel
