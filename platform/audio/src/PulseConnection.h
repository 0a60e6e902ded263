// One connection to the PulseAudio server (or PipeWire's PulseAudio service) on a threaded main loop:
// the loop's thread is the audio thread, where stream callbacks run. Never starts a server of its own.
#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::audio {

struct PulseSource {
    std::string name;        // stable identifier, e.g. "alsa_input.usb-…"
    std::string description; // what people call it, e.g. "USB Headset Mono"
    pa_sample_spec spec{};
    pa_channel_map channelMap{};
    bool isMonitor = false; // the monitor of an output: the system's own sound, not a microphone
};

class PulseConnection {
public:
    // How long any single exchange with the server may take before it counts as gone.
    static constexpr std::chrono::seconds timeout{5};

    // None (and `error` set) when no server answers in time.
    static std::shared_ptr<PulseConnection> connect(QString* error = nullptr);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the loop's lock: every call into the context or a stream needs it, and callbacks run under it.
    class Lock {
    public:
        explicit Lock(const PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    // Under the lock: the context is still connected.
    bool alive() const;
    // Under the lock: the server's last error, as text.
    QString lastError() const;
    // Under the lock: wakes waitFor(); callbacks call it after each change they make.
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }
    // Under the lock: waits until `done` holds; false on time-out or when the connection dies first.
    bool waitFor(const std::function<bool()>& done);

    // Under the lock: every source in the server's order (monitors included, marked); none when the
    // query fails.
    std::optional<std::vector<PulseSource>> sources();
    // Under the lock: one source by name ("@DEFAULT_SOURCE@" for the default); none when there is none.
    std::optional<PulseSource> source(const std::string& name);

private:
    PulseConnection() = default;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace quorvel::audio
