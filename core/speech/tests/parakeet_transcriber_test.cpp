#include "ScriptedInstaller.h"
#include "SpeechTestSupport.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace quorvel;
using test::ScriptedInstaller;

namespace {

using Error = ParakeetTranscriber::EngineError;
using ErrorKind = Error::Kind;
using Kind = ParakeetTranscriber::State::Kind;
using Phase = SpeechModelInstaller::Phase;
using WarmUpResult = std::optional<Error>;
using Outcome = ParakeetTranscriber::TranscriptionOutcome;

struct Fixture {
    explicit Fixture(qint64 expected = 1000) : installer(std::make_shared<ScriptedInstaller>(expected)) {}

    std::shared_ptr<ScriptedInstaller> installer;
    QTemporaryDir dir;
    std::unique_ptr<ParakeetTranscriber> transcriber =
        std::make_unique<ParakeetTranscriber>(installer, dir.path() + u"/model"_s);

    WarmUpResult warmUp(CancellationToken cancel = {}) {
        test::Awaited<WarmUpResult> done;
        transcriber->warmUp(done.callback(), cancel);
        EXPECT_TRUE(done.wait());
        return done.value.value_or(Error{ErrorKind::notReady, u"no completion"_s});
    }
    Outcome transcribe(std::vector<float> samples) {
        test::Awaited<Outcome> done;
        transcriber->transcribe(std::move(samples), done.callback());
        EXPECT_TRUE(done.wait());
        return done.value.value_or(Outcome{Error{ErrorKind::notReady, u"no completion"_s}, {}});
    }
    void scriptSuccess(bool hold = false) {
        installer->script({std::nullopt, test::asrFixture("mixed"), hold, {}});
    }
    void scriptFailure(const QString& error) { installer->script({error, {}, false, {}}); }
};

TEST(ParakeetTranscriberTest, InputShorterThanATenthOfASecondIsEmptyWhateverTheState) {
    Fixture f;
    for (const std::size_t n : {0, 1, 1599}) {
        const Outcome outcome = f.transcribe(std::vector<float>(n, 0.3f));
        EXPECT_FALSE(outcome.error) << n;
        EXPECT_EQ(outcome.text, u""_s) << n;
    }
    const Outcome atLimit = f.transcribe(std::vector<float>(1600, 0.3f));
    ASSERT_TRUE(atLimit.error);
    EXPECT_EQ(atLimit.error->kind, ErrorKind::notReady);
    EXPECT_EQ(atLimit.error->description(), u"Parakeet not ready, call warmUp() first."_s);
    EXPECT_EQ(f.installer->calls(), 0);
}

// The first warm-up fetches and loads; the clip comes back as the runtime reads it; a later warm-up
// returns at once without fetching again.
TEST(ParakeetTranscriberTest, WarmUpLoadsOnceAndTranscribes) {
    Fixture f(5000);
    EXPECT_EQ(f.transcriber->state(), ParakeetTranscriber::State{});
    f.scriptSuccess();
    EXPECT_FALSE(f.warmUp());
    EXPECT_EQ(f.transcriber->state().kind, Kind::ready);
    EXPECT_EQ(f.transcriber->loadProgress(), 1.0);
    EXPECT_EQ(f.transcriber->loadStatus(), u""_s);
    EXPECT_EQ(f.transcriber->loadCompletedBytes(), 5000);
    EXPECT_EQ(f.transcriber->loadTotalBytes(), 5000);
    EXPECT_FALSE(f.transcriber->progressSnapshot().stage);

    const std::string expected = test::runtimeTranscript(test::asrFixture("mixed"));
    ASSERT_FALSE(expected.empty());
    const Outcome outcome = f.transcribe(test::testClip());
    ASSERT_FALSE(outcome.error) << outcome.error->description().toStdString();
    EXPECT_EQ(outcome.text.toStdString(), expected);

    EXPECT_FALSE(f.warmUp());
    EXPECT_EQ(f.installer->calls(), 1);
}

TEST(ParakeetTranscriberTest, TwoTranscriptionsAtOnceBothComeBack) {
    Fixture f;
    f.scriptSuccess();
    ASSERT_FALSE(f.warmUp());
    test::Awaited<Outcome> first, second;
    f.transcriber->transcribe(test::testClip(), first.callback());
    f.transcriber->transcribe(test::testClip(), second.callback());
    ASSERT_TRUE(test::waitUntil([&] { return f.transcriber->isTranscribing() || first.value; }));
    ASSERT_TRUE(first.wait() && second.wait());
    EXPECT_FALSE(first.value->error);
    EXPECT_EQ(first.value->text, second.value->text);
    EXPECT_FALSE(first.value->text.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return !f.transcriber->isTranscribing(); }));
}

