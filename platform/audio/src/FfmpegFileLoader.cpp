#include "quorvel/platform/audio/FfmpegFileLoader.h"

#include "AudioFormatConverter.h"
#include "AudioLogging.h"
#include "FileLengthLimit.h"

#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

using namespace Qt::StringLiterals;

namespace quorvel::audio {
namespace {

// Demuxers that read other files named inside the one given (playlists, file lists, manifests).
constexpr std::array refusedDemuxers{"concat", "hls", "applehttp", "dash", "imf", "webm_dash_manifest",
                                     "sdp",    "rtp", "rtsp"};

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool refused(const char* demuxerNames) {
    // A demuxer's name may list several, comma-separated ("mov,mp4,m4a,3gp,3g2,mj2").
    const QStringList names = QString::fromLatin1(demuxerNames).split(u',');
    return std::any_of(names.begin(), names.end(), [](const QString& name) {
        return std::any_of(refusedDemuxers.begin(), refusedDemuxers.end(),
                           [&](const char* r) { return name == QLatin1String(r); });
    });
}

// The length the file states before it is decoded, in seconds: its audio stream's, else the
// container's (Matroska and WebM state only that). A length FFmpeg guessed from the bit rate may be far
// off either way, and is none.
std::optional<double> statedSeconds(const AVFormatContext& format, const AVStream& stream) {
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
    if (stream.duration > 0 && stream.time_base.num > 0)
        return double(stream.duration) * av_q2d(stream.time_base);
    if (format.duration > 0) return double(format.duration) / AV_TIME_BASE;
    return std::nullopt;
}

struct Dictionary {
    AVDictionary* d = nullptr;
    ~Dictionary() { av_dict_free(&d); }
};

// Everything one decode holds, freed on every path.
struct Decode {
    explicit Decode(std::chrono::seconds limit) : limit(limit) {}

    const FileLengthLimit limit;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::unique_ptr<AudioFormatConverter> converter;
    std::vector<float> samples;
    std::int64_t inputFrames = 0;            // through the present converter
    std::size_t samplesBefore = 0;           // kept before it
    std::vector<const std::uint8_t*> planes; // where the next slice of a frame starts

    ~Decode() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        avio_closep(&io); // opened by us: closing the format leaves custom I/O alone
    }

    // Room for the longest file up front: pages never written take no memory, and the samples are never
    // copied as they grow (a copy would hold them twice). Where the system lends no such room, they grow
    // as they come, up to the limit's.
    void reserve() {
        try {
            samples.reserve(limit.maxSamples());
        } catch (const std::bad_alloc&) {
        }
    }

    // Appends converted samples; a file that would pass the limit is refused there.
    std::optional<AudioFileLoaderError> keep(std::span<const float> mono) {
        if (mono.size() > limit.maxSamples() - samples.size()) return limit.tooLong();
        if (const std::size_t needed = samples.size() + mono.size(); needed > samples.capacity())
            samples.reserve(limit.grownCapacity(samples.capacity(), needed));
        samples.insert(samples.end(), mono.begin(), mono.end());
        return std::nullopt;
    }

    // Converts one decoded frame; a frame in a new format (a stream that changes its rate) gets a
    // converter of its own after the old one's tail.
    std::optional<AudioFileLoaderError> take(const AVFrame& f) {
        const auto format = AVSampleFormat(f.format);
        if (converter &&
            (converter->inputRate() != f.sample_rate ||
             converter->inputChannels() != f.ch_layout.nb_channels || converter->inputFormat() != format)) {
            if (auto error = flush()) return error;
        }
        if (!converter) {
            converter = AudioFormatConverter::create(f.ch_layout, f.sample_rate, format);
            if (!converter) return AudioFileLoaderError::convertFailed();
            inputFrames = 0;
            samplesBefore = samples.size();
        }
        inputFrames += f.nb_samples;
        if (auto error = limit.checkInput(inputFrames, f.sample_rate, samplesBefore)) return error;
        // At most a second of input at a time: at a rate of a few hertz one frame could otherwise
        // convert to more samples than the limit before they are counted.
        const int step = std::max(1, f.sample_rate);
        const bool planar = av_sample_fmt_is_planar(format);
        const std::size_t stride = std::size_t(av_get_bytes_per_sample(format)) *
                                   (planar ? 1 : std::size_t(f.ch_layout.nb_channels));
        planes.assign(f.extended_data, f.extended_data + (planar ? f.ch_layout.nb_channels : 1));
        for (int done = 0; done < f.nb_samples; done += step) {
            const int frames = std::min(step, f.nb_samples - done);
            std::span<const float> mono;
            if (!converter->convert(planes.data(), frames, mono))
                return AudioFileLoaderError::convertFailed();
            if (auto error = keep(mono)) return error;
            for (auto& plane : planes)
                plane += stride * std::size_t(frames);
        }
        return std::nullopt;
    }

    std::optional<AudioFileLoaderError> flush() {
        if (!converter) return std::nullopt;
        std::span<const float> tail;
        const bool ok = converter->flush(tail);
        auto error = keep(tail);
        converter.reset();
        if (error) return error;
        if (!ok) return AudioFileLoaderError::convertFailed();
        return std::nullopt;
    }

    // Hands every frame the decoder has ready to take().
    std::optional<AudioFileLoaderError> drain() {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
            if (rc < 0) return AudioFileLoaderError::readFailed(avError(rc));
            auto error = take(*frame);
            av_frame_unref(frame);
            if (error) return error;
        }
    }
};

} // namespace

FfmpegFileLoader::FfmpegFileLoader(std::chrono::seconds maxDuration)
    : worker_(u"quorvel-decode"_s, QThread::LowPriority), maxDuration_(maxDuration) {}

FfmpegFileLoader::~FfmpegFileLoader() = default;

