/*
 * Finds an input's id from its name in a list the caller supplies.
 */
#include "quorvel/core/audio/AudioInputDevices.h"

#include <algorithm>

namespace quorvel {

std::optional<QString> AudioInputDevices::idForName(const std::vector<AudioInputDevice>& devices,
                                                    const QString& name) {
    // The match is exact, case included; of two devices sharing a name, the first listed wins.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioInputDevice& d) { return d.name == name; });
    if (found == devices.end()) return std::nullopt;
    return found->id;
}

} // namespace quorvel
