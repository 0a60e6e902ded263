// File transcription on the real parts: files made by espeak-ng, sox and FFmpeg, decoded by the FFmpeg
// loader, transcribed by the recogniser service on the speech runtime's tiny model, into the state's
// transcript list. The tiny model does not know real words: a transcript is checked against what the
// runtime itself makes of the same file's samples.
#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "PcmWav.h"
#include "ScriptedInstaller.h"
#include "SpeechTestSupport.h"
#include "WaitUntil.h"
#include "quorvel/core/dictation/FileTranscription.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

// Blocks until the program ends, for at most 120000 ms, which is two minutes. A program that can't
// be started, runs over that time, crashes or exits with anything but 0 gives false. The failure
// is recorded here with the program's own error output, but it doesn't end the test, so callers
// wrap the call in ASSERT_TRUE.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The wait has to come first: the exit status and code mean something only once the process
    // has finished.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return ok;
}

// "-v error" keeps the error output to real errors, so a failure message stays readable. "-y"
// overwrites an output left by an earlier run instead of asking about it.
bool ffmpeg(const QStringList& arguments) {
    return run(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + arguments);
}

// The process's peak resident size (VmHWM) in bytes; resetPeak() starts it again from the present size.
qint64 peakResident() {
    const QByteArray status = test::readAll(u"/proc/self/status"_s);
    // A line such as "VmHWM:   2048 kB" loses its six-character label, is trimmed and split at the
    // space, and 2048 * 1024 gives 2097152 bytes. Without such a line the result is 0.
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}
// Writing 5 to clear_refs makes the kernel set the peak back to the present resident size. If the
// file can't be opened, the old peak stays.
void resetPeak() {
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// What the runtime makes of a file's samples, as the recogniser service's file lane runs it.
QString runtimeText(const QString& file) {
    const AudioFileLoad load = audio::FfmpegFileLoader::decode(QUrl::fromLocalFile(file));
    // Failures come back as text rather than as a test failure, so they show up in the caller's
    // comparison with the transcript.
    if (load.error) return u"decode failed: "_s + load.error->description();
    if (load.samples.size() < std::size_t(ParakeetTranscriber::minimumSamples)) return {};
    // The model is loaded again on each call and shares nothing with the service under test, so
    // the expected text doesn't depend on what the service did before.
    auto model = asr::loadModel(test::asrFixture("mixed").toStdString(), asr::defaultLoadParams());
    if (!model) return u"load failed"_s;
    asr::Recogniser recogniser(*model);
    asr::DecoderState state = recogniser.makeDecoderState();
    const auto result = recogniser.transcribe(load.samples, state);
    return result ? QString::fromStdString(result->text).trimmed() : u"failed"_s;
}

// The sound files are made once for the suite and shared, while each test gets its own data
// folder, clock, state, model folder and transcription queue. Loader and transcriber are the real
// ones; only the model's installation is scripted, so a test must script the installer before it
// needs the model.
class FileTranscriptionTest : public ::testing::Test {
protected:
    // Each file is made from an earlier one: espeak-ng's speech becomes a 44.1 kHz stereo WAV, and
    // that becomes the MP3 and the sound of the MP4. The folder must exist before the first path()
    // call, which reads it.
    static void SetUpTestSuite() {
        files = new QTemporaryDir;
        const QString spoken = path(u"spoken-22k.wav"_s);
        ASSERT_TRUE(run(u"espeak-ng"_s, {u"-w"_s, spoken, u"Please send the quarterly report by Friday."_s}));
        ASSERT_TRUE(run(u"sox"_s, {spoken, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, path(u"speech.wav"_s)}));
        ASSERT_TRUE(ffmpeg({u"-i"_s, path(u"speech.wav"_s), u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"96k"_s,
                            path(u"speech.mp3"_s)}));
        // The test picture has no end of its own; "-shortest" stops the video where the speech
        // ends.
        ASSERT_TRUE(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10"_s, u"-i"_s,
                            path(u"speech.wav"_s), u"-shortest"_s, u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s,
                            path(u"speech.mp4"_s)}));
    }
    static void TearDownTestSuite() { delete files; }
    static QString path(const QString& name) { return files->filePath(name); }
    static QUrl url(const QString& name) { return QUrl::fromLocalFile(path(name)); }

    // Both listeners stay connected for the whole test. Each change to the list records the
    // progress of every unfinished item, so a value can appear several times in a row, for
    // instance when another item changed. Done items are left out, so the final 1.0 never gets
    // into the record.
    FileTranscriptionTest() {
        QObject::connect(&state.transcripts(), &TranscriptStore::itemsChanged, [this] {
            for (const TranscriptItem& item : state.transcripts().items())
                if (!item.done) progress[item.id].push_back(item.progress);
        });
        QObject::connect(&state, &AppState::toastChanged, [this] {
            if (state.toast()) toasts << *state.toast();
        });
    }
    // Members are destroyed in reverse order, so toasts and progress would go before
    // transcription. Ending it here means that whatever it still signals finds both containers
    // alive, along with the state, loader and transcriber it was built on.
    ~FileTranscriptionTest() override { transcription.reset(); }

    // The tiny model, as a finished download leaves it.
    void modelReady() { installer->script({std::nullopt, test::asrFixture("mixed"), false, {}}); }
    // pending() counts the file being worked on as well as those waiting, so 0 means that every
    // file given so far has ended, whether well or not. The result is false if that takes longer
    // than ms.
    bool idle(int ms = 60'000) {
        return test::waitUntil([&] { return transcription->pending() == 0; }, ms);
    }
    // The pointer leads into the store's own list, so look the item up again after the list may
    // have changed. It is null once the item was deleted or removed by a failure.
    const TranscriptItem* item(const QUuid& id) {
        for (const TranscriptItem& i : state.transcripts().items())
            if (i.id == id) return &i;
        return nullptr;
    }
    // New items go to the front of the list, so straight after transcribe() this is the id of the
    // file just given. An empty list gives a null id.
    QUuid newest() {
        return state.transcripts().items().empty() ? QUuid() : state.transcripts().items().front().id;
    }

    static QTemporaryDir* files;
    QTemporaryDir folder;
    test::ManualClock clock;
    test::FakeLoginItem login;
    // Built from folder, clock and login, which therefore have to be declared above it.
    AppState state{test::environmentIn(folder.path(), clock, login)};
    std::shared_ptr<test::ScriptedInstaller> installer = std::make_shared<test::ScriptedInstaller>();
    ParakeetTranscriber transcriber{installer, folder.filePath(u"model"_s)};
    audio::FfmpegFileLoader loader;
    // Held by pointer so that the destructor can end it ahead of the other members.
    std::unique_ptr<FileTranscription> transcription =
        std::make_unique<FileTranscription>(state, loader, transcriber);
    QStringList toasts;
    std::map<QUuid, std::vector<double>> progress;
};

