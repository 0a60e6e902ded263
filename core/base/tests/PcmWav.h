// Mono 16-bit PCM WAV files as tests craft them: any rate, noise for samples, and a header that may
// understate the length.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace quorvel::test {

// `frames` frames of noise at `rate`. The header gives the length by the data chunk's size; with
// `statedFrames` the data chunk's size is left open (read to the end of the file) and a fact chunk
// states that many frames instead.
inline QByteArray pcmWav(int rate, qint64 frames, std::optional<quint32> statedFrames = std::nullopt) {
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 2);
    };
    const qint64 dataBytes = frames * 2;
    wav.append("RIFF");
    u32(quint32(36 + (statedFrames ? 12 : 0) + dataBytes));
    wav.append("WAVEfmt ");
    u32(16), u16(1), u16(1), u32(quint32(rate)), u32(quint32(rate) * 2), u16(2), u16(16);
    if (statedFrames) {
        wav.append("fact");
        u32(4), u32(*statedFrames);
    }
    wav.append("data");
    u32(statedFrames ? 0 : quint32(dataBytes));
    const qsizetype header = wav.size();
    wav.resize(header + dataBytes);
    QRandomGenerator noise(7);
    for (qint64 i = 0; i < frames; ++i) {
        const auto sample = qToLittleEndian(qint16(noise.bounded(-8000, 8000)));
        std::memcpy(wav.data() + header + 2 * i, &sample, 2);
    }
    return wav;
}

} // namespace quorvel::test
