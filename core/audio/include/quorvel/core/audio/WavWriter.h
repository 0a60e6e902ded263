// Takes as WAV files: 16 kHz mono, 16-bit PCM, as the recording archive keeps them and the audio tool
// writes them.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel::WavWriter {

// The 44-byte header and the clipped 16-bit samples; none beyond what 32-bit sizes can hold.
std::optional<QByteArray> encode16kMono(const std::vector<float>& samples);
// Written atomically: the file is whole or not there.
bool write16kMono(const std::vector<float>& samples, const QString& path);

} // namespace quorvel::WavWriter