QTemporaryDir* FileTranscriptionTest::files = nullptr;

TEST_F(FileTranscriptionTest, ASoundFileAnMp3AndAVideoEachBecomeADoneTranscript) {
    modelReady();
    state.setLanguage(u"German"_s);
    for (const QString& name : {u"speech.wav"_s, u"speech.mp3"_s, u"speech.mp4"_s}) {
        toasts.clear();
        transcription->transcribe(url(name));
        const QUuid id = newest();
        ASSERT_FALSE(id.isNull());
        // The item is there as soon as transcribe() returns, before anything is decoded, which is
        // why its duration is still 0.
        const TranscriptItem* started = item(id);
        EXPECT_EQ(started->name, name);
        EXPECT_EQ(started->progress, 0.0);
        EXPECT_FALSE(started->done);
        EXPECT_EQ(started->durationSec, 0.0);
        EXPECT_EQ(toasts, QStringList{u"Transcribing, all on this computer"_s});
        // The language is the setting at the moment of the call.
        state.setLanguage(u"English"_s);
        ASSERT_TRUE(idle()) << name.toStdString();
        const TranscriptItem* done = item(id);
        ASSERT_TRUE(done) << name.toStdString() << ": " << toasts.join(u" | "_s).toStdString();
        EXPECT_TRUE(done->done);
        EXPECT_EQ(done->progress, 1.0);
        EXPECT_EQ(done->language, u"German"_s);
        // The expected duration comes from the decoded samples at 16 kHz: 48000 samples would be
        // 3.0 seconds. Decoding the same file again must give the same count.
        const AudioFileLoad samples = audio::FfmpegFileLoader::decode(url(name));
        EXPECT_EQ(done->durationSec, double(samples.samples.size()) / 16000.0);
        EXPECT_GT(done->durationSec, 2.0);
        EXPECT_EQ(done->text, runtimeText(path(name))) << name.toStdString();
        EXPECT_FALSE(done->text.isEmpty()) << name.toStdString();
        EXPECT_EQ(toasts.last(), u"Transcribed"_s);
        // Progress only rises: decoded, then transcribed, then done.
        const std::vector<double>& seen = progress[id];
        // Equal neighbours pass as sorted, which the repeated values in the record need.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_NE(std::find(seen.begin(), seen.end(), FileTranscription::decodedProgress), seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), FileTranscription::transcribedProgress), seen.end());
        // Back to German for the next file, since the language was switched to English after this
        // one had started.
        state.setLanguage(u"German"_s);
    }

    // Saved once finished, through the store's debounced save.
    clock.advance(std::chrono::milliseconds(500));
    const QByteArray saved = test::readAll(folder.filePath(u"data/transcripts.json"_s));
    // Each saved item has one "name" key, so three files give three.
    EXPECT_EQ(saved.count("\"name\""), 3) << saved.constData();
}

