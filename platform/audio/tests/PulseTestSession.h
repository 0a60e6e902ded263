// A private sound server with a virtual microphone for one test process (scripts/testenv/pulse-session):
// started on construction, its environment put into this process's, stopped on destruction. The script
// watches this process, so a test that crashes still leaves nothing running.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quorvel::test {

class PulseTestSession {
public:
    PulseTestSession() {
        QProcess start;
        start.start(
            QString::fromUtf8(QV_PULSE_SESSION_SCRIPT),
            {QStringLiteral("start"), folder(), QStringLiteral("--owner"), QString::number(::getpid())});
        if (!start.waitForFinished(30000) || start.exitCode() != 0) {
            ADD_FAILURE() << "pulse-session did not start: " << start.readAllStandardError().toStdString();
            return;
        }
        // `export NAME=value` lines.
        for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
            const QByteArray assignment = line.startsWith("export ") ? line.mid(7) : QByteArray();
            const qsizetype eq = assignment.indexOf('=');
            if (eq <= 0) continue;
            const QByteArray name = assignment.left(eq);
            set_.push_back(name);
            ::setenv(name.constData(), assignment.mid(eq + 1).constData(), 1);
        }
        ok_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    }

    ~PulseTestSession() {
        for (const QByteArray& name : set_)
            ::unsetenv(name.constData());
        QProcess::execute(QString::fromUtf8(QV_PULSE_SESSION_SCRIPT), {QStringLiteral("stop"), folder()});
    }

    PulseTestSession(const PulseTestSession&) = delete;
    PulseTestSession& operator=(const PulseTestSession&) = delete;

    bool ok() const { return ok_; }

    // Stops the server now, as a crashing or restarted sound server would vanish.
    void stopServer() const {
        QProcess::execute(QString::fromUtf8(QV_PULSE_SESSION_SCRIPT), {QStringLiteral("stop"), folder()});
    }

    // pactl against the server of the environment (this one while it runs); its standard output.
    static QString pactl(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        p.waitForFinished(10000);
        EXPECT_EQ(p.exitCode(), 0) << "pactl " << args.join(u' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // A second microphone, "othermic" ("OtherMic"), heard through its own sink "otherfeed".
    void addSecondMicrophone() const {
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=otherfeed"),
               QStringLiteral("sink_properties=device.description=OtherFeed")});
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=otherfeed.monitor"), QStringLiteral("source_name=othermic"),
               QStringLiteral("source_properties=device.description=OtherMic")});
        // Paced like the first one (see pulse-session), so that its recordings start at once.
        pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
               QStringLiteral("source=otherfeed.monitor"), QStringLiteral("sink=pacer"),
               QStringLiteral("latency_msec=10")});
        pactl({QStringLiteral("suspend-sink"), QStringLiteral("otherfeed"), QStringLiteral("1")});
        pactl({QStringLiteral("suspend-sink"), QStringLiteral("otherfeed"), QStringLiteral("0")});
    }

    // The virtual microphone again, after removeDevice("virtmic"), as the default input.
    void addVirtualMicrophone() const {
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=micfeed.monitor"), QStringLiteral("source_name=virtmic"),
               QStringLiteral("source_properties=device.description=VirtualMic")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("virtmic")});
    }

    // Unloads the module that made `name` (a source or sink), as unplugging a device does.
    void removeDevice(const QString& name) const {
        for (const QString& line :
             pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                 .split(u'\n')) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() >= 3 && (fields[2].contains(QStringLiteral("source_name=") + name + u' ') ||
                                       fields[2].endsWith(QStringLiteral("source_name=") + name) ||
                                       fields[2].contains(QStringLiteral("sink_name=") + name + u' '))) {
                pactl({QStringLiteral("unload-module"), fields[0]});
                return;
            }
        }
        ADD_FAILURE() << "no module made " << name.toStdString();
    }

    // Plays a WAV file into a sink of this server (the virtual microphone's by default); returns at once.
    std::unique_ptr<QProcess> play(const QString& wav,
                                   const QString& sink = QStringLiteral("micfeed")) const {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, wav});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // An output of its own, "speakers" ("Speakers"), made the default: sounds played on the default
    // output are heard on its monitor ("speakers.monitor") and not by the virtual microphone. Without
    // rewinds: a stream that starts mixes in from the next block rather than over one already rendered,
    // which the monitor had heard as silence (on a busy machine the start of a short sound was lost).
    static void addSpeakers() {
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=speakers"), QStringLiteral("norewinds=1"),
               QStringLiteral("sink_properties=device.description=Speakers")});
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
    }

    // Every playing stream (sink input) by index, with its volume per channel as the server has it.
    static std::map<quint32, std::vector<quint32>> playbackVolumes() {
        // "Sink Input #12" ... "Volume: front-left: 45875 /  70% / -9.29 dB,   front-right: ..."
        std::map<quint32, std::vector<quint32>> volumes;
        quint32 current = 0;
        for (const QString& raw :
             pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith(QStringLiteral("Sink Input #"))) current = line.mid(12).toUInt();
            if (!line.startsWith(QStringLiteral("Volume:"))) continue;
            std::vector<quint32>& channels = volumes[current];
            for (const QString& part : line.mid(7).split(u','))
                channels.push_back(part.section(u':', 1).section(u'/', 0, 0).trimmed().toUInt());
        }
        return volumes;
    }

    // Another program playing silence, stereo, into `sink` until the process ends; its stream's index
    // (0 when none appeared).
    static quint32 playForever(const QString& sink, std::unique_ptr<QProcess>& player) {
        const auto before = playbackVolumes();
        player = std::make_unique<QProcess>();
        player->setStandardInputFile(QStringLiteral("/dev/zero"));
        player->start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("-d"), sink, QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--channels=2"),
                       QStringLiteral("--rate=48000"), QStringLiteral("--client-name=player")});
        EXPECT_TRUE(player->waitForStarted(5000));
        for (int i = 0; i < 500; ++i) {
            for (const auto& [index, volume] : playbackVolumes())
                if (!before.contains(index)) return index;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the player's stream did not appear";
        return 0;
    }

