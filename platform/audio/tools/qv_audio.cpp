// qv-audio: the audio backends from the command line, for maintainers and scripts.
//   qv-audio devices                                  the inputs, one a line: id, a tab, the name
//   qv-audio record SECONDS OUT.wav [--device NAME]   records through the real recorder and level meter;
//                                                      prints the start latency and the peak level
//   qv-audio decode FILE OUT.wav                      decodes a file as file transcription does
// WAV files are written 16 kHz mono 16-bit. Exit status 2, with a one-line message, on bad arguments or
// when no sound server answers; 1 when the work itself fails.
#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/audio/WavWriter.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"
#include "quorvel/platform/audio/PulseCaptureSource.h"
#include "quorvel/platform/audio/PulseInputDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;

namespace {

constexpr const char* usage =
    "usage: qv-audio devices | record SECONDS OUT.wav [--device NAME] | decode FILE OUT.wav";

int fail(int status, const QString& message) {
    std::fprintf(stderr, "qv-audio: %s\n", qPrintable(message));
    return status;
}

int listDevices() {
    PulseCaptureSource probe;
    const MicrophoneAccess access = probe.checkAccess();
    if (access == MicrophoneAccess::noServer) return fail(2, microphoneAccessMessage(access));
    for (const AudioInputDevice& d : PulseInputDevices().list())
        std::printf("%s\t%s\n", qPrintable(d.id), qPrintable(d.name));
    return 0;
}

double decibels(float amplitude) {
    return amplitude > 0.0f ? 20.0 * std::log10(double(amplitude)) : -INFINITY;
}

int record(double seconds, const QString& out, const std::optional<QString>& deviceName) {
    auto source = std::make_shared<PulseCaptureSource>();
    AudioRecorder recorder(source);
    if (deviceName) {
        const auto id = AudioInputDevices::idForName(PulseInputDevices().list(), *deviceName);
        if (!id)
            std::fprintf(stderr, "qv-audio: no input is named \"%s\"; recording from the default\n",
                         qPrintable(*deviceName));
        recorder.setInputDevice(id);
    }
    auto meter = std::make_shared<AudioLevelMeter>();
    recorder.setLevelSink(meter);

    if (auto error = recorder.warmUp().result()) {
        return fail(error->access == MicrophoneAccess::noServer ? 2 : 1, error->message());
    }
    meter->start();
    if (auto error = recorder.start().result()) return fail(1, error->message());

    // The meter publishes on this thread's event loop; its highest value is what the user would see.
    float peakMeter = 0.0f;
    QObject::connect(meter.get(), &AudioLevelProvider::levelChanged,
                     [&](float v) { peakMeter = std::max(peakMeter, v); });
    QObject::connect(&recorder, &AudioRecorder::captureInterrupted, [](const RecorderError& e) {
        std::fprintf(stderr, "qv-audio: %s\n", qPrintable(e.message()));
        QCoreApplication::quit();
    });
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    const RecordedTake take = recorder.stop().takeResult();
    meter->stop();
    float peak = 0.0f;
    for (float s : take.samples)
        peak = std::max(peak, std::abs(s));
    if (const auto latency = recorder.lastStartLatency())
        std::printf("start latency: %.1f ms\n", double(latency->count()) / 1000.0);
    else
        std::printf("start latency: no audio arrived\n");
    std::printf("samples: %zu (%.2f s)%s\n", take.samples.size(), double(take.samples.size()) / 16000.0,
                take.hitMaxLength ? ", cut at 600 s" : "");
    std::printf("peak level: %.3f (%.1f dBFS), meter peak %.2f\n", double(peak), decibels(peak),
                double(peakMeter));
    if (!WavWriter::write16kMono(take.samples, out)) return fail(1, u"could not write "_s + out);
    return take.interruption ? 1 : 0;
}

int decode(const QString& in, const QString& out) {
    QElapsedTimer timer;
    timer.start();
    const AudioFileLoad load =
        FfmpegFileLoader::decode(QUrl::fromLocalFile(QDir::current().absoluteFilePath(in)));
    if (load.error) return fail(1, load.error->description());
    std::printf("samples: %zu (%.2f s), decoded in %lld ms\n", load.samples.size(),
                double(load.samples.size()) / 16000.0, static_cast<long long>(timer.elapsed()));
    if (!WavWriter::write16kMono(load.samples, out)) return fail(1, u"could not write "_s + out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == u"devices"_s && args.size() == 1) return listDevices();
    if (command == u"decode"_s && args.size() == 3) return decode(args[1], args[2]);
    if (command == u"record"_s && (args.size() == 3 || (args.size() == 5 && args[3] == u"--device"_s))) {
        bool ok = false;
        const double seconds = args[1].toDouble(&ok);
        if (!ok || !(seconds > 0.0) || seconds > 600.0)
            return fail(2, u"SECONDS must be a number from 0 to 600"_s);
        return record(seconds, args[2], args.size() == 5 ? std::optional(args[4]) : std::nullopt);
    }
    return fail(2, QString::fromLatin1(usage));
}
