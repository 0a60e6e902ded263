#include "quorvel/platform/audio/PulseInputDevices.h"

#include "PulseConnection.h"
#include "PulseInputList.h"

namespace quorvel::audio {

std::vector<AudioInputDevice> recordingInputs(const std::vector<PulseSource>& sources) {
    std::vector<AudioInputDevice> devices;
    for (const PulseSource& s : sources) {
        if (s.isMonitor || s.spec.channels == 0 || s.description.empty()) continue;
        devices.push_back({QString::fromStdString(s.name), QString::fromStdString(s.description)});
    }
    return devices;
}

std::vector<AudioInputDevice> PulseInputDevices::list() const {
    // A connection of its own for each call: the list keeps no state and may be asked from any thread.
    const auto connection = PulseConnection::connect();
    if (!connection) return {};
    PulseConnection::Lock lock(*connection);
    const auto sources = connection->sources();
    return sources ? recordingInputs(*sources) : std::vector<AudioInputDevice>{};
}

} // namespace quorvel::audio
