// The server's sources that can record, by description, monitors of outputs left out.
#pragma once

#include "quorvel/core/audio/AudioInputDevices.h"

namespace quorvel::audio {

class PulseInputDevices final : public AudioInputDevices {
public:
    std::vector<AudioInputDevice> list() const override;
};

} // namespace quorvel::audio
