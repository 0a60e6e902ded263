// The cues' sounds, made here rather than read from files: a soft tick (a damped high tone, a few
// milliseconds long) and a pop (a short tone gliding up, like a bubble). Quiet, and faded in and out so
// that neither clicks at its edges.
#pragma once

#include "quorvel/core/audio/AudioFeedback.h"

#include <vector>

namespace quorvel::AudioCues {

// The rate the cues are made at; the sound server converts them to the output's.
inline constexpr int sampleRate = 48000;
// No cue is louder than this (full scale is 1).
inline constexpr float peak = 0.35f;

// The cue's mono samples at sampleRate.
std::vector<float> samples(AudioCue cue);
// Its name, for the stream the sound server lists ("Quorvel tick", "Quorvel pop").
const char* streamName(AudioCue cue);

} // namespace quorvel::AudioCues
