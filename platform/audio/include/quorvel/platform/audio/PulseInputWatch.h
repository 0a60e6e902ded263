// The microphone list kept current from the sound server's own announcements: a connection of its own,
// subscribed to the server's source events, asks for the list again whenever a source comes, goes or
// changes, on a thread of its own; the main thread only ever reads the last answer.
#pragma once

#include "quorvel/core/audio/AudioInputWatch.h"

#include <memory>

namespace quorvel::audio {

class PulseInputWatch final : public AudioInputWatch {
    Q_OBJECT
public:
    // Connects and asks for the list at once, without waiting for it.
    explicit PulseInputWatch(QObject* parent = nullptr);
    // Waits for a question under way (a few seconds at most when the server hangs).
    ~PulseInputWatch() override;

    const std::vector<AudioInputDevice>& devices() const override { return devices_; }
    // Also reconnects when the server went away since (it restarted, say).
    void refresh() override;

private:
    class Listener;
    void publish(std::vector<AudioInputDevice> devices);

    std::vector<AudioInputDevice> devices_;
    std::unique_ptr<Listener> listener_;
};

} // namespace quorvel::audio