QFuture<AudioFileLoad> FfmpegFileLoader::load16kMono(const QUrl& url) {
    auto promise = std::make_shared<QPromise<AudioFileLoad>>();
    QFuture<AudioFileLoad> future = promise->future();
    promise->start();
    promise->setProgressRange(0, progressRange);
    worker_.post([promise, url, limit = maxDuration_] {
        // A file cancelled while it waited for its turn is never opened.
        if (!promise->isCanceled()) {
            AudioFileLoad load = decode(
                url,
                [&promise](double fraction) {
                    promise->setProgressValue(int(fraction * progressRange));
                    return !promise->isCanceled();
                },
                limit);
            if (!promise->isCanceled()) promise->addResult(std::move(load));
        }
        promise->finish();
    });
    return future;
}

AudioFileLoad FfmpegFileLoader::decode(const QUrl& url, const Progress& progress,
                                       std::chrono::seconds maxDuration) {
    routeFfmpegLogs();
    auto failed = [](AudioFileLoaderError e) { return AudioFileLoad{{}, std::move(e)}; };
    if (!url.isLocalFile())
        return failed(AudioFileLoaderError::openFailed(u"only files on this computer can be read"_s));
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // Opening a pipe waits for a writer, and a device can read without end: only files are read.
    if (info.exists() && !info.isFile())
        return failed(
            AudioFileLoaderError::openFailed(u"only files can be read, not folders, devices or pipes"_s));
    if (info.isFile() && info.size() == 0)
        return failed(AudioFileLoaderError::readFailed(AudioFileLoader::emptyOrUnreadable));

    // "file:" in front: a name with a colon in it is still a file, never another protocol.
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    Decode d(maxDuration);
    if (!d.packet || !d.frame) return failed(AudioFileLoaderError::readFailed(avError(AVERROR(ENOMEM))));
    {
        Dictionary options;
        av_dict_set(&options.d, "protocol_whitelist", "file", 0);
        if (const int rc = avio_open2(&d.io, location.constData(), AVIO_FLAG_READ, nullptr, &options.d);
            rc < 0)
            return failed(AudioFileLoaderError::openFailed(avError(rc)));
    }
    // The container is recognised before it is opened, so a refused one never gets to read anything.
    const AVInputFormat* demuxer = nullptr;
    if (const int rc = av_probe_input_buffer2(d.io, &demuxer, location.constData(), nullptr, 0, 0); rc < 0)
        return failed(AudioFileLoaderError::openFailed(avError(rc)));
    if (refused(demuxer->name))
        return failed(AudioFileLoaderError::openFailed(u"playlists and file lists are not read"_s));

    d.format = avformat_alloc_context();
    if (!d.format) return failed(AudioFileLoaderError::readFailed(avError(AVERROR(ENOMEM))));
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    {
        Dictionary options;
        av_dict_set(&options.d, "protocol_whitelist", "file", 0);
        if (const int rc = avformat_open_input(&d.format, location.constData(), demuxer, &options.d); rc < 0)
            return failed(AudioFileLoaderError::openFailed(avError(rc)));
    }
    if (const int rc = avformat_find_stream_info(d.format, nullptr); rc < 0)
        return failed(AudioFileLoaderError::openFailed(avError(rc)));

    const AVCodec* decoder = nullptr;
    const int audio = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (audio < 0 || !decoder) return failed(AudioFileLoaderError::openFailed(u"no audio in this file"_s));
    const AVStream* stream = d.format->streams[audio];
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (int(i) != audio) d.format->streams[i]->discard = AVDISCARD_ALL; // video is skipped unread
    }
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec) return failed(AudioFileLoaderError::readFailed(avError(AVERROR(ENOMEM))));
    if (const int rc = avcodec_parameters_to_context(d.codec, stream->codecpar); rc < 0)
        return failed(AudioFileLoaderError::openFailed(avError(rc)));
    if (const int rc = avcodec_open2(d.codec, decoder, nullptr); rc < 0)
        return failed(AudioFileLoaderError::openFailed(avError(rc)));

    // A length the file states is judged before anything is decoded; else the samples themselves are.
    if (const auto seconds = statedSeconds(*d.format, *stream);
        seconds && *seconds > double(maxDuration.count()))
        return failed(d.limit.tooLong());
    d.reserve();

    // The share read, by the position in the file: every container has one.
    const std::int64_t fileBytes = avio_size(d.io);
    int reported = -1;
    for (;;) {
        if (progress && fileBytes > 0) {
            const int permille =
                int(std::clamp(double(avio_tell(d.io)) / double(fileBytes), 0.0, 1.0) * 1000);
            if (permille != reported) {
                reported = permille;
                if (!progress(permille / 1000.0)) return failed(AudioFileLoaderError::stopped());
            }
        }
        const int rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return failed(AudioFileLoaderError::readFailed(avError(rc)));
        if (d.packet->stream_index != audio) {
            av_packet_unref(d.packet);
            continue;
        }
        const int sent = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        // A damaged packet is skipped, as players do; the rest of the file still counts.
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return failed(AudioFileLoaderError::readFailed(avError(sent)));
        if (auto error = d.drain()) return failed(std::move(*error));
    }
    avcodec_send_packet(d.codec, nullptr); // the decoder's own delayed frames
    if (auto error = d.drain()) return failed(std::move(*error));
    if (auto error = d.flush()) return failed(std::move(*error));

    if (d.samples.empty())
        return failed(AudioFileLoaderError::readFailed(AudioFileLoader::emptyOrUnreadable));
    // Handed on as they are: the room reserved past them was never written and takes no memory, and
    // moving them to a buffer of their own size would hold them twice for a moment.
    return {std::move(d.samples), std::nullopt};
}

} // namespace quorvel::audio
