// The take's cues and the lowering of other playback on a real PulseAudio server: the cues are heard on
// the monitor of the default output, and other programs' streams (pacat) go down and come back to their
// exact volumes, per channel, including streams that began while down, after a run that died, and not
// over a change someone else made meanwhile.
#include "LoweredPlayback.h"
#include "PulseConnection.h"
#include "PulseTestSession.h"
#include "quorvel/core/audio/AudioCues.h"
#include "quorvel/platform/audio/PulseAudioFeedback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;
using quorvel::test::PulseTestSession;

namespace {

// Polls every 10 ms until `done` holds or `ms` have passed, then asks once more for the answer.
// `done` therefore runs again after it has succeeded, so it must be repeatable and its condition
// must last.
bool eventually(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(10);
    return done();
}

// Volumes as the tests write them: percent per channel, as pactl takes them.
pa_cvolume percent(std::initializer_list<double> channels) {
    // pa_cvolume_init leaves the channel count at 0, and the loop uses that count as its write
    // position. With PA_VOLUME_NORM at 65,536, percent({70, 55}) gives two channels of 45,875 and
    // 36,045.
    pa_cvolume v;
    pa_cvolume_init(&v);
    for (double p : channels)
        v.values[v.channels++] = pa_volume_t(std::lround(p / 100.0 * PA_VOLUME_NORM));
    return v;
}

// Exact, with no tolerance: the channel counts and every channel's value must match.
bool same(const pa_cvolume& a, const pa_cvolume& b) {
    return pa_cvolume_equal(&a, &b) != 0;
}

std::string text(const pa_cvolume& v) {
    char buffer[PA_CVOLUME_SNPRINT_MAX];
    return pa_cvolume_snprint(buffer, sizeof buffer, &v);
}

// The session is declared first and so destroyed last: the players and the connection go while its
// server is still there. Each test gets a new temporary directory, so it starts without a record.
struct PulseAudioFeedbackTest : ::testing::Test {
    PulseTestSession session;
    QTemporaryDir dir;
    QString record;
    std::shared_ptr<PulseConnection> server;
    std::vector<std::unique_ptr<QProcess>> players;

    void SetUp() override {
        ASSERT_TRUE(session.ok());
        record = dir.filePath(u"lowered.json"_s);
        session.addSpeakers();
        server = PulseConnection::connect();
        ASSERT_TRUE(server);
    }

    // Lists every stream's volume by index, holding the connection's lock for the query. A failed
    // query gives an empty map, the same as no streams.
    std::map<std::uint32_t, pa_cvolume> streams() {
        PulseConnection::Lock lock(*server);
        std::map<std::uint32_t, pa_cvolume> volumes;
        for (const PulseSinkInput& s : server->sinkInputs().value_or(std::vector<PulseSinkInput>{}))
            volumes[s.index] = s.volume;
        return volumes;
    }
    // A stream that isn't there gives a volume of no channels, which equals none that percent()
    // makes from a non-empty list, so the comparison fails instead of the lookup.
    pa_cvolume volumeOf(std::uint32_t index) {
        const auto all = streams();
        const auto it = all.find(index);
        return it == all.end() ? pa_cvolume{} : it->second;
    }
    void setVolume(std::uint32_t index, const pa_cvolume& v) {
        PulseConnection::Lock lock(*server);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(server->setSinkInputVolume(index, v));
    }

