// The speech model's first-run download end to end: the test's own server on 127.0.0.1 serves the
// runtime's tiny model, the downloader fetches, checks and converts it, the recogniser loads it, and
// the download manager shows it to the user interface.
#include "BackendServerProcess.h"
#include "SpeechTestSupport.h"
#include "TinySpeechModel.h"
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/Sha256.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace quorvel;
using test::BackendServerProcess;

namespace {

using Kind = ModelDownloadManager::Phase::Kind;
using WarmUpResult = std::optional<ParakeetTranscriber::EngineError>;

const QString cancelledText = u"The speech model download was cancelled."_s;

QString tiny(const QString& name) {
    return QStringLiteral(QV_TINY_SPEECH_MODEL) + u'/' + name;
}

// Every file below the folder with its size and modification time.
QStringList listing(const QString& folder) {
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines << it.filePath().mid(folder.size()) + u' ' + QString::number(it.fileInfo().size()) + u' ' +
                     it.fileInfo().lastModified().toString(Qt::ISODateWithMs);
    }
    lines.sort();
    return lines;
}

class SpeechModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString& name : {u"config.json"_s, u"model.safetensors"_s})
            ASSERT_TRUE(QFile::copy(tiny(name), served.path() + u'/' + name));
    }

    void serve(const QStringList& faults = {}) {
        server = std::make_unique<BackendServerProcess>(served.path(), faults);
        restart();
    }
    // A new process's services on the same data folder.
    void restart() {
        manager.reset();
        transcriber.reset();
        SpeechModelSource source = test::tinySpeechModel();
        source.baseUrl = server->url();
        transcriber =
            std::make_shared<ParakeetTranscriber>(std::make_shared<SpeechModelDownloader>(source), folder());
        manager = std::make_unique<ModelDownloadManager>(transcriber);
        QObject::connect(manager.get(), &ModelDownloadManager::phaseChanged,
                         [this] { phases << manager->phase(); });
    }

    QString folder() const { return data.path() + u"/models/parakeet-tdt-0.6b-v3"_s; }

    WarmUpResult warmUp() {
        test::Awaited<WarmUpResult> done;
        transcriber->warmUp(done.callback());
        EXPECT_TRUE(done.wait());
        return done.value.value_or(ParakeetTranscriber::EngineError{{}, u"no completion"_s});
    }
    QString transcribeClip() {
        test::Awaited<ParakeetTranscriber::TranscriptionOutcome> done;
        transcriber->transcribe(test::testClip(), done.callback());
        EXPECT_TRUE(done.wait());
        return done.value ? done.value->text : QString();
    }
    bool waitForPhase(Kind kind, int limitMs = 30'000) {
        return test::waitUntil([&] { return manager->phase().kind == kind; }, limitMs);
    }
    // The requests for each file, without the ones for the other.
    QStringList requests() { return server->takeRequests(); }

    QTemporaryDir served, data;
    std::unique_ptr<BackendServerProcess> server;
    std::shared_ptr<ParakeetTranscriber> transcriber;
    std::unique_ptr<ModelDownloadManager> manager;
    QList<ModelDownloadManager::Phase> phases;
};

