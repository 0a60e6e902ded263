#include "quorvel/platform/audio/PulseCaptureSource.h"

#include "AudioFormatConverter.h"
#include "AudioLogging.h"
#include "PulseConnection.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel::audio {
namespace {

// Buffers of 1,024 frames: about 21 ms at 48 kHz, so the first one arrives soon after the start and
// the level moves smoothly.
constexpr std::uint32_t framesPerBuffer = 1024;

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::shared_ptr<PulseConnection> connection,
                       std::unique_ptr<AudioFormatConverter> converter, CaptureCallbacks callbacks)
        : connection_(std::move(connection)), converter_(std::move(converter)),
          callbacks_(std::move(callbacks)) {}

    ~PulseCaptureStream() override {
        PulseConnection::Lock lock(*connection_);
        disconnect();
    }

    // Under the lock. On success the stream is ready and delivering; otherwise the error says why.
    std::optional<RecorderError> connect(const PulseSource& source) {
        pa_sample_spec spec = source.spec;
        spec.format = PA_SAMPLE_FLOAT32NE;
        frameBytes_ = pa_frame_size(&spec);
        stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, &source.channelMap);
        if (!stream_) return RecorderError::engineFailed(connection_->lastError());
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::onState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);

        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(framesPerBuffer * frameBytes_);
        // The stream stays on its source: a take does not silently go on from another microphone
        // when the chosen one is unplugged; it ends with an error instead.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.name.c_str(), &attr, flags) < 0)
            return RecorderError::engineFailed(connection_->lastError());
        const bool settled = connection_->waitFor([this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            const QString why = settled ? connection_->lastError() : u"the sound server did not answer"_s;
            disconnect();
            return RecorderError::engineFailed(why);
        }
        running_ = true;
        return std::nullopt;
    }

    void stop() override {
        {
            PulseConnection::Lock lock(*connection_);
            if (stream_ && running_) readAvailable(); // what the server has captured so far
            disconnect();
        }
        // No callback runs any more: the converter's tail goes out on this thread.
        std::span<const float> tail;
        if (converter_->flush(tail) && !tail.empty()) callbacks_.samples(tail);
    }

private:
    // Under the lock.
    void disconnect() {
        running_ = false;
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Audio thread, under the lock: converts and hands over every complete fragment waiting.
    void readAvailable() {
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
            // A hole (no data) carries no samples; it is dropped like any unconvertible buffer.
            if (data) {
                const auto* planes = static_cast<const std::uint8_t*>(data);
                std::span<const float> mono;
                if (converter_->convert(&planes, int(bytes / frameBytes_), mono) && !mono.empty())
                    callbacks_.samples(mono);
            }
            pa_stream_drop(stream_);
        }
    }

    static void onRead(pa_stream*, std::size_t, void* self) {
        auto* me = static_cast<PulseCaptureStream*>(self);
        if (me->running_) me->readAvailable();
    }

    static void onState(pa_stream* stream, void* self) {
        auto* me = static_cast<PulseCaptureStream*>(self);
        me->connection_->signal();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!me->running_ || PA_STREAM_IS_GOOD(state)) return;
        me->running_ = false;
        const bool serverGone = !me->connection_->alive();
        qCWarning(lcAudio, "capture: the record stream ended (%s)",
                  pa_strerror(pa_context_errno(me->connection_->context())));
        me->callbacks_.failed(RecorderError::deviceLost(serverGone ? u"the sound server stopped"_s
                                                                   : u"the microphone was disconnected"_s));
    }

    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<AudioFormatConverter> converter_;
    CaptureCallbacks callbacks_;
    pa_stream* stream_ = nullptr;
    std::size_t frameBytes_ = 0;
    bool running_ = false; // under the lock
};

AVChannelLayout layoutFor(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

} // namespace

PulseCaptureSource::PulseCaptureSource() = default;
PulseCaptureSource::~PulseCaptureSource() = default;

std::shared_ptr<PulseConnection> PulseCaptureSource::connection(QString* error) {
    std::lock_guard guard(lock_);
    if (connection_) {
        PulseConnection::Lock lock(*connection_);
        if (connection_->alive()) return connection_;
    }
    connection_ = PulseConnection::connect(error);
    return connection_;
}

MicrophoneAccess PulseCaptureSource::checkAccess() {
    const auto c = connection(nullptr);
    if (!c) return MicrophoneAccess::noServer;
    PulseConnection::Lock lock(*c);
    const auto sources = c->sources();
    if (!sources) return c->alive() ? MicrophoneAccess::noMicrophone : MicrophoneAccess::noServer;
    const bool any = std::any_of(sources->begin(), sources->end(),
                                 [](const PulseSource& s) { return !s.isMonitor && s.spec.channels > 0; });
    return any ? MicrophoneAccess::granted : MicrophoneAccess::noMicrophone;
}

AudioCaptureSource::Opened PulseCaptureSource::open(const std::optional<QString>& deviceId,
                                                    CaptureCallbacks callbacks) {
    QString why;
    const auto c = connection(&why);
    if (!c) return {nullptr, RecorderError::engineFailed(u"no sound server: "_s + why)};

    std::optional<PulseSource> source;
    {
        PulseConnection::Lock lock(*c);
        // A monitor is the system's own sound, never an input: the server makes one the default
        // when the last microphone goes.
        auto input = [&c](const std::string& name) {
            std::optional<PulseSource> found = c->source(name);
            if (found && found->isMonitor) found.reset();
            return found;
        };
        // A chosen input that has gone (unplugged since it was picked) falls back to the default.
        if (deviceId) source = input(deviceId->toStdString());
        if (!source) source = input("@DEFAULT_SOURCE@");
    }
    if (!source || source->spec.channels == 0 || source->spec.rate == 0)
        return {nullptr, RecorderError::noInputAvailable()};

    QString converterError;
    auto converter = AudioFormatConverter::create(layoutFor(source->spec.channels), int(source->spec.rate),
                                                  AV_SAMPLE_FMT_FLT, &converterError);
    if (!converter) return {nullptr, RecorderError::engineFailed(converterError)};

    auto stream = std::make_unique<PulseCaptureStream>(c, std::move(converter), std::move(callbacks));
    PulseConnection::Lock lock(*c);
    if (auto error = stream->connect(*source)) return {nullptr, std::move(error)};
    return {std::move(stream), std::nullopt};
}

} // namespace quorvel::audio
