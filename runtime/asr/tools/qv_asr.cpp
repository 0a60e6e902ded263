// qv-asr: transcribes a WAV file with a model folder (downloaded or converted) and prints the text and
// the time taken, or converts a downloaded model folder into the int8 form.
//   qv-asr MODEL_DIR FILE.wav [--threads N] [--float]
//   qv-asr --convert SOURCE_DIR TARGET_DIR
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quorvel/asr/ModelConversion.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/asr/WavFile.h"
#include "quorvel/runtime/CommandLine.h"

namespace {

// 16 kHz mono 16-bit PCM or 32-bit float WAV; other formats are refused with a message.
bool readWav(const char* path, std::vector<float>& out, std::string& error) {
    quorvel::asr::WavAudio audio;
    if (!quorvel::asr::readWav(path, audio, error)) return false;
    if (audio.channels != 1 || audio.rate != 16000) {
        error =
            "need 16 kHz mono 16-bit PCM or 32-bit float (convert with: sox IN -r 16000 -c 1 -b 16 OUT.wav)";
        return false;
    }
    out = std::move(audio.samples);
    return true;
}

int convert(const char* source, const char* target) {
    const auto t0 = std::chrono::steady_clock::now();
    int shown = -1;
    const auto status = quorvel::asr::convertModel(source, target, [&](double done) {
        if (int(done * 100) / 10 != shown)
            std::fprintf(stderr, "\rconverting: %3d %%", (shown = int(done * 100) / 10) * 10);
        return true;
    });
    std::fprintf(stderr, "\n");
    if (!status) {
        std::fprintf(stderr, "qv-asr: %s\n", status.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "converted in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--convert")) return convert(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qv-asr MODEL_DIR FILE.wav [--threads N] [--float]\n"
                             "       qv-asr --convert SOURCE_DIR TARGET_DIR\n");
        return 2;
    }
    quorvel::asr::LoadParams params = quorvel::asr::defaultLoadParams();
    quorvel::asr::RecogniserConfig config = quorvel::asr::defaultRecogniserConfig();
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--float"))
            params.int8Encoder = params.compactDecoder = false;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            const auto threads = quorvel::runtime::parseCount(argv[++i], 1, 1024);
            if (!threads) {
                std::fprintf(stderr, "qv-asr: --threads takes a count from 1 to 1024, not '%s'\n", argv[i]);
                return 2;
            }
            config.threads = *threads;
        } else {
            std::fprintf(stderr, "qv-asr: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    std::vector<float> samples;
    std::string error;
    if (!readWav(argv[2], samples, error)) {
        std::fprintf(stderr, "qv-asr: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    auto model = quorvel::asr::loadModel(argv[1], params);
    if (!model) {
        std::fprintf(stderr, "qv-asr: %s\n", model.error().c_str());
        return 1;
    }
    const auto t1 = Clock::now();
    quorvel::asr::Recogniser recogniser(*model, config);
    auto state = recogniser.makeDecoderState();
    auto result = recogniser.transcribe(samples, state);
    const auto t2 = Clock::now();
    if (!result) {
        std::fprintf(stderr, "qv-asr: %s\n", result.error().c_str());
        return 1;
    }
    const double load = std::chrono::duration<double>(t1 - t0).count();
    const double run = std::chrono::duration<double>(t2 - t1).count();
    const double audio = double(samples.size()) / 16000.0;
    std::printf("%s\n", result->text.c_str());
    std::fprintf(stderr, "audio %.2f s, load %.2f s, transcription %.3f s (real-time factor %.4f)\n", audio,
                 load, run, audio > 0 ? run / audio : 0.0);
    return 0;
}
