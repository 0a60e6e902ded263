/*
 * Encodes float samples as a complete WAV image in memory, then hands it to the atomic file
 * writer. The header is written field by field through a moving pointer, little-endian, so the
 * order of the calls is the file layout.
 */
#include "quorvel/core/audio/WavWriter.h"

#include "quorvel/core/base/AtomicFile.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace quorvel {
namespace {

constexpr quint32 sampleRate = 16000;

} // namespace

std::optional<QByteArray> WavWriter::encode16kMono(const std::vector<float>& samples) {
    // The RIFF sizes are 32-bit: 36 + 2n must fit.
    if (samples.size() > (0xFFFFFFFFull - 36) / 2) return std::nullopt;
    const auto n = static_cast<quint32>(samples.size());
    // Left uninitialized because the header and sample writes below fill every byte; no samples
    // gives a bare 44-byte header.
    QByteArray out(44 + 2 * qsizetype(n), Qt::Uninitialized);
    char* p = out.data();
    auto put32 = [&](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto put16 = [&](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    auto tag = [&](const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    tag("RIFF");
    put32(36 + 2 * n);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    // Integer PCM, then one channel.
    put16(1);
    put16(1);
    put32(sampleRate);
    // Bytes per second: 16000 samples of 2 bytes, 32000.
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(2 * n);
    for (const float x : samples) {
        // Clipped to -1..1 in single precision; NaN counts as full scale, like 1.0.
        const qint16 v =
            (x >= 1.0f || std::isnan(x)) ? 32767 : static_cast<qint16>(std::max(x, -1.0f) * 32767.0f);
        // Scaling by 32767 maps -1.0 to -32767, and the cast drops fractions: 0.5 becomes 16383.
        put16(static_cast<quint16>(v));
    }
    return out;
}

bool WavWriter::write16kMono(const std::vector<float>& samples, const QString& path) {
    const auto bytes = encode16kMono(samples);
    // When encoding is refused, the path is not touched and the result is false.
    return bytes && AtomicFile::write(path, *bytes);
}

} // namespace quorvel
