// File transcription's speed and memory, for 10 minutes and for 2 hours of speech: the file (espeak-ng
// speech looped, as MP3) is decoded by the FFmpeg loader and its samples transcribed in the recogniser's
// two-minute windows, as the file lane runs them, by a model shaped like the 0.6B transducer (random
// weights built in memory, int8 encoder). Each length runs in a child process of its own, so its peak
// resident size is its own. Prints the decoding and transcription times, the real-time factor (their
// sum ÷ the audio's length) and the peak resident size beside the model's own.
//   file_transcription_bench [WORK_DIR] [THREADS]   (default: the temporary folder, every core;
//                                                    the files, about 200 MB, are kept for later runs)
#include "ChildProcess.h"
#include "RandomSpeechModel.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using bench::seconds;

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// `minutes` of speech as MP3, made once.
bool speechFile(const fs::path& work, int minutes, fs::path& file) {
    file = work / ("speech-" + std::to_string(minutes) + "min.mp3");
    if (fs::exists(file)) return true;
    const QString clip = QString::fromStdString((work / "clip.wav").string());
    if (!fs::exists(work / "clip.wav") &&
        !run(QStringLiteral("espeak-ng"),
             {QStringLiteral("-w"), clip,
              QStringLiteral("Good morning everyone. Let's go through the quarterly numbers first, then the "
                             "hiring plan, and we will finish with questions from the floor. Revenue grew by "
                             "twelve percent, mostly from the new subscription tier.")}))
        return false;
    const fs::path partial = fs::path(file).replace_extension(".part.mp3");
    if (!run(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
              QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), clip,
              QStringLiteral("-t"), QString::number(minutes * 60), QStringLiteral("-c:a"),
              QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"),
              QString::fromStdString(partial.string())}))
        return false;
    fs::rename(partial, file);
    return true;
}

bool transcribeFile(const fs::path& file, int threads) {
    int argc = 1;
    char name[] = "file_transcription_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto built = std::chrono::steady_clock::now();
    const asr::Model model = bench::randomModel();
    asr::Recogniser recogniser(model, {.threads = threads});
    const double modelMB = bench::residentMB();
    std::printf("  model built in %.0f s, resident %.0f MB\n", seconds(built), modelMB);

    const auto start = std::chrono::steady_clock::now();
    audio::FfmpegFileLoader loader;
    QFuture<AudioFileLoad> decoding =
        loader.load16kMono(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    decoding.waitForFinished();
    AudioFileLoad load = decoding.takeResult();
    if (load.error) {
        std::printf("  %s\n", qPrintable(load.error->description()));
        return false;
    }
    const double decoded = seconds(start);
    const double audioSeconds = double(load.samples.size()) / 16000.0;

    int windows = 0;
    const auto transcribing = std::chrono::steady_clock::now();
    asr::DecoderState state = recogniser.makeDecoderState();
    const auto result = recogniser.transcribe(load.samples, state, [&](double) {
        ++windows;
        return true;
    });
    std::vector<float>().swap(load.samples);
    if (!result) {
        std::printf("  transcription failed: %s\n", result.error().c_str());
        return false;
    }
    const double transcribed = seconds(transcribing);
    std::printf("  %.0f s of audio: decoded in %.1f s, %d windows transcribed in %.1f s (%zu tokens)\n",
                audioSeconds, decoded, windows, transcribed, result->tokens.size());
    std::printf("  real-time factor %.4f (decoding %.4f, transcription %.4f)\n",
                (decoded + transcribed) / audioSeconds, decoded / audioSeconds, transcribed / audioSeconds);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "qv_file_bench";
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : int(std::thread::hardware_concurrency());
    fs::create_directories(work);
    std::printf("file_transcription_bench: %d threads (goal: real-time factor at most 0.02 on 8 threads, "
                "peak at most 1.5 GB for 2 h)\n",
                threads);
    bool ok = true;
    for (const int minutes : {10, 120}) {
        fs::path file;
        if (!speechFile(work, minutes, file)) return 1;
        std::printf("%d min (%.0f MB of MP3):\n", minutes, double(fs::file_size(file)) / 1e6);
        const double peak = bench::inChild([&] { return transcribeFile(file, threads); });
        if (peak < 0) {
            ok = false;
            continue;
        }
        std::printf("  peak resident %.0f MB (%.2f GB)\n", peak, peak / 1000.0);
    }
    return ok ? 0 : 1;
}
