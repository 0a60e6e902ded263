#include "quorvel/asr/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quorvel::asr {

bool readWav(const std::filesystem::path& path, WavAudio& audio, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        error = "not a WAV file";
        return false;
    }
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    int format = 0;
    audio = {};
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            format = u16(at + 8);
            audio.channels = u16(at + 10);
            audio.rate = int(u32(at + 12));
            audio.bitsPerSample = u16(at + 22);
        } else if (id == "data") {
            const int bits = audio.bitsPerSample;
            if (!((format == 1 && bits == 16) || (format == 3 && bits == 32))) {
                error = "need 16-bit PCM or 32-bit float samples";
                return false;
            }
            const std::size_t n = std::min(size, bytes.size() - at - 8) / std::size_t(bits / 8);
            audio.samples.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (bits == 16) {
                    audio.samples[i] = float(std::int16_t(u16(at + 8 + 2 * i))) / 32768.0f;
                } else {
                    std::memcpy(&audio.samples[i], bytes.data() + at + 8 + 4 * i, 4);
                }
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = "no audio data";
    return false;
}

} // namespace quorvel::asr
