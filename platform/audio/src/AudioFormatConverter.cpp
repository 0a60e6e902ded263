/*
 * Wraps one libswresample context set up for a single input format. create() builds the context
 * step by step and hands it to the object only once it has initialised. convert() and flush() both
 * go through run(), which writes into the reused out_ buffer and returns a view of it.
 */
#include "AudioFormatConverter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

using namespace Qt::StringLiterals;

namespace quorvel::audio {
namespace {

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(const AVChannelLayout& layout,
                                                                   int sampleRate, AVSampleFormat format,
                                                                   QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (sampleRate <= 0 || layout.nb_channels <= 0) return fail(u"no sample rate or no channels"_s);

    AVChannelLayout input{};
    // An unspecified layout carries only a channel count, while mixing to mono needs to know which
    // channel is which, so two such channels are read as stereo.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&input, layout.nb_channels);
    } else if (const int rc = av_channel_layout_copy(&input, &layout); rc < 0) {
        return fail(avError(rc));
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, outputRate, &input, format, sampleRate, 0,
                                 nullptr);
    // The context has its own copy of the layout by now. The count is read first because uninit
    // clears it.
    const int channels = input.nb_channels;
    av_channel_layout_uninit(&input);
    // Mixing down, the channels' weights add up to at most 1: two channels that carry the same voice
    // (a mono microphone on a stereo input) give that voice at its own level, not 3 dB louder and clipped.
    if (rc >= 0) rc = av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    // Initialising is what applies the options, so the mixing limit has to be set before it.
    if (rc >= 0) rc = swr_init(swr);
    if (rc < 0) {
        swr_free(&swr);
        return fail(avError(rc));
    }
    return std::unique_ptr<AudioFormatConverter>(new AudioFormatConverter(swr, sampleRate, channels, format));
}

AudioFormatConverter::~AudioFormatConverter() {
    swr_free(&swr_);
}

bool AudioFormatConverter::convert(const std::uint8_t* const* planes, int frames,
                                   std::span<const float>& result) {
    // An empty chunk succeeds with no samples and never reaches the resampler.
    if (frames <= 0) {
        result = {};
        return true;
    }
    return run(planes, frames, result);
}

bool AudioFormatConverter::flush(std::span<const float>& result) {
    // Null input tells swr_convert that the stream has ended, so it gives out what it still holds.
    return run(nullptr, 0, result);
}

bool AudioFormatConverter::run(const std::uint8_t* const* planes, int frames,
                               std::span<const float>& result) {
    result = {};
    if (!swr_) return false;
    // An upper bound that counts samples held back from earlier calls. With less room, swr_convert
    // would keep the excess inside.
    const int capacity = swr_get_out_samples(swr_, frames);
    if (capacity < 0) return false;
    if (out_.size() < std::size_t(capacity)) out_.resize(std::size_t(capacity));
    if (capacity == 0) return true;
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out_.data())};
    const int produced =
        swr_convert(swr_, outPlanes, capacity, const_cast<const std::uint8_t**>(planes), frames);
    if (produced < 0) return false;
    // The buffer only grows and the bound is rarely met exactly, so the view covers just what was
    // produced.
    result = std::span<const float>(out_.data(), std::size_t(produced));
    return true;
}

} // namespace quorvel::audio