// The first download shows its phases, byte counts and captions; a cancelled one ends failed with
// a clear text; the next one resumes the partial file and ends ready; the converted model is what
// stays, and it transcribes the clip exactly as the downloaded F32 model's int8 path does.
TEST_F(SpeechModelDownloadTest, FirstDownloadShowsProgressResumesAfterCancelAndTranscribes) {
    serve({u"--stall"_s, u"model.safetensors:100000"_s});
    const qint64 total =
        QFileInfo(tiny(u"config.json"_s)).size() + QFileInfo(tiny(u"model.safetensors"_s)).size();
    EXPECT_EQ(manager->totalBytes(), total);
    EXPECT_FALSE(transcriber->isModelDownloaded());

    manager->startDownload();
    manager->startDownload(); // ignored while one runs
    EXPECT_EQ(manager->caption(), u"Preparing…"_s);
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager->phase().kind == Kind::downloading && manager->bytesDownloaded() >= 100'000; }));
    EXPECT_TRUE(manager->isDownloading());
    EXPECT_EQ(manager->totalBytes(), total);
    EXPECT_GT(manager->progress(), 0.0);
    EXPECT_LT(manager->progress(), 1.0);
    EXPECT_EQ(manager->caption(),
              ByteCountText::format(manager->bytesDownloaded()) + u" of "_s + ByteCountText::format(total));

    manager->cancel();
    EXPECT_EQ(manager->phase().kind, Kind::idle);
    EXPECT_FALSE(manager->isDownloading());
    ASSERT_TRUE(waitForPhase(Kind::failed));
    EXPECT_EQ(manager->phase(), ModelDownloadManager::Phase::failed(cancelledText));
    EXPECT_EQ(manager->caption(), cancelledText);
    EXPECT_EQ(transcriber->state(), ParakeetTranscriber::State::failed(cancelledText));
    EXPECT_EQ(requests(), (QStringList{u"GET /config.json -> 200"_s,
                                       u"GET /model.safetensors -> 200 fault=stall:100000"_s}));

    manager->startDownload();
    ASSERT_TRUE(waitForPhase(Kind::ready));
    EXPECT_EQ(manager->progress(), 1.0);
    EXPECT_EQ(manager->bytesDownloaded(), total);
    EXPECT_EQ(manager->caption(), u"Ready"_s);
    const QStringList resumed = requests();
    ASSERT_EQ(resumed.size(), 1) << resumed.join(u'\n').toStdString();
    EXPECT_TRUE(resumed[0].startsWith(u"GET /model.safetensors range=bytes=100000- if-range="_s));
    EXPECT_TRUE(resumed[0].endsWith(u"-> 206"_s));

    // Between the second start and the end, the polls may or may not catch the short phases.
    QList<Kind> kinds;
    for (const auto& p : phases)
        kinds << p.kind;
    ASSERT_GE(kinds.size(), 6);
    EXPECT_EQ(kinds.mid(0, 5),
              (QList<Kind>{Kind::preparing, Kind::downloading, Kind::idle, Kind::failed, Kind::preparing}));
    EXPECT_EQ(kinds.last(), Kind::ready);
    for (const Kind k : kinds.mid(5, kinds.size() - 6))
        EXPECT_TRUE(k == Kind::downloading || k == Kind::compiling);
    manager->cancel();
    EXPECT_EQ(manager->phase().kind, Kind::ready);

    // The downloaded weights are gone; the converted model and its record stay.
    QStringList names =
        QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"config.json"_s, u"model.safetensors"_s, u"speech-model.json"_s}));
    EXPECT_LT(QFileInfo(folder() + u"/model.safetensors"_s).size(),
              QFileInfo(tiny(u"model.safetensors"_s)).size());
    EXPECT_TRUE(transcriber->isModelDownloaded());
    EXPECT_EQ(transcribeClip().toStdString(), test::runtimeTranscript(tiny(u""_s)));
}

// Two warm-ups at once download once; after a restart, a warm-up of the verified model makes no
// request and rewrites nothing.
TEST_F(SpeechModelDownloadTest, ConcurrentWarmUpsDownloadOnceAndAWarmModelTouchesNoNetwork) {
    serve();
    test::Awaited<WarmUpResult> first, second;
    transcriber->warmUp(first.callback());
    transcriber->warmUp(second.callback());
    ASSERT_TRUE(first.wait() && second.wait());
    EXPECT_FALSE(*first.value);
    EXPECT_FALSE(*second.value);
    EXPECT_EQ(requests(), (QStringList{u"GET /config.json -> 200"_s, u"GET /model.safetensors -> 200"_s}));

    const QStringList before = listing(folder());
    restart();
    EXPECT_TRUE(transcriber->isModelDownloaded());
    EXPECT_FALSE(warmUp());
    EXPECT_EQ(requests(), QStringList{});
    EXPECT_EQ(listing(folder()), before);
    EXPECT_FALSE(transcribeClip().isEmpty());
}

