// The inputs that can record, for the microphone picker and the microphone action. The PulseAudio
// backend lists the server's sources, monitors of outputs left out.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

struct AudioInputDevice {
    QString id;   // the backend's stable name for the input (the PulseAudio source name)
    QString name; // what the user sees (the source's description)

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

inline size_t qHash(const AudioInputDevice& device, size_t seed = 0) {
    return qHashMulti(seed, device.id, device.name);
}

class AudioInputDevices {
public:
    virtual ~AudioInputDevices() = default;
    // Every input with at least one channel and a non-empty name, in the system's order. Never fails:
    // a problem only shortens the list (to empty when no server answers). Any thread; keeps no state.
    virtual std::vector<AudioInputDevice> list() const = 0;

    // The microphone choice: the id of the first device whose name equals `name` exactly (case
    // included), or none, which records from the default input.
    static std::optional<QString> idForName(const std::vector<AudioInputDevice>& devices,
                                            const QString& name);
};

} // namespace quorvel
