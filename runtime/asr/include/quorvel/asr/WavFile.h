// WAV files as the speech tool and the recogniser's tests read them: RIFF/WAVE with 16-bit PCM or
// 32-bit float samples, any rate and channel count (the caller decides what it takes).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::asr {

struct WavAudio {
    std::vector<float> samples; // interleaved, in −1 … 1 for 16-bit PCM
    int rate = 0;
    int channels = 0;
    int bitsPerSample = 0; // 16 (PCM) or 32 (float)
};

// The file's audio; false with `error` set when it cannot be read or is not such a WAV file.
bool readWav(const std::filesystem::path& path, WavAudio& audio, std::string& error);

} // namespace quorvel::asr