private:
    QString folder() const { return dir_.path() + QStringLiteral("/server"); }

    QTemporaryDir dir_;
    std::vector<QByteArray> set_;
    bool ok_ = false;
};

// What the speakers (PulseTestSession::addSpeakers) play, heard on their monitor from construction on,
// 48 kHz mono 16-bit, and taken apart into sounds: each a run louder than a threshold, ended by 100 ms
// of silence.
class MonitorRecorder {
public:
    MonitorRecorder() {
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QStringLiteral("speakers.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                        QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=10")});
        EXPECT_TRUE(process_.waitForStarted(5000));
        // Started is not recording: on a busy machine parec connected after a sound had begun and
        // heard only its tail. Its first bytes (the idle sink's silence) say the stream runs.
        QDeadlineTimer deadline(5000);
        while (buffer_.isEmpty() && !deadline.hasExpired()) {
            process_.waitForReadyRead(50);
            buffer_ += process_.readAllStandardOutput();
        }
        EXPECT_FALSE(buffer_.isEmpty()) << "the monitor gave no samples";
    }
    ~MonitorRecorder() {
        process_.kill();
        process_.waitForFinished();
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // How long the loud part of the next sound lasted, in seconds; none when none came in `ms`.
    std::optional<double> nextSound(double threshold = 0.05, int ms = 20000) {
        std::size_t first = SIZE_MAX, last = 0;
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            process_.waitForReadyRead(50);
            buffer_ += process_.readAllStandardOutput();
            for (; read_ + 1 < std::size_t(buffer_.size()); read_ += 2) {
                const auto sample =
                    qint16(quint8(buffer_[qsizetype(read_)]) | (quint8(buffer_[qsizetype(read_ + 1)]) << 8));
                if (std::abs(sample / 32768.0) < threshold) continue;
                first = std::min(first, read_ / 2);
                last = read_ / 2;
            }
            if (first != SIZE_MAX && read_ / 2 > last + 4800) {
                buffer_.remove(0, qsizetype(read_));
                read_ = 0;
                return double(last - first) / 48000.0;
            }
        }
        return std::nullopt;
    }

private:
    QProcess process_;
    QByteArray buffer_;
    std::size_t read_ = 0;
};

// Speech from espeak-ng, as a WAV file paplay takes; empty on failure.
inline QString speechFile(const QString& folder, const QString& text,
                          const QString& name = QStringLiteral("speech")) {
    const QString wav = folder + u'/' + name + QStringLiteral(".wav");
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}) != 0) return {};
    return wav;
}

} // namespace quorvel::test
