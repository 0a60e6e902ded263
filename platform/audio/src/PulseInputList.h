// Which of the server's sources the microphone list shows: those that record (a channel or more) and
// have a name, outputs' monitors left out, in the server's order.
#pragma once

#include "PulseConnection.h"
#include "quorvel/core/audio/AudioInputDevices.h"

namespace quorvel::audio {

std::vector<AudioInputDevice> recordingInputs(const std::vector<PulseSource>& sources);

} // namespace quorvel::audio