// Quitting during a download returns at once and keeps what arrived: the next run continues it.
TEST_F(SpeechModelDownloadTest, QuittingDuringADownloadKeepsWhatArrived) {
    serve({u"--stall"_s, u"model.safetensors:100000"_s});
    manager->startDownload();
    ASSERT_TRUE(test::waitUntil([&] { return manager->bytesDownloaded() >= 100'000; }));
    QElapsedTimer clock;
    clock.start();
    restart();
    // Not held by the stalled transfer, whose time-out is a minute; a loaded machine's own pace aside.
    EXPECT_LT(clock.elapsed(), 30'000);
    EXPECT_FALSE(warmUp());
    const QStringList seen = requests();
    ASSERT_EQ(seen.size(), 3) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen[2].startsWith(u"GET /model.safetensors range=bytes=100000- -> 206"_s))
        << seen[2].toStdString();
}

// A connection that breaks off is continued from where it stopped by the next attempt.
TEST_F(SpeechModelDownloadTest, ADroppedConnectionResumes) {
    serve({u"--drop"_s, u"model.safetensors:60000"_s});
    EXPECT_FALSE(warmUp());
    // The transfer stopped at the drop and the next attempt asked for the rest only. (Qt may send the
    // broken request once more on its own; that adds a line in between.)
    const QStringList seen = requests();
    ASSERT_GE(seen.size(), 3) << seen.join(u'\n').toStdString();
    EXPECT_EQ(seen[1], u"GET /model.safetensors -> 200 fault=drop:60000"_s);
    EXPECT_TRUE(seen.last().startsWith(u"GET /model.safetensors range=bytes="_s))
        << seen.last().toStdString();
    EXPECT_TRUE(seen.last().endsWith(u"-> 206"_s)) << seen.last().toStdString();
    EXPECT_EQ(transcribeClip().toStdString(), test::runtimeTranscript(tiny(u""_s)));
}

// A model folder whose files are truncated, altered or unaccounted for is not taken as downloaded:
// it is checked, refused and fetched again.
TEST_F(SpeechModelDownloadTest, DamagedModelFilesAreRefusedAndFetchedAgain) {
    serve();
    ASSERT_FALSE(warmUp());
    requests();
    const QString model = folder() + u"/model.safetensors"_s, config = folder() + u"/config.json"_s;
    const QString record = folder() + u'/' + SpeechModelDownloader::recordName();
    const auto flipLastByte = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() - 1));
        char c = 0;
        f.getChar(&c);
        f.seek(f.size() - 1);
        f.putChar(char(c ^ 0x5a));
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool looksDownloaded; // to the presence check, which reads no weights through
    };
    const Case cases[] = {
        {"weights truncated", [&] { QFile(model).resize(QFileInfo(model).size() / 2); }, false},
        {"a weight altered", [&] { flipLastByte(model); }, true},
        {"configuration altered",
         [&] {
             QByteArray text = test::readAll(config);
             text.replace("\u2581the", "\u2581thy"); // still a configuration, not the published one
             test::writeAll(config, text);
         },
         true},
        {"record missing", [&] { QFile::remove(record); }, false},
        {"record damaged", [&] { test::writeAll(record, "{\"format\": \"one\"}"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        restart();
        EXPECT_EQ(transcriber->isModelDownloaded(), c.looksDownloaded);
        EXPECT_FALSE(warmUp());
        EXPECT_EQ(requests(),
                  (QStringList{u"GET /config.json -> 200"_s, u"GET /model.safetensors -> 200"_s}));
        EXPECT_TRUE(transcriber->isModelDownloaded());
        EXPECT_EQ(transcribeClip().toStdString(), test::runtimeTranscript(tiny(u""_s)));
    }
}

// Before anything is fetched the files and their conversion must fit on the disk, and no file is
// written past its published size: a server that sends more is stopped there.
TEST_F(SpeechModelDownloadTest, ADownloadThatDoesNotFitOrRunsPastItsSizeStops) {
    serve();
    const auto install = [&](const SpeechModelSource& source) {
        SpeechModelDownloader downloader(source);
        return downloader.install(
            folder(), [](double, SpeechModelInstaller::Phase) {}, CancellationToken());
    };
    SpeechModelSource huge = test::tinySpeechModel();
    huge.baseUrl = server->url();
    huge.files.back().bytes = 1'000'000'000'000'000; // a petabyte
    const auto refused = install(huge);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->startsWith(u"Not enough free disk space: "_s)) << refused.error->toStdString();
    EXPECT_TRUE(refused.error->endsWith(u" free."_s)) << refused.error->toStdString();
    EXPECT_TRUE(requests().isEmpty());

    SpeechModelSource small = test::tinySpeechModel();
    small.baseUrl = server->url();
    SpeechModelFile& weights = small.files.back();
    weights.bytes /= 2;
    const auto stopped = install(small);
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(*stopped.error,
              u"The server sent more than the expected "_s + ByteCountText::format(weights.bytes));
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/.download/"_s + weights.name));
}

// Three failed attempts (a server error, then a download whose sum is wrong, twice) take the waits
// between them and end with the full text; nothing damaged is kept, and the next download starts
// again and succeeds.
TEST_F(SpeechModelDownloadTest, ThreeFailedAttemptsEndWithTheirTextAndTheNextDownloadWorks) {
    const QString servedModel = served.path() + u"/model.safetensors"_s;
    const QByteArray good = test::readAll(servedModel);
    QByteArray bad = good;
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
    ASSERT_TRUE(test::writeAll(servedModel, bad));
    serve({u"--status"_s, u"model.safetensors:503"_s});

    QElapsedTimer clock;
    clock.start();
    manager->startDownload();
    ASSERT_TRUE(waitForPhase(Kind::failed));
    EXPECT_GE(clock.elapsed(), 3000);
    const QString expected =
        u"Parakeet model download failed: Parakeet v3 could not be downloaded after 3 attempts: "
        "The downloaded file model.safetensors is damaged: its size or SHA-256 sum is not the published one."_s;
    EXPECT_EQ(manager->phase(), ModelDownloadManager::Phase::failed(expected));
    EXPECT_EQ(manager->caption(), expected);
    const QStringList seen = requests();
    EXPECT_EQ(seen,
              (QStringList{u"GET /config.json -> 200"_s, u"GET /model.safetensors -> 503 fault=status"_s,
                           u"GET /model.safetensors -> 200"_s, u"GET /model.safetensors -> 200"_s}));
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/.download/model.safetensors"_s));
    EXPECT_FALSE(transcriber->isModelDownloaded());

    ASSERT_TRUE(test::writeAll(servedModel, good));
    manager->startDownload();
    ASSERT_TRUE(waitForPhase(Kind::ready));
    EXPECT_EQ(requests(), QStringList{u"GET /model.safetensors -> 200"_s});
}

} // namespace
