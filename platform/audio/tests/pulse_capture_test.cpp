// The recorder, the level meter and the device list on a real PulseAudio server whose virtual
// microphone hears espeak-ng speech in real time.
#include "PulseTestSession.h"
#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"
#include "quorvel/platform/audio/PulseCaptureSource.h"
#include "quorvel/platform/audio/PulseInputDevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;
using quorvel::test::PulseTestSession;

namespace {

// Hertz, for takes and decoded files alike. As a double it keeps the length divisions and the
// index products below in floating point.
constexpr double rate = 16000.0;
// How far a take's length may stray from the wall-clock time it ran: the first buffer's delay and the
// scheduling of a loaded machine (ctest -j), far less than a lost buffer train would cost.
constexpr double tolerance = 0.25;

// Root mean square of the half-open range [from, to). The default `to` is clamped to the size and
// so means the end. For {0.3, -0.4} the squares sum to 0.25, half of that is 0.125, and the result
// is about 0.354.
double rms(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    // Keeps the unsigned `to - from` from wrapping and the division from meeting zero: an empty
    // take, or a start past the end, counts as silence.
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Runs the event loop (the meter's timer, queued signals) for `ms` milliseconds.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    // processEvents() returns once nothing is pending, so the short sleep keeps the loop from
    // using a whole core. A call can overrun `ms` by a few milliseconds, which is why the tests
    // time takes with their own clock.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

double seconds(const std::vector<float>& samples) {
    return double(samples.size()) / rate;
}

// Gives each test a sound server session, a spoken clip and a capture source of its own. Members
// are destroyed in reverse order, so the source goes while the session still exists; keep `source`
// declared after `session`.
struct PulseCaptureTest : ::testing::Test {
    PulseTestSession session;
    QTemporaryDir files;
    QString speech;
    double speechSeconds = 0.0;
    std::shared_ptr<PulseCaptureSource> source = std::make_shared<PulseCaptureSource>();

    // A fatal failure here makes GoogleTest skip the test's body, so the tests may take the server
    // and the clip for granted.
    void SetUp() override {
        ASSERT_TRUE(session.ok());
        speech = quorvel::test::speechFile(files.path(),
                                           u"Hello there. This is a dictation test, speaking clearly."_s);
        ASSERT_FALSE(speech.isEmpty());
        const AudioFileLoad decoded = FfmpegFileLoader::decode(QUrl::fromLocalFile(speech));
        ASSERT_FALSE(decoded.error);
        // The synthesizer decides how long the clip is, so its length is measured; the level test
        // uses it to find where speech lies in the take.
        speechSeconds = seconds(decoded.samples);
        // The tests need speech that lasts: one cuts the input off after a second of playing, and
        // another measures from 0.5 s to 0.4 s plus this length, at least 1.9 s of sound.
        ASSERT_GT(speechSeconds, 2.0);
    }

    // Records while `speak` plays the speech into `sink`; returns the take and how long it ran.
    std::pair<RecordedTake, double> recordSpeech(AudioRecorder& recorder, const QString& sink = u"micfeed"_s,
                                                 const QString& clip = {}) {
        recorder.warmUp();
        // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(recorder.start().result(), std::nullopt);
        QElapsedTimer running;
        running.start();
        auto player = session.play(clip.isEmpty() ? speech : clip, sink);
        player->waitForFinished(30000);
        // Sound still on its way when the player exits gets time to reach the recorder.
        spin(300);
        // Read before stop(), so that the time stopping takes does not count as recorded time.
        const double ran = double(running.elapsed()) / 1000.0;
        return {recorder.stop().result(), ran};
    }
};

TEST_F(PulseCaptureTest, RecordsSpeechAt16kHzWithALevelThatRisesAndFalls) {
    AudioRecorder recorder(source);
    auto meter = std::make_shared<AudioLevelMeter>();
    recorder.setLevelSink(meter);
    meter->start();
    recorder.warmUp();
    ASSERT_EQ(recorder.start().result(), std::nullopt);
    QElapsedTimer running;
    running.start();

    // Levels as the pill would see them: silence, speech, silence again.
    std::vector<float> before, during, after;
    // Counts nominal steps of 20 ms, not elapsed time: 400 gives 20 readings and takes at least
    // 400 ms. The readings run the event loop in between, without which the meter would publish
    // nothing new.
    auto sample = [&](std::vector<float>& into, int ms) {
        for (int t = 0; t < ms; t += 20) {
            spin(20);
            into.push_back(meter->level());
        }
    };
    sample(before, 400);
    auto player = session.play(speech);
    while (player->state() != QProcess::NotRunning) {
        spin(20);
        during.push_back(meter->level());
        // A zero timeout only looks whether the player has exited; a longer wait would leave gaps
        // between the readings.
        player->waitForFinished(0);
    }
    spin(1000); // the decay (0.2 s) settles
    sample(after, 300);
    const double ran = double(running.elapsed()) / 1000.0;
    const RecordedTake take = recorder.stop().result();
    meter->stop();

    EXPECT_NEAR(seconds(take.samples), ran, tolerance) << "about 16,000 samples a second, none lost";
    EXPECT_FALSE(take.interruption);
    ASSERT_TRUE(recorder.lastStartLatency().has_value());
    // The latency counts microseconds, so the limit is one second.
    EXPECT_LT(recorder.lastStartLatency()->count(), 1'000'000);

    // Exactly zero, not merely small: before the clip plays, the virtual microphone delivers plain
    // silence.
    EXPECT_EQ(*std::max_element(before.begin(), before.end()), 0.0f);
    EXPECT_GT(*std::max_element(during.begin(), during.end()), 0.6f);
    EXPECT_LT(*std::max_element(after.begin(), after.end()), 0.05f);

    // The samples themselves: quiet, then speech, then quiet.
    EXPECT_LT(rms(take.samples, 0, std::size_t(0.3 * rate)), 1e-3);
    // Playing starts about 0.4 s into the take. The window opens 0.1 s later, to allow for the
    // player's start, and closes where the clip would end: for a 3 s clip it is 0.5 s to 3.4 s,
    // samples 8,000 to 54,400.
    EXPECT_GT(rms(take.samples, std::size_t(0.5 * rate), std::size_t((0.4 + speechSeconds) * rate)), 0.05);
    EXPECT_LT(rms(take.samples, take.samples.size() - std::size_t(0.3 * rate)), 1e-3);
}

TEST_F(PulseCaptureTest, DeviceListShowsMicrophonesByDescriptionAndNoMonitors) {
    const PulseInputDevices devices;
    // Compares the whole list, so a monitor that slipped in would fail it, as would a changed
    // order. Each entry is the id, then the name.
    EXPECT_EQ(devices.list(), (std::vector<AudioInputDevice>{{u"virtmic"_s, u"VirtualMic"_s}}));

    session.addSecondMicrophone();
    // Asks the same object again: list() has to tell what the server has now, not what it had when
    // `devices` was made.
    const auto list = devices.list();
    EXPECT_EQ(list, (std::vector<AudioInputDevice>{{u"virtmic"_s, u"VirtualMic"_s},
                                                   {u"othermic"_s, u"OtherMic"_s}}));
    EXPECT_EQ(AudioInputDevices::idForName(list, u"OtherMic"_s), u"othermic"_s);
    EXPECT_EQ(AudioInputDevices::idForName(list, u"othermic"_s), std::nullopt) << "names, not ids";
    EXPECT_EQ(AudioInputDevices::idForName(list, u"virtualmic"_s), std::nullopt) << "case counts";
    EXPECT_EQ(source->checkAccess(), MicrophoneAccess::granted);
}

TEST_F(PulseCaptureTest, TheChosenInputIsRecordedAndAnUnknownOneFallsBackToTheDefault) {
    session.addSecondMicrophone();
    // Makes the default differ from the microphone chosen next; otherwise a recorder that ignored
    // the choice would pass.
    session.pactl({u"set-default-source"_s, u"othermic"_s});
    AudioRecorder recorder(source);

    recorder.setInputDevice(AudioInputDevices::idForName(PulseInputDevices().list(), u"VirtualMic"_s));
    const auto [chosen, ran] = recordSpeech(recorder);
    EXPECT_GT(rms(chosen.samples), 0.03) << "the chosen microphone hears the speech";
    EXPECT_NEAR(seconds(chosen.samples), ran, tolerance);

    // No device has this id, so the speech goes into the default microphone's feed, the only place
    // where the fallback can hear it.
    recorder.setInputDevice(u"unplugged-usb-mic"_s);
    const auto [fallback, ran2] = recordSpeech(recorder, u"otherfeed"_s);
    EXPECT_GT(rms(fallback.samples), 0.03) << "the default input (othermic) hears its own feed";
    EXPECT_NEAR(seconds(fallback.samples), ran2, tolerance);
    EXPECT_FALSE(fallback.interruption);

    // No id means the default. Silence here also shows that the two feeds are separate, and so
    // that the first take heard its speech through the chosen device.
    recorder.setInputDevice(std::nullopt);
    const auto [other, ran3] = recordSpeech(recorder); // speech into micfeed, default is othermic
    EXPECT_LT(rms(other.samples), 1e-3) << "the default input does not hear the other microphone's feed";
}

TEST_F(PulseCaptureTest, AnInputThatGoesAwayMidTakeEndsTheTakeWithItsSamplesKept) {
    struct Case {
        const char* what;
        QString feed; // the sink the default microphone hears
        std::function<void()> goAway;
        QString says;
    };
    // The order matters: a stopped server cannot serve another case, so that one comes last, while
    // the unplugged microphone can be put back.
    const Case cases[] = {
        {"the microphone is unplugged", u"micfeed"_s, [this] { session.removeDevice(u"virtmic"_s); },
         u"the microphone was disconnected"_s},
        {"the sound server stops", u"otherfeed"_s, [this] { session.stopServer(); },
         u"the sound server stopped"_s},
    };
    for (const Case& k : cases) {
        if (!session.ok()) break;
        AudioRecorder recorder(source);
        std::vector<RecorderError> reported;
        QObject::connect(&recorder, &AudioRecorder::captureInterrupted,
                         [&](const RecorderError& e) { reported.push_back(e); });
        recorder.warmUp();
        ASSERT_EQ(recorder.start().result(), std::nullopt) << k.what;
        QElapsedTimer running;
        running.start();
        auto player = session.play(speech);
        spin(1000);
        // The input goes away somewhere in this span (pactl and the script take their time).
        const double goingAway = double(running.elapsed()) / 1000.0;
        // The exact moment of the loss is unknown, so it is bracketed. With 1.1 s before the call
        // and 1.6 s after it, the take must be longer than 0.85 s and shorter than 1.85 s.
        k.goAway();
        const double gone = double(running.elapsed()) / 1000.0;
        QElapsedTimer waited;
        waited.start();
        // The signal may need the event loop to arrive, hence spin() and not a plain sleep. After
        // a minute the loop gives up and the count below fails.
        while (reported.empty() && waited.elapsed() < 60000)
            spin(20);
        // Stopping after an interruption still hands over the take, with the samples from before
        // the loss and the same error the signal carried.
        const RecordedTake take = recorder.stop().result();

        ASSERT_EQ(reported.size(), 1u) << k.what;
        EXPECT_EQ(reported[0].kind, RecorderError::Kind::deviceLost) << k.what;
        EXPECT_TRUE(reported[0].message().contains(k.says))
            << k.what << ": " << reported[0].message().toStdString();
        EXPECT_EQ(take.interruption, reported[0]) << k.what;
        EXPECT_GT(seconds(take.samples), goingAway - tolerance)
            << k.what << ": what was captured before is kept";
        EXPECT_LT(seconds(take.samples), gone + tolerance) << k.what;
        EXPECT_GT(rms(take.samples), 0.01) << k.what;
        player->kill();
        player->waitForFinished();
        // `k` is a reference into the array, so comparing addresses tells which case this is.
        if (&k == &cases[0]) {
            // Plugged in again: the next take starts normally.
            session.addVirtualMicrophone();
            EXPECT_EQ(recorder.start().result(), std::nullopt);
            EXPECT_FALSE(recorder.stop().result().interruption);
        } else {
            EXPECT_EQ(recorder.start().result()->kind, RecorderError::Kind::engineFailed)
                << "no server, no take";
        }
    }
}

TEST_F(PulseCaptureTest, MicrophoneAccessNeedsAServerWithAMicrophone) {
    session.removeDevice(u"virtmic"_s); // only the two monitors remain
    // The server still answers, so the result is noMicrophone and not noServer; monitors do not
    // count as inputs.
    EXPECT_EQ(source->checkAccess(), MicrophoneAccess::noMicrophone);
    EXPECT_TRUE(PulseInputDevices().list().empty());
    AudioRecorder recorder(source);
    const auto error = recorder.warmUp().result();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->access, MicrophoneAccess::noMicrophone);
}

TEST_F(PulseCaptureTest, WithTheOnlyMicrophoneGoneATakeFailsInsteadOfRecordingTheSystemsSound) {
    // Warmed up while the microphone was there; then it is unplugged and the server's default source
    // becomes a monitor (micfeed.monitor, what is played into micfeed).
    AudioRecorder recorder(source);
    // Warming up succeeds first, so the failures below must come from looking at the devices again
    // when a take starts.
    ASSERT_EQ(recorder.warmUp().result(), std::nullopt);
    session.removeDevice(u"virtmic"_s);
    ASSERT_TRUE(session.pactl({u"get-default-source"_s}).endsWith(u".monitor"_s));

    // The default, the microphone that is gone, and a monitor asked for by its own id: none may
    // end up recording a monitor.
    const std::optional<QString> asked[] = {std::nullopt, u"virtmic"_s, u"micfeed.monitor"_s};
    for (const auto& deviceId : asked) {
        const std::string what = deviceId ? deviceId->toStdString() : "the default";
        std::size_t delivered = 0;
        CaptureCallbacks callbacks;
        // Counts at the source itself, so samples would show even if the recorder threw them away.
        callbacks.samples = [&](std::span<const float> s) { delivered += s.size(); };
        callbacks.failed = [](const RecorderError&) {};
        auto opened = source->open(deviceId, std::move(callbacks));
        // Puts sound into the feed whose monitor is now the default; without it a wrongly opened
        // stream might have only silence to show.
        auto player = session.play(speech);
        spin(500);
        // Comes before the checks: a stream that did open calls back into `delivered`, which lives
        // only for this round.
        if (opened.stream) opened.stream->stop();
        player->kill();
        player->waitForFinished();
        EXPECT_FALSE(opened.stream) << what;
        EXPECT_EQ(opened.error, RecorderError::noInputAvailable()) << what;
        EXPECT_EQ(delivered, 0u) << what << ": nothing is recorded";

        recorder.setInputDevice(deviceId);
        const auto error = recorder.start().result();
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->kind, RecorderError::Kind::noInputAvailable) << what;
        EXPECT_FALSE(recorder.isRecording()) << what;
    }

    // Plugged in again: a take records it as before.
    session.addVirtualMicrophone();
    recorder.setInputDevice(std::nullopt);
    const auto [take, ran] = recordSpeech(recorder);
    EXPECT_GT(rms(take.samples), 0.03);
    EXPECT_NEAR(seconds(take.samples), ran, tolerance);
}

TEST_F(PulseCaptureTest, ALongFileDecodesWithoutHoldingUpATake) {
    // Two hours of silence: a tiny FLAC file, near seven hundred million samples (48 kHz, two channels)
    // to decode, mix down and resample; at 8 kHz mono a fast machine decoded it before the take ended.
    const QString longFile = files.path() + u"/two-hours.flac"_s;
    ASSERT_EQ(QProcess::execute(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                              u"anullsrc=r=48000:cl=stereo"_s, u"-t"_s, u"7200"_s, longFile}),
              0);
    FfmpegFileLoader loader;
    // Runs alongside the take below; the result is collected only after the take has been checked.
    QFuture<AudioFileLoad> decoding = loader.load16kMono(QUrl::fromLocalFile(longFile));

