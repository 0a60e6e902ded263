// File decoding on real files of each kind, made by the test with espeak-ng, sox and ffmpeg.
#include "CoreTestSupport.h"
#include "PcmWav.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;

namespace {

// Waits up to a minute for the program, so a hang becomes a failure. A program that can't start,
// times out, crashes or exits with a code other than 0 records a failure with its standard error
// and returns false. Callers wrap it in ASSERT_TRUE, because the tests that follow need the files
// it makes.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return ok;
}

// The process's peak resident size (VmHWM) in bytes; resetPeak() starts it again from the present size.
qint64 peakResident() {
    // The line reads like "VmHWM:   20480 kB": mid(6) drops the label, trimmed() the padding, and
    // the first field is the count of kB, here 20480 * 1024 = 20,971,520 bytes. Without such a
    // line the answer is 0.
    for (const QByteArray& line : test::readAll(u"/proc/self/status"_s).split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}
void resetPeak() {
    QFile clear(u"/proc/self/clear_refs"_s);
    // Writing 5 to clear_refs makes the kernel set this process's peak back to its present
    // resident size.
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The `size`-byte big-endian number at `at`, and writing one there.
quint64 bigEndian(const QByteArray& bytes, qsizetype at, int size) {
    quint64 value = 0;
    // Each step moves the earlier bytes up by eight bits, so the first byte ends up highest: 01 F4
    // gives 1, then 1 * 256 + 0xF4 = 500. The quint8 cast matters where char is signed: F4 would
    // otherwise widen to a negative number and set all the higher bits.
    for (int i = 0; i < size; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}
void putBigEndian(QByteArray& bytes, qsizetype at, int size, quint64 value) {
    // Fills from the last byte back, taking the low eight bits each time: 500 in two bytes writes
    // F4, then 01. Bits that don't fit into `size` bytes are dropped, and the array must already
    // reach to `at + size`, since nothing is appended.
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = char(value & 0xff);
}

// Tells speech from silence of the same length. An empty vector gives 0 instead of dividing by
// zero.
double rms(const std::vector<float>& s) {
    double sum = 0.0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

// The sound files are made once for the whole suite in one temporary folder and shared through
// static members. Tests add files of their own to the same folder, so a new one needs a name that
// doesn't overwrite the shared speech files.
class AudioFileLoaderTest : public ::testing::Test {
protected:
    // Speech in the formats people drop: the reference is 44.1 kHz stereo WAV, the others are made from it.
    static void SetUpTestSuite() {
        // Comes first because path() reads `dir`, and each command below names its files through
        // path().
        dir = new QTemporaryDir;
        const QString raw = path(u"speech-22k.wav"_s);
        ASSERT_TRUE(run(u"espeak-ng"_s, {u"-w"_s, raw, u"The quick brown fox jumps over the lazy dog."_s}));
        ASSERT_TRUE(run(u"sox"_s, {raw, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, path(u"speech.wav"_s)}));
        QProcess soxi;
        // soxi -s prints the number of samples per channel, so dividing by the rate of 44100 gives
        // seconds. If soxi fails, its empty output converts to 0 and the check below stops the
        // setup.
        soxi.start(u"soxi"_s, {u"-s"_s, path(u"speech.wav"_s)});
        soxi.waitForFinished();
        referenceSeconds = soxi.readAllStandardOutput().trimmed().toDouble() / 44100.0;
        ASSERT_GT(referenceSeconds, 1.5);

        const QString wav = path(u"speech.wav"_s);
        // -y overwrites an existing output instead of asking, as there is nobody to answer; -v
        // error keeps standard error down to what run() should report.
        auto ffmpeg = [](QStringList args) {
            return run(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + args);
        };
        ASSERT_TRUE(
            ffmpeg({u"-i"_s, wav, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"96k"_s, path(u"speech.mp3"_s)}));
        ASSERT_TRUE(
            ffmpeg({u"-i"_s, wav, u"-c:a"_s, u"libopus"_s, u"-b:a"_s, u"48k"_s, path(u"speech.opus"_s)}));
        // A video with a sound track: the picture is skipped, the sound decoded.
        ASSERT_TRUE(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10"_s, u"-i"_s, wav,
                            u"-shortest"_s, u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"96k"_s,
                            path(u"speech.mp4"_s)}));
    }
    static void TearDownTestSuite() { delete dir; }

    static QString path(const QString& name) { return dir->path() + u'/' + name; }
    // Calls the static decoder directly, with no loader, progress callback or limit passed.
    static AudioFileLoad decode(const QString& name) {
        return FfmpegFileLoader::decode(QUrl::fromLocalFile(path(name)));
    }

    static QTemporaryDir* dir;
    static double referenceSeconds;
};

QTemporaryDir* AudioFileLoaderTest::dir = nullptr;
double AudioFileLoaderTest::referenceSeconds = 0.0;

TEST_F(AudioFileLoaderTest, EachKindOfFileDecodesTo16kMonoOfItsLength) {
    for (const QString& name : {u"speech.wav"_s, u"speech.mp3"_s, u"speech.opus"_s, u"speech.mp4"_s}) {
        const AudioFileLoad load = decode(name);
        ASSERT_FALSE(load.error) << name.toStdString() << ": " << load.error->description().toStdString();
        // 1024 samples are 64 ms at 16 kHz, room for the padding lossy codecs add. Three seconds
        // of speech, for example, may give 48,000 samples, 1,024 more or fewer. A result still at
        // 44.1 kHz, or with both channels interleaved, would be far outside.
        EXPECT_NEAR(double(load.samples.size()), referenceSeconds * 16000.0, 1024.0)
            << name.toStdString() << ": within one buffer of the speech's length";
        EXPECT_GT(rms(load.samples), 0.03) << name.toStdString();
        const float peak = *std::max_element(load.samples.begin(), load.samples.end(),
                                             [](float a, float b) { return std::abs(a) < std::abs(b); });
        // Both channels of the reference carry the same speech, so averaging them keeps its level
        // while adding them would double it: a peak of 0.7 would become 1.4. The 0.05 above full
        // scale leaves room for the overshoot of lossy codecs and resampling. The peak is picked
        // by magnitude, so a negative one counts too.
        EXPECT_LT(std::abs(peak), 1.05f) << name.toStdString() << ": two equal channels are not summed";
    }
}

TEST_F(AudioFileLoaderTest, TheLoaderDecodesOnItsWorkerInTheOrderAsked) {
    FfmpegFileLoader loader;
    QFuture<AudioFileLoad> first = loader.load16kMono(QUrl::fromLocalFile(path(u"speech.opus"_s)));
    QFuture<AudioFileLoad> second = loader.load16kMono(QUrl::fromLocalFile(path(u"missing.wav"_s)));
    // Both loads are queued before either result is asked for; result() then blocks until its load
    // is done. A file that can't be opened still gives a result, with the error inside it.
    const AudioFileLoad a = first.result();
    const AudioFileLoad b = second.result();
    EXPECT_FALSE(a.error);
    EXPECT_FALSE(a.samples.empty());
    ASSERT_TRUE(b.error);
    EXPECT_EQ(b.error->kind, AudioFileLoaderError::Kind::openFailed);
    EXPECT_TRUE(b.samples.empty());
}

// The share of the file read rises to its end; the caller may stop it part-way, and a cancelled load
// stops on the worker and holds no result.
TEST_F(AudioFileLoaderTest, ProgressRisesAndTheCallerMayStop) {
    for (const QString& name : {u"speech.wav"_s, u"speech.mp3"_s, u"speech.mp4"_s}) {
        std::vector<double> told;
        const AudioFileLoad whole = FfmpegFileLoader::decode(QUrl::fromLocalFile(path(name)), [&](double f) {
            told.push_back(f);
            return true;
        });
        ASSERT_FALSE(whole.error) << name.toStdString();
        // An empty or one-element list counts as sorted, so the order check below needs several
        // reports to mean anything.
        ASSERT_GE(told.size(), 3u) << name.toStdString();
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << name.toStdString();
        EXPECT_GT(told.back(), 0.8) << name.toStdString();
        EXPECT_LE(told.back(), 1.0) << name.toStdString();
        EXPECT_EQ(whole.samples, decode(name).samples) << name.toStdString() << ": watching changes nothing";

        // The callback's answer decides whether decoding goes on. This one says no at the first
        // report of half or more, and the check above that the last report passes 0.8 shows that
        // such a report does come. The samples decoded until then are not handed out.
        const AudioFileLoad stopped =
            FfmpegFileLoader::decode(QUrl::fromLocalFile(path(name)), [](double f) { return f < 0.5; });
        ASSERT_TRUE(stopped.error) << name.toStdString();
        EXPECT_EQ(stopped.error->kind, AudioFileLoaderError::Kind::stopped);
        EXPECT_TRUE(stopped.samples.empty());
    }

    // Ten minutes of speech-band noise, queued behind a file whose load is cancelled at once.
    const QString longFile = path(u"ten-minutes.flac"_s);
    // 600 s at 16 kHz are 9,600,000 samples. The test needs cancel() to arrive before this load
    // has completed, so a much shorter file could make it fail by chance.
    ASSERT_TRUE(run(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"anoisesrc=r=16000:a=0.1:d=600"_s, longFile}));
    FfmpegFileLoader loader;
    QFuture<AudioFileLoad> cancelled = loader.load16kMono(QUrl::fromLocalFile(longFile));
    QFuture<AudioFileLoad> next = loader.load16kMono(QUrl::fromLocalFile(path(u"speech.opus"_s)));
    cancelled.cancel();
    // Only the second load is waited for. Loads run one after another, so once it is done the
    // worker must have left the cancelled one, and isFinished() can be asked without waiting.
    next.waitForFinished();
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(cancelled.resultCount(), 0);
    // Fatal, because the lines below read the result and there must be one to read.
    ASSERT_EQ(next.resultCount(), 1);
    EXPECT_FALSE(next.result().error);
    EXPECT_EQ(next.progressMaximum(), AudioFileLoader::progressRange);
}

TEST_F(AudioFileLoaderTest, WhatIsNotALocalAudioFileIsRefusedWithItsError) {
    {
        // The block closes the file at its end, which flushes the text to disk before anything
        // decodes it.
        QFile text(path(u"notes.txt"_s));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Shopping list\n- milk\n- bread\n- coffee beans, the good ones\n");
    }
    // Opening for writing creates the file; the temporary QFile closes it again at once, leaving
    // it with zero bytes.
    QFile(path(u"empty.wav"_s)).open(QIODevice::WriteOnly);
    {
        // A list of files for FFmpeg's concat demuxer, naming a real one: it must not be followed.
        QFile list(path(u"list.ffconcat"_s));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("ffconcat version 1.0\nfile '" + path(u"speech.wav"_s).toUtf8() + "'\n");
    }
    {
        QFile playlist(path(u"list.m3u8"_s));
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
        // The entry is the real speech file, so a decoder that followed the playlist would return
        // samples and no error, and the case would fail.
        playlist.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3.0,\n" + path(u"speech.wav"_s).toUtf8() +
                       "\n#EXT-X-ENDLIST\n");
    }

    struct Case {
        const char* what;
        QUrl url;
        AudioFileLoaderError::Kind kind;
        QString description; // empty: only the prefix is checked
    };
    const QString openPrefix = u"Couldn't open audio file: "_s;
    const QString notAFile = openPrefix + u"only files can be read, not folders, devices or pipes"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe.wav"_s)).constData(), 0600), 0);
    const Case cases[] = {
        {"a text file",
         QUrl::fromLocalFile(path(u"notes.txt"_s)),
         AudioFileLoaderError::Kind::openFailed,
         {}},
        {"an empty file", QUrl::fromLocalFile(path(u"empty.wav"_s)), AudioFileLoaderError::Kind::readFailed,
         u"Couldn't read audio file: empty or unreadable file"_s},
        {"a missing file",
         QUrl::fromLocalFile(path(u"nothing-here.wav"_s)),
         AudioFileLoaderError::Kind::openFailed,
         {}},
        {"an http URL", QUrl(u"http://127.0.0.1:9/speech.wav"_s), AudioFileLoaderError::Kind::openFailed, {}},
        {"a concat list",
         QUrl::fromLocalFile(path(u"list.ffconcat"_s)),
         AudioFileLoaderError::Kind::openFailed,
         {}},
        {"an HLS playlist",
         QUrl::fromLocalFile(path(u"list.m3u8"_s)),
         AudioFileLoaderError::Kind::openFailed,
         {}},
        {"a folder", QUrl::fromLocalFile(dir->path()), AudioFileLoaderError::Kind::openFailed, notAFile},
        // Opening a pipe would wait for a writer that never comes; a device reads without end.
        {"a named pipe", QUrl::fromLocalFile(path(u"pipe.wav"_s)), AudioFileLoaderError::Kind::openFailed,
         notAFile},
        {"a device", QUrl::fromLocalFile(u"/dev/zero"_s), AudioFileLoaderError::Kind::openFailed, notAFile},
    };
    for (const Case& k : cases) {
        const AudioFileLoad load = FfmpegFileLoader::decode(k.url);
        // Must be fatal, as the next line reads through load.error.
        ASSERT_TRUE(load.error) << k.what;
        EXPECT_EQ(load.error->kind, k.kind) << k.what << ": " << load.error->description().toStdString();
        EXPECT_TRUE(load.samples.empty()) << k.what;
        // Cases with a text are compared word for word. The others need the prefix and at least
        // one character after it, so a message that gives no reason fails.
        if (!k.description.isEmpty()) {
            EXPECT_EQ(load.error->description(), k.description) << k.what;
        } else {
            EXPECT_TRUE(load.error->description().startsWith(openPrefix)) << k.what;
            EXPECT_GT(load.error->description().size(), openPrefix.size()) << k.what << ": says why";
        }
    }
}