TEST_F(FileTranscriptionTest, NoFileDoesNothingAndATinyFileIsDoneEmpty) {
    modelReady();
    // No file at all must add no item and show no toast.
    transcription->transcribe(std::nullopt);
    EXPECT_TRUE(state.transcripts().items().empty());
    EXPECT_TRUE(toasts.isEmpty());

    // Fewer than 1,600 samples: done, with no text and its duration.
    ASSERT_TRUE(run(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, path(u"blip.wav"_s), u"synth"_s,
                               u"0.05"_s, u"sine"_s, u"440"_s}));
    transcription->transcribe(url(u"blip.wav"_s));
    const QUuid id = newest();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(item(id));
    EXPECT_TRUE(item(id)->done);
    EXPECT_EQ(item(id)->text, u""_s);
    // 0.05 s at 16000 Hz is 800 samples, half of the minimum, and still gives a duration of 0.05.
    EXPECT_EQ(item(id)->durationSec, 800 / 16000.0);
    EXPECT_EQ(toasts.last(), u"Transcribed"_s);
}

// Whatever the decoder refuses or the recogniser fails on leaves no item behind and says why; nothing
// is saved.
TEST_F(FileTranscriptionTest, EachFailureRemovesTheItemAndSaysWhy) {
    modelReady();
    ASSERT_TRUE(test::writeAll(path(u"notes.txt"_s),
                               "Shopping list\n- milk\n- bread\n- coffee beans, the good ones\n"));
    // The playlist names a sound file that exists and can be read, so the refusal must come from
    // its being a playlist and not from a missing entry.
    ASSERT_TRUE(test::writeAll(path(u"list.m3u8"_s), "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3.0,\n" +
                                                         path(u"speech.wav"_s).toUtf8() +
                                                         "\n#EXT-X-ENDLIST\n"));
    ::unlink(QFile::encodeName(path(u"pipe.mp3"_s)).constData());
    // mkfifo fails if the name is already taken, hence the unlink before it. Nothing ever writes
    // to this pipe, so code that simply opened it for reading would wait without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe.mp3"_s)).constData(), 0600), 0);
    // The folder has a sound file's name, so the ending alone can't tell them apart.
    ASSERT_TRUE(QDir().mkpath(path(u"a folder.wav"_s)));
    ASSERT_TRUE(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=5"_s, u"-t"_s, u"1"_s,
                        u"-c:v"_s, u"mpeg4"_s, path(u"silent-film.mp4"_s)}));
    // Samples that are no numbers: the decoder passes them on, the recogniser refuses them.
    {
        QByteArray wav("RIFF");
        const quint32 frames = 16000;
        // The bytes are appended in the machine's own order, which fits WAV's little-endian fields
        // on a little-endian machine.
        auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
        // The RIFF size counts everything after this field: 36 bytes of header and 16000 * 4 bytes
        // of samples, 64036 in all.
        u32(36 + frames * 4);
        wav.append("WAVEfmt ");
        // A 16-byte format block: type 3 (floating point), one channel, 16000 Hz, 64000 bytes a
        // second, 4 bytes a frame, 32 bits a sample.
        u32(16), u16(3), u16(1), u32(16000), u32(64000), u16(4), u16(32);
        wav.append("data");
        u32(frames * 4);
        for (quint32 i = 0; i < frames; ++i) {
            // Every hundredth sample is NaN, 160 of the 16000; the header is correct, so the file
            // decodes like any other.
            const float v = i % 100 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f;
            wav.append(reinterpret_cast<const char*>(&v), 4);
        }
        ASSERT_TRUE(test::writeAll(path(u"nan.wav"_s), wav));
    }
    // 10 MB of noise said to be at 100 Hz: nearly 14 hours once at 16 kHz.
    ASSERT_TRUE(test::writeAll(path(u"fourteen-hours.wav"_s), test::pcmWav(100, 5'000'000)));
    // An empty reason is for the cases whose wording isn't pinned down here; they only have to say
    // something.
    struct Case {
        const char* what;
        QUrl file;
        QString reason; // after "Couldn't transcribe that file: "; empty: any reason
    };
    const Case cases[] = {
        {"a text file", url(u"notes.txt"_s), {}},
        {"a playlist", url(u"list.m3u8"_s), u"playlists and file lists are not read"_s},
        {"a pipe", url(u"pipe.mp3"_s), u"only files can be read, not folders, devices or pipes"_s},
        {"a folder", url(u"a folder.wav"_s), u"only files can be read, not folders, devices or pipes"_s},
        {"a video without sound", url(u"silent-film.mp4"_s), u"no audio in this file"_s},
        {"a missing file", url(u"gone.wav"_s), {}},
        {"a file elsewhere", QUrl(u"https://example.org/talk.mp3"_s),
         u"only files on this computer can be read"_s},
        {"samples that are no numbers", url(u"nan.wav"_s), u"the speech couldn't be recognised"_s},
        {"a file past the longest", url(u"fourteen-hours.wav"_s),
         u"it's longer than 10 hours, the longest a file can be"_s},
    };
    for (const Case& c : cases) {
        toasts.clear();
        transcription->transcribe(c.file);
        // Even a file that will be refused gets its item first; the refusal then takes it away.
        EXPECT_EQ(state.transcripts().items().size(), 1u) << c.what;
        ASSERT_TRUE(idle()) << c.what;
        EXPECT_TRUE(state.transcripts().items().empty()) << c.what;
        // Exactly two toasts: the one at the start and the one with the reason.
        ASSERT_EQ(toasts.size(), 2) << c.what << ": " << toasts.join(u" | "_s).toStdString();
        const QString prefix = u"Couldn't transcribe that file: "_s;
        EXPECT_TRUE(toasts[1].startsWith(prefix)) << c.what << ": " << toasts[1].toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(toasts[1], prefix + c.reason) << c.what;
        } else {
            EXPECT_GT(toasts[1].size(), prefix.size() + 3) << c.what;
        }
    }
    // Twice the 500 ms after which the first test finds its transcripts saved, so a save under way
    // would have been written by now.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(QFile::exists(folder.filePath(u"data/transcripts.json"_s))) << "nothing was saved";
}