TEST(ParakeetTranscriberTest, RecogniserErrorsBecomeTranscriptionFailed) {
    Fixture f;
    f.scriptSuccess();
    ASSERT_FALSE(f.warmUp());
    std::vector<float> samples(3200, 0.1f);
    samples[100] = NAN;
    const Outcome outcome = f.transcribe(samples);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, ErrorKind::transcriptionFailed);
    EXPECT_TRUE(outcome.error->description().startsWith(u"Parakeet transcription failed: "_s))
        << outcome.error->description().toStdString();
}

// Five minutes of audio: three windows of the default two minutes.
std::vector<float> fiveMinutes() {
    const std::vector<float> clip = test::testClip();
    std::vector<float> audio;
    while (audio.size() < std::size_t(300 * 16000))
        audio.insert(audio.end(), clip.begin(), clip.end());
    audio.resize(std::size_t(300 * 16000));
    return audio;
}

// A file's transcription reports each window, gives the text the runtime gives, and stops when asked.
TEST(ParakeetTranscriberTest, AFileReportsItsWindowsAndStopsWhenCancelled) {
    Fixture f;
    const std::vector<float> audio = fiveMinutes();
    test::Awaited<Outcome> early;
    f.transcriber->transcribeFile(audio, {}, {}, early.callback());
    ASSERT_TRUE(early.wait());
    ASSERT_TRUE(early.value->error);
    EXPECT_EQ(early.value->error->kind, ErrorKind::notReady);

    f.scriptSuccess();
    ASSERT_FALSE(f.warmUp());
    auto model = asr::loadModel(test::asrFixture("mixed").toStdString(), asr::defaultLoadParams());
    ASSERT_TRUE(model.ok());
    asr::Recogniser reference(*model);
    asr::DecoderState state = reference.makeDecoderState();
    const auto expected = reference.transcribe(audio, state);
    ASSERT_TRUE(expected.ok());

    std::vector<double> told;
    test::Awaited<Outcome> whole;
    f.transcriber->transcribeFile(
        audio, [&](double fraction) { told.push_back(fraction); }, {}, whole.callback());
    ASSERT_TRUE(whole.wait(120'000));
    ASSERT_FALSE(whole.value->error) << whole.value->error->description().toStdString();
    EXPECT_EQ(whole.value->text, QString::fromStdString(expected->text).trimmed());
    EXPECT_EQ(told, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));

    // Cancelled as soon as it is given: it stops at the end of its first window at the latest.
    CancellationToken cancel;
    told.clear();
    test::Awaited<Outcome> stopped;
    f.transcriber->transcribeFile(
        audio, [&](double fraction) { told.push_back(fraction); }, cancel, stopped.callback());
    cancel.cancel();
    ASSERT_TRUE(stopped.wait(120'000));
    ASSERT_TRUE(stopped.value->error);
    EXPECT_EQ(stopped.value->error->kind, ErrorKind::cancelled);
    EXPECT_EQ(stopped.value->error->description(), u"The transcription was stopped."_s);
    EXPECT_LE(told.size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return !f.transcriber->isTranscribing(); }));

    // A file given after the cancellation never starts.
    test::Awaited<Outcome> never;
    f.transcriber->transcribeFile(audio, {}, cancel, never.callback());
    ASSERT_TRUE(never.wait());
    ASSERT_TRUE(never.value->error);
    EXPECT_EQ(never.value->error->kind, ErrorKind::cancelled);
}

// While a warm-up fetches, a second warm-up waits for it instead of fetching again, and a
// transcription fails as not ready.
TEST(ParakeetTranscriberTest, AWarmUpUnderWayIsSharedAndTranscriptionsAreNotReady) {
    Fixture f;
    f.scriptSuccess(/*hold=*/true);
    test::Awaited<WarmUpResult> first, second;
    f.transcriber->warmUp(first.callback());
    ASSERT_TRUE(f.installer->waitForCalls(1));
    f.transcriber->warmUp(second.callback());
    const Outcome during = f.transcribe(test::testClip());
    ASSERT_TRUE(during.error);
    EXPECT_EQ(during.error->kind, ErrorKind::notReady);
    EXPECT_EQ(f.transcriber->state().kind, Kind::loading);
    EXPECT_EQ(f.transcriber->progressSnapshot().stage,
              ParakeetTranscriber::ProgressSnapshot::Stage::preparing);

    f.installer->release();
    ASSERT_TRUE(first.wait() && second.wait());
    EXPECT_FALSE(*first.value);
    EXPECT_FALSE(*second.value);
    EXPECT_EQ(f.installer->calls(), 1);
}

// Three failed attempts (a failed load counts as one) take the 1 s and 2 s waits, leave the state
// failed with the last error, and report it to the caller and, as a load failure, to a waiter. The
// next warm-up starts again from the first attempt.
TEST(ParakeetTranscriberTest, ThreeFailedAttemptsWaitBetweenThemAndFail) {
    Fixture f;
    QTemporaryDir empty;
    f.scriptFailure(u"Server returned 503"_s);
    f.installer->script({std::nullopt, empty.path(), false, {}}); // fetched, but nothing loads
    f.installer->script({u"The network connection was lost."_s, {}, true, {}});

    QElapsedTimer clock;
    clock.start();
    test::Awaited<WarmUpResult> first, second;
    f.transcriber->warmUp(first.callback());
    ASSERT_TRUE(f.installer->waitForCalls(3));
    f.transcriber->warmUp(second.callback());
    f.installer->release();
    ASSERT_TRUE(first.wait() && second.wait());
    EXPECT_GE(clock.elapsed(), 3000);

    const QString last = u"The network connection was lost."_s;
    ASSERT_TRUE(*first.value);
    EXPECT_EQ(first.value->value().description(),
              u"Parakeet model download failed: Parakeet v3 could not be downloaded after 3 attempts: "_s +
                  last);
    ASSERT_TRUE(*second.value);
    EXPECT_EQ(second.value->value(), (Error{ErrorKind::modelLoadFailed, last}));
    EXPECT_EQ(f.transcriber->state(), ParakeetTranscriber::State::failed(last));
    EXPECT_EQ(f.transcriber->loadProgress(), 0.0);
    EXPECT_EQ(f.transcriber->loadStatus(), u""_s);
    EXPECT_EQ(f.transcriber->loadCompletedBytes(), 0);
    EXPECT_EQ(f.transcriber->loadTotalBytes(), 0);
    EXPECT_EQ(f.installer->calls(), 3);

    f.scriptSuccess();
    EXPECT_FALSE(f.warmUp());
    EXPECT_EQ(f.installer->calls(), 4);
}

// A cancelled warm-up ends at once in a failed state (never left loading, which would make every
// later warm-up wait for ever), its fetch is told to stop, and the next warm-up works.
TEST(ParakeetTranscriberTest, CancelledWarmUpEndsFailedAndTheNextOneWorks) {
    Fixture f;
    f.scriptSuccess(/*hold=*/true);
    CancellationToken cancel;
    test::Awaited<WarmUpResult> started, waiting;
    f.transcriber->warmUp(started.callback(), cancel);
    ASSERT_TRUE(f.installer->waitForCalls(1));
    f.transcriber->warmUp(waiting.callback());
    cancel.cancel();
    ASSERT_TRUE(started.wait() && waiting.wait());
    ASSERT_TRUE(*started.value);
    EXPECT_EQ(started.value->value().kind, ErrorKind::cancelled);
    EXPECT_EQ(started.value->value().description(), u"The speech model download was cancelled."_s);
    ASSERT_TRUE(*waiting.value);
    EXPECT_EQ(waiting.value->value().kind, ErrorKind::modelLoadFailed);
    EXPECT_EQ(f.transcriber->state(),
              ParakeetTranscriber::State::failed(u"The speech model download was cancelled."_s));
    EXPECT_EQ(f.transcriber->loadTotalBytes(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return f.installer->cancelledFetches() == 1; }));

    f.scriptSuccess();
    EXPECT_FALSE(f.warmUp());
    EXPECT_EQ(f.transcriber->state().kind, Kind::ready);
}