    // A short take (about 1.5 s) against several seconds of decoding.
    const QString shortClip = quorvel::test::speechFile(files.path(), u"Testing, one two."_s, u"short"_s);
    AudioRecorder recorder(source);
    const auto [take, ran] = recordSpeech(recorder, u"micfeed"_s, shortClip);
    // Guards the test itself: had decoding finished early, a whole take would prove nothing about
    // the two running together.
    EXPECT_FALSE(decoding.isFinished()) << "the file was still decoding during the whole take";
    EXPECT_NEAR(seconds(take.samples), ran, tolerance) << "the take is whole";
    EXPECT_GT(rms(take.samples), 0.03);

    // Waits for the end of decoding and moves the result out; a copy would double some 115 million
    // floats, about 460 MB.
    const AudioFileLoad load = decoding.takeResult();
    ASSERT_FALSE(load.error) << load.error->description().toStdString();
    // 1,024 samples are 64 ms, room for what the resampler adds or drops at the ends.
    EXPECT_NEAR(double(load.samples.size()), 7200.0 * rate, 1024.0);
}

TEST(PulseWithoutServerTest, NoServerIsReportedClearlyAtOnce) {
    QTemporaryDir empty;
    // Points clients at a socket that does not exist in a fresh directory. It is set before any
    // source is made, so that none can reach the machine's real server.
    qputenv("PULSE_SERVER", (u"unix:"_s + empty.path() + u"/native"_s).toUtf8());
    QElapsedTimer took;
    took.start();
    PulseCaptureSource source;
    EXPECT_EQ(source.checkAccess(), MicrophoneAccess::noServer);
    EXPECT_TRUE(PulseInputDevices().list().empty());
    AudioRecorder recorder(std::make_shared<PulseCaptureSource>());
    const auto error = recorder.warmUp().result();
    ASSERT_TRUE(error);
    // The two calls name the same cause differently: warmUp() reports denied access with noServer
    // as the detail, while start() reports that the engine failed.
    EXPECT_EQ(error->kind, RecorderError::Kind::permissionDenied);
    EXPECT_EQ(error->access, MicrophoneAccess::noServer);
    EXPECT_TRUE(error->message().contains(u"No sound server"_s));
    EXPECT_EQ(recorder.start().result()->kind, RecorderError::Kind::engineFailed);
    EXPECT_LT(took.elapsed(), 5000) << "no wait for a server that is not there";
    EXPECT_FALSE(QFileInfo::exists(empty.path() + u"/native"_s)) << "no server was spawned";
    qunsetenv("PULSE_SERVER");
}

} // namespace