TEST_F(FileTranscriptionTest, AModelThatCannotBeMadeReadyFailsTheFile) {
    // One scripted failure for each try the transcriber makes. With fewer, the script would run
    // out during the first file; with more, a failure would be left over for the second.
    for (int attempt = 0; attempt < ParakeetTranscriber::attempts; ++attempt)
        installer->script({u"no network"_s, {}, false, {}});
    transcription->transcribe(url(u"speech.wav"_s));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(state.transcripts().items().empty());
    EXPECT_EQ(toasts.last(), u"Couldn't transcribe that file: the speech model isn't ready"_s);

    // The next file finds the model again.
    modelReady();
    transcription->transcribe(url(u"speech.wav"_s));
    ASSERT_TRUE(idle());
    ASSERT_EQ(state.transcripts().items().size(), 1u);
    EXPECT_TRUE(state.transcripts().items().front().done);
}

// Files given together are worked on one after another, in the order given, each in its own item; the
// same file twice gives two items.
TEST_F(FileTranscriptionTest, TwoFilesAtOnceAndTheSameFileTwice) {
    modelReady();
    transcription->transcribe(url(u"speech.wav"_s));
    const QUuid first = newest();
    transcription->transcribe(url(u"speech.mp3"_s));
    const QUuid second = newest();
    transcription->transcribe(url(u"speech.mp3"_s));
    const QUuid third = newest();
    // Nothing has waited for events since the first call, so all three files still count.
    EXPECT_EQ(transcription->pending(), 3u);
    ASSERT_EQ(state.transcripts().items().size(), 3u);
    EXPECT_EQ(state.transcripts().items()[0].id, third);

    std::vector<QUuid> finished;
    // Stays empty if the first file is never seen done, and an empty optional doesn't equal 0.0,
    // so the check below fails then too.
    std::optional<double> secondWhenFirstDone;
    QObject::connect(&state.transcripts(), &TranscriptStore::itemsChanged, [&] {
        // The signal comes again for items already done, so an id is added only if it isn't in the
        // list yet. That leaves the order in which the files finished.
        for (const TranscriptItem& i : state.transcripts().items())
            if (i.done && std::find(finished.begin(), finished.end(), i.id) == finished.end()) {
                finished.push_back(i.id);
                if (i.id == first) secondWhenFirstDone = item(second)->progress;
            }
    });
    ASSERT_TRUE(idle());
    EXPECT_EQ(finished, (std::vector<QUuid>{first, second, third}));
    EXPECT_EQ(item(second)->name, item(third)->name);
    EXPECT_EQ(item(second)->text, item(third)->text);
    EXPECT_EQ(item(first)->text, runtimeText(path(u"speech.wav"_s)));
    EXPECT_EQ(secondWhenFirstDone, 0.0) << "a queued file waits at 0 for its turn";
    EXPECT_EQ(toasts.count(u"Transcribed"_s), 3);
}