// Cancelling between attempts ends the wait at once rather than after it.
TEST(ParakeetTranscriberTest, CancelDuringTheWaitBetweenAttemptsEndsItAtOnce) {
    Fixture f;
    f.scriptFailure(u"Server returned 500"_s);
    CancellationToken cancel;
    test::Awaited<WarmUpResult> done;
    f.transcriber->warmUp(done.callback(), cancel);
    ASSERT_TRUE(f.installer->waitForCalls(1));
    QElapsedTimer clock;
    clock.start();
    cancel.cancel();
    ASSERT_TRUE(done.wait());
    EXPECT_LT(clock.elapsed(), 900);
    ASSERT_TRUE(*done.value);
    EXPECT_EQ(done.value->value().kind, ErrorKind::cancelled);
    EXPECT_EQ(f.installer->calls(), 1);
}

// The fraction is the larger of what the fetch reports and what the folder measures, the latter at
// most 0.99 and counting at most the expected size; it never goes back until the load succeeds.
TEST(ParakeetTranscriberTest, ProgressFollowsReportsAndTheFolderAndNeverGoesBack) {
    Fixture f(1000);
    f.installer->script({std::nullopt,
                         test::asrFixture("mixed"),
                         true,
                         {{0.25, Phase::downloading}, {0.1, Phase::compiling}}});
    test::Awaited<WarmUpResult> done;
    f.transcriber->warmUp(done.callback());
    ASSERT_TRUE(f.installer->waitForCalls(1));
    ASSERT_TRUE(test::waitUntil([&] { return f.transcriber->loadStatus() == u"Compiling…"_s; }));
    EXPECT_EQ(f.transcriber->loadProgress(), 0.25);
    EXPECT_EQ(f.transcriber->progressSnapshot().stage,
              ParakeetTranscriber::ProgressSnapshot::Stage::compiling);

    // A hidden staging folder counts too; more than the expected size counts as the expected size.
    ASSERT_TRUE(QDir().mkpath(f.transcriber->bundleDir() + u"/.staging"_s));
    ASSERT_TRUE(test::writeAll(f.transcriber->bundleDir() + u"/.staging/part"_s, QByteArray(1500, 'x')));
    ASSERT_TRUE(test::waitUntil([&] { return f.transcriber->loadCompletedBytes() == 1000; }));
    EXPECT_EQ(f.transcriber->loadProgress(), 0.99);
    QFile::remove(f.transcriber->bundleDir() + u"/.staging/part"_s);
    QThread::msleep(900); // two more measurements of a smaller folder
    EXPECT_EQ(f.transcriber->loadCompletedBytes(), 1000);
    EXPECT_EQ(f.transcriber->loadProgress(), 0.99);

    f.installer->release();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(f.transcriber->loadProgress(), 1.0);
}

} // namespace