TEST_F(AudioFileLoaderTest, AFileWithNoAudioFramesIsEmptyOrUnreadable) {
    // A valid WAV header with no samples, and a video without sound.
    ASSERT_TRUE(run(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, path(u"zero.wav"_s), u"trim"_s,
                               u"0"_s, u"0"_s}));
    const AudioFileLoad zero = decode(u"zero.wav"_s);
    ASSERT_TRUE(zero.error);
    EXPECT_EQ(zero.error->description(), u"Couldn't read audio file: empty or unreadable file"_s);

    ASSERT_TRUE(run(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"testsrc=size=64x48:rate=5"_s, u"-t"_s, u"1"_s, u"-c:v"_s, u"mpeg4"_s,
                                  path(u"silent-film.mp4"_s)}));
    // Unlike the empty WAV, which opens and then proves to hold no samples, the film has no audio
    // stream to decode, so it fails at opening with the other kind of error.
    const AudioFileLoad film = decode(u"silent-film.mp4"_s);
    ASSERT_TRUE(film.error);
    EXPECT_EQ(film.error->kind, AudioFileLoaderError::Kind::openFailed);
}

// A file longer than the limit is refused: before anything is decoded when its header says how long it
// is, and as soon as its samples pass the limit when the header says less than it holds. Up to the limit
// every sample is kept.
TEST_F(AudioFileLoaderTest, AFileLongerThanTheLimitIsRefusedBeforeOrWhileItDecodes) {
    using std::chrono::seconds;
    const seconds minute(60);
    struct Case {
        const char* what;
        QByteArray wav;
        seconds limit;
        bool refused;
        bool decoded; // whether any of it was read before the answer
    };
    // At 16 kHz a minute is 16000 * 60 = 960,000 frames, so 960,001 is the smallest file past it.
    // At 100 Hz, 5,000,000 frames last 50,000 s, or 13.9 hours, and 12,000 frames last 120 s. The
    // third argument of pcmWav makes the header state less than the data holds.
    const Case cases[] = {
        // 10 MB of 16-bit noise said to be at 100 Hz: nearly 14 hours once at 16 kHz.
        {"14 hours at 100 Hz, as its header says", test::pcmWav(100, 5'000'000), AudioFileLoader::maxDuration,
         true, false},
        {"a minute, as its header says", test::pcmWav(16000, 960'000), minute, false, true},
        {"a minute and a frame, as its header says", test::pcmWav(16000, 960'001), minute, true, false},
        {"a minute, its header saying less", test::pcmWav(16000, 960'000, 100), minute, false, true},
        {"a minute and a frame, its header saying less", test::pcmWav(16000, 960'001, 100), minute, true,
         true},
        {"two minutes at 100 Hz, its header saying less", test::pcmWav(100, 12'000, 100), minute, true, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::writeAll(path(u"long.wav"_s), c.wav));
        // Counts progress reports as the sign that reading began: a refusal by the header alone
        // must leave it at 0.
        int told = 0;
        const AudioFileLoad load = FfmpegFileLoader::decode(
            QUrl::fromLocalFile(path(u"long.wav"_s)),
            [&](double) {
                ++told;
                return true;
            },
            c.limit);
        EXPECT_EQ(told > 0, c.decoded) << c.what << ": told " << told << " times";
        if (!c.refused) {
            ASSERT_FALSE(load.error) << c.what << ": " << load.error->description().toStdString();
            // Exact, with no tolerance: both accepted cases are already at 16 kHz, so each of
            // their 960,000 frames must come out as one sample.
            EXPECT_EQ(load.samples.size(), AudioFileLoader::samplesFor(c.limit)) << c.what;
            continue;
        }
        ASSERT_TRUE(load.error) << c.what << ": " << load.samples.size() << " samples";
        EXPECT_EQ(load.error->kind, AudioFileLoaderError::Kind::readFailed) << c.what;
        // `detail` is the reason alone; description() puts "Couldn't read audio file: " before it,
        // as the check after the loop shows.
        EXPECT_EQ(load.error->detail, AudioFileLoader::longerThan(c.limit)) << c.what;
        EXPECT_TRUE(load.samples.empty()) << c.what;
    }
    EXPECT_EQ(AudioFileLoaderError::readFailed(AudioFileLoader::longerThan(AudioFileLoader::maxDuration))
                  .description(),
              u"Couldn't read audio file: it's longer than 10 hours, the longest a file can be"_s);
}

// A file is judged by the length it states before anything of it is decoded, wherever its container
// states it (Matroska and WebM on the container, not on its stream) and at any sample rate: speech of a
// few seconds in files stating other lengths.
TEST_F(AudioFileLoaderTest, AFileIsJudgedByTheLengthItStatesBeforeItIsDecoded) {
    const QString wav = path(u"speech.wav"_s);
    auto ffmpeg = [&](const QStringList& args, const QString& out) {
        return run(u"ffmpeg"_s,
                   QStringList{u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, wav} + args + QStringList{out});
    };
    // Matroska's segment duration: an 8-byte float of milliseconds.
    auto stateMilliseconds = [&](const QString& from, const QString& to, double ms) {
        QByteArray bytes = test::readAll(from);
        // 44 89 is the element's ID and 88 its length, eight bytes, so the number starts three
        // bytes after the match. A failed search gives -1 + 3 = 2, which the next check catches.
        // The comparison with the real duration then rules out a chance match elsewhere in the
        // file.
        const qsizetype at = bytes.indexOf(QByteArray("\x44\x89\x88", 3)) + 3;
        ASSERT_GT(at, 3) << from.toStdString() << ": no segment duration";
        ASSERT_NEAR(std::bit_cast<double>(bigEndian(bytes, at, 8)), referenceSeconds * 1000, 50)
            << from.toStdString() << ": not its duration";
        // Overwrites the eight bytes in place, so the file keeps its size and nothing after them
        // moves.
        putBigEndian(bytes, at, 8, std::bit_cast<quint64>(ms));
        ASSERT_TRUE(test::writeAll(to, bytes));
    };
    // FLAC's stream info: 36 bits of frames, from the low half of its byte 13.
    auto stateFrames = [&](const QString& from, const QString& to, quint64 frames) {
        QByteArray bytes = test::readAll(from);
        ASSERT_TRUE(bytes.startsWith("fLaC") && (bytes[4] & 0x7f) == 0) << "no stream info first";
        // Four bytes of "fLaC" and four of block header come before the stream info, hence the 8.
        // The five bytes read from there are 40 bits: the upper four belong to the sample size,
        // the lower 36 are the frame count.
        constexpr qsizetype at = 8 + 13;
        const quint64 field = bigEndian(bytes, at, 5);
        ASSERT_NEAR(double(field & 0xf'ffff'ffff), referenceSeconds * 192000, 192 * 50) << "not its frames";
        // Keeps the upper four bits and replaces the other 36. `frames` must fit into 36 bits, or
        // it would spill into the sample size.
        putBigEndian(bytes, at, 5, (field & ~quint64(0xf'ffff'ffff)) | frames);
        ASSERT_TRUE(test::writeAll(to, bytes));
    };
    ASSERT_TRUE(ffmpeg({u"-c:a"_s, u"flac"_s}, path(u"speech.mkv"_s)));
    ASSERT_TRUE(ffmpeg({u"-c:a"_s, u"libopus"_s, u"-b:a"_s, u"48k"_s}, path(u"speech.webm"_s)));
    ASSERT_TRUE(ffmpeg({u"-ar"_s, u"192000"_s, u"-c:a"_s, u"flac"_s}, path(u"speech-192k.flac"_s)));
    const double elevenHours = 11 * 3600 * 1000.0;
    stateMilliseconds(path(u"speech.mkv"_s), path(u"eleven-hours.mkv"_s), elevenHours);
    stateMilliseconds(path(u"speech.webm"_s), path(u"eleven-hours.webm"_s), elevenHours);
    // 7 * 3600 * 192000 = 4,838,400,000 frames, more than 32 bits hold but within the limit of 10
    // hours. The next file is one frame past that limit, 1/12 of a sample at 16 kHz, so rounding
    // down to whole samples would let it through; cut to 32 bits, its count would pass for under
    // four hours.
    stateFrames(path(u"speech-192k.flac"_s), path(u"seven-hours-192k.flac"_s), 7ull * 3600 * 192000);
    stateFrames(path(u"speech-192k.flac"_s), path(u"ten-hours-and-a-frame-192k.flac"_s),
                10ull * 3600 * 192000 + 1);
    // A fatal check inside a lambda leaves only the lambda, so the test has to stop here itself
    // when a file could not be made.
    if (HasFatalFailure()) return;

    struct Case {
        const char* what;
        QString name;
        bool refused;
    };
    const Case cases[] = {
        {"Matroska stating 11 hours", u"eleven-hours.mkv"_s, true},
        {"WebM stating 11 hours", u"eleven-hours.webm"_s, true},
        {"192 kHz stating 7 hours, 2^32 frames and more", u"seven-hours-192k.flac"_s, false},
        {"192 kHz stating 10 hours and a frame", u"ten-hours-and-a-frame-192k.flac"_s, true},
    };
    const QString tooLong =
        u"Couldn't read audio file: it's longer than 10 hours, the longest a file can be"_s;
    for (const Case& c : cases) {
        int told = 0;
        const AudioFileLoad load = FfmpegFileLoader::decode(QUrl::fromLocalFile(path(c.name)), [&](double) {
            ++told;
            return true;
        });
        // An empty string stands for no error, so one comparison covers both outcomes and a
        // failure prints the message that came.
        EXPECT_EQ(load.error ? load.error->description() : QString(), c.refused ? tooLong : QString())
            << c.what;
        if (c.refused) {
            EXPECT_EQ(told, 0) << c.what << ": read before it was refused";
            EXPECT_TRUE(load.samples.empty()) << c.what;
        } else {
            // The accepted file yields the few seconds it really holds, not the seven hours it
            // states.
            EXPECT_NEAR(double(load.samples.size()), referenceSeconds * 16000.0, 1024.0) << c.what;
        }
    }
}

// An hour of audio whose header says a moment, decoded under a ten-minute limit: the memory it takes
// while decoding stays within the limit's samples, though the whole would take six times as much.
TEST_F(AudioFileLoaderTest, AFileThatUnderstatesItsLengthTakesNoMoreMemoryThanTheLimit) {
    // 360,000 frames at 100 Hz last 3600 s. As 16 kHz floats that would be 57,600,000 samples, or
    // 230.4 MB, from a file of well under 1 MB, so the growth measured comes from the decoded
    // samples and not from the input.
    ASSERT_TRUE(test::writeAll(path(u"understated.wav"_s), test::pcmWav(100, 360'000, 100)));
    const std::chrono::minutes limit(10);
    const double limitBytes = double(AudioFileLoader::samplesFor(limit) * sizeof(float));
    // Done after the file is written and right before the decode: a higher peak left by that or by
    // an earlier test would hide the growth measured here.
    resetPeak();
    const qint64 before = peakResident();
    const AudioFileLoad load =
        FfmpegFileLoader::decode(QUrl::fromLocalFile(path(u"understated.wav"_s)), {}, limit);
    const qint64 peak = peakResident();
    ASSERT_TRUE(load.error);
    EXPECT_EQ(load.error->detail, u"it's longer than 10 minutes, the longest a file can be"_s);
    // Ten minutes are 9,600,000 samples of four bytes, 38.4 MB. The factor allows 46.08 MB, which
    // leaves 7.68 MB for the decoder's own buffers.
    EXPECT_LT(double(peak - before), 1.2 * limitBytes)
        << "peak grew by " << (peak - before) / 1e6 << " MB for a limit of " << limitBytes / 1e6 << " MB";
}

// The loader gives its limit to every file it decodes.
TEST_F(AudioFileLoaderTest, TheLoaderRefusesFilesPastItsLimit) {
    // 1,920,000 frames at 16 kHz are 120 s, twice the limit, under a header that states less. The
    // refusal therefore has to come from the limit given to the constructor, applied while the
    // samples are counted.
    ASSERT_TRUE(test::writeAll(path(u"two-minutes.wav"_s), test::pcmWav(16000, 1'920'000, 100)));
    FfmpegFileLoader loader(std::chrono::minutes(1));
    const AudioFileLoad load =
        loader.load16kMono(QUrl::fromLocalFile(path(u"two-minutes.wav"_s))).takeResult();
    ASSERT_TRUE(load.error);
    EXPECT_EQ(load.error->description(),
              u"Couldn't read audio file: it's longer than 1 minute, the longest a file can be"_s);
}

} // namespace