    // Another program playing into the speakers: its stream's index.
    std::uint32_t startPlayer() {
        // The slot is added first, so that playForever can be given it; the vector then keeps it
        // until the fixture goes.
        players.emplace_back();
        return session.playForever(u"speakers"_s, players.back());
    }
    // The same, at a volume of its own.
    std::uint32_t startPlayer(const pa_cvolume& volume) {
        const std::uint32_t index = startPlayer();
        setVolume(index, volume);
        return index;
    }
};

TEST_F(PulseAudioFeedbackTest, TheTickAndThePopAreHeardOnTheDefaultOutput) {
    // Made before any cue is played, so that the start of the first one isn't missed.
    test::MonitorRecorder monitor;
    PulseAudioFeedback feedback(record);
    for (AudioCue cue : {AudioCue::start, AudioCue::insert}) {
        SCOPED_TRACE(AudioCues::streamName(cue));
        feedback.play(cue);
        const auto heard = monitor.nextSound();
        ASSERT_TRUE(heard) << "nothing on the speakers' monitor";
        const double length = double(AudioCues::samples(cue).size()) / AudioCues::sampleRate;
        // The loud part of a decaying sound is shorter than the whole of it.
        EXPECT_LE(*heard, length + 0.01);
        // The lower bound keeps a mere click from passing as the cue.
        EXPECT_GE(*heard, length / 5);
    }
}

TEST_F(PulseAudioFeedbackTest, OtherStreamsGoDownAndComeBackExactlyNewOnesIncludedOursNot) {
    // The channels differ, so a restore that evened them out or kept only one value would show.
    const pa_cvolume musicVolume = percent({70, 55});
    const std::uint32_t music = startPlayer(musicVolume);
    PulseAudioFeedback feedback(record);

    feedback.lowerOthers();
    feedback.play(AudioCue::start); // our own stream is never lowered
    feedback.waitForIdle();
    const pa_cvolume down = volumeOf(music);
    EXPECT_TRUE(same(down, PlaybackVolume::lowered(musicVolume))) << text(down);
    // The check above compares with lowered() itself and would hold even if that changed nothing;
    // this one makes sure the stream really went down.
    EXPECT_LT(pa_cvolume_max(&down), pa_cvolume_max(&musicVolume));
    EXPECT_TRUE(QFile::exists(record)) << "kept while down";

    // A stream that begins while down goes down too.
    const std::uint32_t video = startPlayer();
    // A new player's stream starts at 100 % on both channels.
    const pa_cvolume videoVolume = percent({100, 100});
    // No call of the test sets this lowering off, so there is nothing to wait for but the volume
    // itself.
    ASSERT_TRUE(eventually([&] { return same(volumeOf(video), PlaybackVolume::lowered(videoVolume)); }))
        << text(volumeOf(video));

    feedback.lowerOthers(); // a second lowering changes nothing
    // Had the second lowering taken the lowered volumes for the originals, this would leave both
    // streams down.
    feedback.restoreOthers();
    feedback.waitForIdle();
    EXPECT_TRUE(same(volumeOf(music), musicVolume)) << text(volumeOf(music));
    EXPECT_TRUE(same(volumeOf(video), videoVolume)) << text(volumeOf(video));
    EXPECT_FALSE(QFile::exists(record));

    // Once back, streams that begin are left alone, and setting back again does nothing.
    const std::uint32_t later = startPlayer();
    feedback.restoreOthers();
    feedback.waitForIdle();
    // A stray lowering would come unasked, some time after the stream began, so it is given time
    // to show.
    QThread::msleep(200);
    EXPECT_TRUE(same(volumeOf(later), videoVolume)) << text(volumeOf(later));
}

TEST_F(PulseAudioFeedbackTest, AVolumeChangedWhileDownIsKeptAndGoingAwaySetsTheRestBack) {
    const std::uint32_t music = startPlayer();
    const pa_cvolume radioVolume = percent({80, 80});
    const std::uint32_t radio = startPlayer(radioVolume);
    {
        // The inner scope runs the destructor before the checks below, which see what it left
        // behind.
        PulseAudioFeedback feedback(record);
        feedback.lowerOthers();
        feedback.waitForIdle();
        ASSERT_TRUE(same(volumeOf(radio), PlaybackVolume::lowered(radioVolume)));
        // The user turns the music to 40 % meanwhile: that is their volume now.
        setVolume(music, percent({40, 40}));
    } // quitting with the streams down sets them back
    // The music no longer stands at the volume it was lowered to, so it is left at 40 %; the radio
    // still does and returns to 80 %. The record goes even though one stream was not set back.
    EXPECT_TRUE(same(volumeOf(music), percent({40, 40}))) << text(volumeOf(music));
    EXPECT_TRUE(same(volumeOf(radio), radioVolume)) << text(volumeOf(radio));
    EXPECT_FALSE(QFile::exists(record));
}

// A process that ends without the destructor (the application's quit) sets back before it goes.
TEST_F(PulseAudioFeedbackTest, SettingBackWithinALimitIsDoneWhenItReturns) {
    const pa_cvolume musicVolume = percent({70, 55});
    const std::uint32_t music = startPlayer(musicVolume);
    PulseAudioFeedback feedback(record);
    feedback.lowerOthers();
    feedback.waitForIdle();
    ASSERT_TRUE(same(volumeOf(music), PlaybackVolume::lowered(musicVolume))) << text(volumeOf(music));

    // There is no waitForIdle() after this on purpose: a true result has to mean that the volumes
    // are back and the record is gone.
    EXPECT_TRUE(feedback.restoreOthersWithin(std::chrono::seconds(30)));
    EXPECT_TRUE(same(volumeOf(music), musicVolume)) << text(volumeOf(music));
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(PulseAudioFeedbackTest, StreamsARunLeftDownAreSetBackByTheNextOnlyWhenThatRunIsOverOnThisServer) {
    const std::uint32_t music = startPlayer();
    const pa_cvolume original = percent({65, 60});
    const pa_cvolume lowered = PlaybackVolume::lowered(original);
    // The cookie tells one running sound server from another. Stream indexes mean something only
    // within one server, so a record has to name the server it was made on.
    std::uint32_t cookie = 0;
    {
        PulseConnection::Lock lock(*server);
        cookie = server->serverCookie().value_or(0);
    }
    // A process that has ended, as a crashed run has.
    QProcess ended;
    // The shell prints its own process id, and waitForFinished() makes sure that process has ended
    // before the id is used.
    ended.start(u"sh"_s, {u"-c"_s, u"echo $$"_s});
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 endedPid = ended.readAllStandardOutput().trimmed().toLongLong();
    // Output that is no number reads as 0, which would stand for no process.
    ASSERT_GT(endedPid, 0);

    struct Case {
        const char* name;
        qint64 pid;
        std::uint32_t server;
        bool setBack;
        bool recordKept;
    };
    // The parent process serves as the run still going: it is alive and it isn't this process. Its
    // record must stay, as that run still needs it. The record from another server is dropped
    // without touching the stream, since its index may now belong to a different one.
    const Case cases[] = {
        {"a run that crashed", endedPid, cookie, true, false},
        {"a run still going", qint64(::getppid()), cookie, false, true},
        {"a run on an earlier server", endedPid, cookie + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the lowered volume, since the first one sets the stream back.
        setVolume(music, lowered);
        LoweredPlayback left{c.pid, c.server, {{music, original, lowered}}};
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(left.toJson());
        // Closing writes the record out before the feedback below looks for it.
        file.close();
        {
            // Constructing the feedback is all it takes to pick up the record; nothing else is
            // called on it.
            PulseAudioFeedback next(record);
            next.waitForIdle();
        }
        EXPECT_TRUE(same(volumeOf(music), c.setBack ? original : lowered)) << text(volumeOf(music));
        EXPECT_EQ(QFile::exists(record), c.recordKept);
        // The case of the run still going leaves its record behind, which must not reach the next
        // pass.
        QFile::remove(record);
    }
}

TEST_F(PulseAudioFeedbackTest, WithoutASoundServerEveryCallReturnsAndNothingIsKept) {
    // Stopped before the feedback is made, so it never has a server to talk to. No stream was
    // lowered, so there is nothing to record.
    session.stopServer();
    PulseAudioFeedback feedback(record);
    feedback.play(AudioCue::start);
    feedback.lowerOthers();
    feedback.play(AudioCue::insert);
    feedback.restoreOthers();
    feedback.waitForIdle();
    EXPECT_FALSE(QFile::exists(record));
}

TEST(LoweredPlaybackTest, TheRecordReadsBackWholeOrNotAtAll) {
    // One stereo and one mono stream, so the channel count has to survive for each stream
    // separately.
    const LoweredPlayback playback{
        4242, 77, {{5, percent({70, 55}), percent({14, 11})}, {9, percent({100}), percent({20})}}};
    const auto back = LoweredPlayback::fromJson(playback.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->processId, 4242);
    EXPECT_EQ(back->server, 77u);
    ASSERT_EQ(back->streams.size(), 2u);
    EXPECT_EQ(back->streams[1].index, 9u);
    EXPECT_TRUE(same(back->streams[0].original, playback.streams[0].original));
    EXPECT_TRUE(same(back->streams[0].lowered, playback.streams[0].lowered));

    // These are incomplete JSON, a wrong outermost type, a missing process id or stream list, and
    // streams whose volumes differ in channel count, have no channels, are negative or aren't
    // numbers, or that lack an index. A single bad stream refuses the whole record.
    const char* broken[] = {
        "",
        "{\"pid\": 1, \"server\": 2",
        "[]",
        "{\"server\": 2, \"streams\": []}",
        "{\"pid\": 1, \"server\": 2}",
        "{\"pid\": 1, \"server\": 2, \"streams\": [{\"index\": 3, \"original\": [1, 2], \"lowered\": [1]}]}",
        "{\"pid\": 1, \"server\": 2, \"streams\": [{\"index\": 3, \"original\": [], \"lowered\": []}]}",
        "{\"pid\": 1, \"server\": 2, \"streams\": [{\"index\": 3, \"original\": [-1], \"lowered\": [1]}]}",
        "{\"pid\": 1, \"server\": 2, \"streams\": [{\"index\": 3, \"original\": [\"a\"], \"lowered\": [1]}]}",
        "{\"pid\": 1, \"server\": 2, \"streams\": [{\"original\": [1], \"lowered\": [1]}]}",
    };
    for (const char* json : broken)
        EXPECT_FALSE(LoweredPlayback::fromJson(json)) << json;
}

TEST(LoweredPlaybackTest, LoweringScalesEachChannelAndOnlyItsOwnVolumeCountsAsStillLowered) {
    const pa_cvolume original = percent({70, 55});
    const pa_cvolume down = PlaybackVolume::lowered(original);
    ASSERT_EQ(down.channels, 2);
    // The gain applies to linear amplitude, while PulseAudio's volume steps follow a cubic curve:
    // 70 % is 0.343 linear. Comparing the raw values with the gain would therefore be wrong. The
    // tolerance covers rounding to whole steps.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(pa_sw_volume_to_linear(down.values[c]),
                    PlaybackVolume::loweredGain * pa_sw_volume_to_linear(original.values[c]), 1e-3);
    struct Case {
        const char* name;
        pa_cvolume current;
        bool still;
    };
    pa_cvolume stepOff = down;
    // Three steps of 65,536 are less than 0.005 %, and on one channel only: far too little for a
    // user's change, but enough to fail an exact comparison.
    stepOff.values[1] += 3;
    // A volume with another channel count is never the one that was set, whatever its level.
    const Case cases[] = {
        {"as set", down, true},
        {"a rounding step off", stepOff, true},
        {"moved by the user", percent({40, 40}), false},
        {"other channels", percent({20}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackVolume::stillLowered(c.current, down), c.still) << c.name;
}

} // namespace