// An item deleted while it waits for the model, while its file decodes or while it is transcribed ends
// quietly: its work stops, nothing says "Transcribed", and the next file goes on.
TEST_F(FileTranscriptionTest, DeletingAnItemStopsItsWorkWithoutAWord) {
    test::LogCapture log;
    // Held in the warm-up.
    installer->script({std::nullopt, test::asrFixture("mixed"), true, {}});
    transcription->transcribe(url(u"speech.wav"_s));
    const QUuid waiting = newest();
    transcription->transcribe(url(u"speech.mp3"_s));
    const QUuid next = newest();
    // Only once the installer has been called is the first file surely held in the warm-up.
    // Deleting it before release() puts the deletion inside that wait.
    ASSERT_TRUE(installer->waitForCalls(1));
    state.transcripts().deleteItem(waiting);
    installer->release();
    // The deleted item must not take the model's loading down with it, as the next file needs the
    // same model.
    ASSERT_TRUE(idle());
    EXPECT_FALSE(item(waiting));
    ASSERT_TRUE(item(next));
    EXPECT_TRUE(item(next)->done);
    EXPECT_EQ(toasts.count(u"Transcribed"_s), 1) << "for the file that is still there";

    // A long file: deleted while it decodes, and again while it is transcribed.
    const QString longFile = path(u"twenty-minutes.flac"_s);
    ASSERT_TRUE(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=300:r=16000:d=1200"_s, longFile}));
    // One point for each stage: 0.05 is reached while decoding, 0.5 while transcribing. The model
    // is ready from the first part of the test, so neither round waits for it.
    for (const double stopAt : {0.05, 0.5}) {
        toasts.clear();
        log.take();
        transcription->transcribe(QUrl::fromLocalFile(longFile));
        const QUuid id = newest();
        // The item is checked before its progress is read, because a failure would have removed it
        // and item() would give null.
        ASSERT_TRUE(test::waitUntil([&] { return item(id) && item(id)->progress >= stopAt; }, 120'000));
        state.transcripts().deleteItem(id);
        // Half the usual wait, since the work should stop rather than run to the end of the file.
        ASSERT_TRUE(idle(30'000)) << stopAt;
        EXPECT_FALSE(item(id));
        EXPECT_EQ(toasts, QStringList{u"Transcribing, all on this computer"_s}) << stopAt;
        const QString lines = log.take().join(u'\n');
        EXPECT_TRUE(lines.contains(u"was deleted: its work stopped"_s)) << lines.toStdString();
        EXPECT_FALSE(lines.contains(u"file: done"_s)) << lines.toStdString();
        // Only the later deletion finds the recogniser at work, so only that one leaves its
        // message about being stopped in the log.
        if (stopAt > FileTranscription::decodedProgress) {
            EXPECT_TRUE(lines.contains(u"The transcription was stopped."_s)) << lines.toStdString();
        }
        // The recogniser is waited for separately from pending(), so the next round begins with it
        // idle.
        EXPECT_TRUE(test::waitUntil([&] { return !transcriber.isTranscribing(); }));
    }
}

// Two hours of audio: the progress moves while the file decodes and window by window while it is
// transcribed, and the samples are held once (a copy of them would double the peak).
TEST_F(FileTranscriptionTest, ATwoHourFileShowsItsProgressAndHoldsItsSamplesOnce) {
    modelReady();
    const QString longFile = path(u"two-hours.flac"_s);
    // Stored at 8 kHz to keep the file small; decoding to 16 kHz gives 7200 * 16000 = 115.2
    // million samples.
    ASSERT_TRUE(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=220:r=8000:d=7200"_s, longFile}));
    // The model is loaded first, so that only the file's own memory is measured.
    transcription->transcribe(url(u"speech.wav"_s));
    ASSERT_TRUE(idle());

    // Generating the audio ran in another process, but loading the model raised this one's peak.
    // After the reset, "before" is close to the size with the model in memory, and the growth is
    // the long file's own.
    resetPeak();
    const qint64 before = peakResident();
    transcription->transcribe(QUrl::fromLocalFile(longFile));
    const QUuid id = newest();
    ASSERT_TRUE(idle(600'000));
    const qint64 peak = peakResident();
    ASSERT_TRUE(item(id)) << toasts.join(u" | "_s).toStdString();
    EXPECT_TRUE(item(id)->done);
    EXPECT_EQ(item(id)->durationSec, 7200.0);

    const std::vector<double>& seen = progress[id];
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The set drops repeated values, so what is counted below is distinct steps, not signals.
    const std::set<double> values(seen.begin(), seen.end());
    // Both bounds are left out, so the values that mark the end of a stage don't count as steps
    // within it.
    const auto between = [&](double low, double high) {
        return std::count_if(values.begin(), values.end(), [&](double p) { return p > low && p < high; });
    };
    EXPECT_GE(between(0, FileTranscription::decodedProgress), 10) << "while decoding";
    // Two hours in two-minute windows that overlap by 16 s: 69 windows.
    EXPECT_GE(between(FileTranscription::decodedProgress, FileTranscription::transcribedProgress), 60)
        << "window by window";

    // 115.2 million samples of 4 bytes are 460.8 MB, so the limit is 691.2 MB. One copy with its
    // working memory fits under it; a second full copy would need 921.6 MB and fail.
    const double sampleBytes = 7200.0 * 16000 * sizeof(float);
    EXPECT_LT(double(peak - before), 1.5 * sampleBytes)
        << "peak grew by " << (peak - before) / 1e6 << " MB for " << sampleBytes / 1e6 << " MB of samples";
}

} // namespace
