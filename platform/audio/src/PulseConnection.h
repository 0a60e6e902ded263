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

// A stream playing into one of the server's outputs.
struct PulseSinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t client = PA_INVALID_INDEX; // the client that plays it; none for the server's own
    pa_cvolume volume{};
    bool volumeWritable = false; // it has a volume and others may set it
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
    // Under the lock: waits until `done` holds for an operation just sent (null when it could not be
    // sent), cancels it when that does not happen in time, and lets it go; whether it finished.
    bool await(pa_operation* op, const std::function<bool()>& done);

    // Under the lock: every source in the server's order (monitors included, marked); none when the
    // query fails.
    std::optional<std::vector<PulseSource>> sources();
    // Under the lock: one source by name ("@DEFAULT_SOURCE@" for the default); none when there is none.
    std::optional<PulseSource> source(const std::string& name);

    // Under the lock: every playing stream in the server's order; none when the query fails.
    std::optional<std::vector<PulseSinkInput>> sinkInputs();
    // Under the lock: one playing stream; none when it has ended (or the query fails).
    std::optional<PulseSinkInput> sinkInput(std::uint32_t index);
    // Under the lock: false when the stream has gone or the server refused.
    bool setSinkInputVolume(std::uint32_t index, const pa_cvolume& volume);
    // Under the lock: what tells this server from one started after it; none when it does not answer.
    std::optional<std::uint32_t> serverCookie();
    // Under the lock: this connection's own client index, which its streams carry.
    std::uint32_t clientIndex() const { return pa_context_get_index(context_); }

private:
    PulseConnection() = default;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace quorvel::audio
