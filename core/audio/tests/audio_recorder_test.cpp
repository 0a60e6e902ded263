/*
 * Drives an AudioRecorder through whole takes, with a fake capture source in place of a real
 * microphone. The fixture and the recorder share that source, so a test can push in buffers, a
 * tail, a refusal or a failure, and then read back what the recorder asked of it. The recorder's
 * calls return futures; result() blocks until the step is done, which puts each check after the
 * work it judges. A take needs a granted warm-up, then start, then fed buffers, then stop, which
 * hands over the samples.
 */
#include "FakeCaptureSource.h"
#include "quorvel/core/audio/AudioRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <numeric>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::FakeCaptureSource;

namespace {

// Counts up from `from`, so that order and position in a take can be checked.
std::vector<float> ramp(std::size_t n, float from = 0.0f) {
    std::vector<float> v(n);
    // Ramps join up: ramp(342, 0) followed by ramp(342, 342) equals ramp(684), so a lost, doubled
    // or swapped buffer shows in a plain comparison.
    std::iota(v.begin(), v.end(), from);
    return v;
}

// The counters are atomic so that ingest may run on another thread than the test that reads them.
struct CountingSink final : AudioSampleSink {
    void ingest(std::span<const float> samples) override {
        buffers.fetch_add(1);
        samplesSeen.fetch_add(samples.size());
    }
    std::atomic<int> buffers{0};
    std::atomic<std::size_t> samplesSeen{0};
};

struct RecorderTest : ::testing::Test {
    // Declared before the recorder because members are initialised in order and the recorder is
    // built from it.
    std::shared_ptr<FakeCaptureSource> source = std::make_shared<FakeCaptureSource>();
    AudioRecorder recorder{source};

    void startTake() {
        // The warm-up's future is not waited for here: start() takes its turn behind it, and a
        // refused warm-up would show up as start's error.
        recorder.warmUp();
        ASSERT_EQ(recorder.start().result(), std::nullopt);
    }
};

TEST_F(RecorderTest, ATakeHandsOverEveryBufferInOrderAndFeedsTheSink) {
    auto sink = std::make_shared<CountingSink>();
    recorder.setLevelSink(sink);
    startTake();
    EXPECT_TRUE(recorder.isRecording());
    ASSERT_TRUE(source->feed(ramp(342, 0)));
    ASSERT_TRUE(source->feed(ramp(342, 342)));
    // The tail is not fed but handed over at stop. It is the third buffer the sink counts, and 342
    // + 342 + 16 makes the 700 samples expected below.
    source->setTail(ramp(16, 684));

    const RecordedTake take = recorder.stop().result();
    EXPECT_EQ(take.samples, ramp(700)) << "the tail the capture still held at stop belongs to the take";
    EXPECT_FALSE(take.hitMaxLength);
    EXPECT_FALSE(take.interruption);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(source->running());
    EXPECT_EQ(sink->buffers.load(), 3);
    EXPECT_EQ(sink->samplesSeen.load(), 700u);
    EXPECT_TRUE(recorder.lastStartLatency().has_value());

    // Arrives after the take has ended, so the next stop must not return it.
    source->feed(std::vector<float>(100, 0.5f));
    EXPECT_TRUE(recorder.stop().result().samples.empty()) << "stop without a take gives an empty take";
}

TEST_F(RecorderTest, StartBeforeWarmUpFailsAndCapturesNothing) {
    const auto error = recorder.start().result();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, RecorderError::Kind::engineFailed);
    EXPECT_EQ(error->detail, u"Call warmUp() before start()."_s);
    // No device was opened: the refusal comes before the source is touched.
    EXPECT_TRUE(source->openedDevices().empty());
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderTest, MissingAccessSaysWhatIsMissingAndIsAskedAgain) {
    for (MicrophoneAccess missing : {MicrophoneAccess::noServer, MicrophoneAccess::noMicrophone}) {
        source->setAccess(missing);
        const auto error = recorder.warmUp().result();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, RecorderError::Kind::permissionDenied);
        EXPECT_EQ(error->access, missing);
        EXPECT_EQ(error->message(), microphoneAccessMessage(missing));
        EXPECT_FALSE(error->message().isEmpty());
        // A refused warm-up does not count as one, so start still asks for it.
        EXPECT_EQ(recorder.start().result()->detail, u"Call warmUp() before start()."_s);
    }
    EXPECT_NE(microphoneAccessMessage(MicrophoneAccess::noServer),
              microphoneAccessMessage(MicrophoneAccess::noMicrophone));

    source->setAccess(MicrophoneAccess::granted);
    EXPECT_EQ(recorder.warmUp().result(), std::nullopt);
    const int checks = source->accessChecks();
    // Two refusals and one grant: each warm-up up to the grant asks the source anew.
    EXPECT_EQ(checks, 3);
    // Access is taken away again only to show that the recorder no longer asks: the count stays at
    // 3.
    source->setAccess(MicrophoneAccess::noServer);
    EXPECT_EQ(recorder.warmUp().result(), std::nullopt) << "once granted, warm-up returns at once";
    EXPECT_EQ(source->accessChecks(), checks);
}

TEST_F(RecorderTest, ASecondStartLeavesTheRunningTakeAlone) {
    startTake();
    source->feed(ramp(100));
    EXPECT_EQ(recorder.start().result(), std::nullopt);
    source->feed(ramp(100, 100));
    // One entry means that the second start did not open the source again; the unbroken ramp below
    // shows that it did not drop the first 100 samples either.
    EXPECT_EQ(source->openedDevices().size(), 1u);
    EXPECT_EQ(recorder.stop().result().samples, ramp(200));
}

TEST_F(RecorderTest, AStopCalledDuringASlowWarmUpEndsTheCaptureItFollows) {
    // The first take: the warm-up waits (a server slow to answer) while the user already lets go.
    source->holdAccess(true);
    // All three calls are made without waiting for a result, so start and stop queue up behind a
    // warm-up that cannot finish yet.
    auto warm = recorder.warmUp();
    auto started = recorder.start();
    auto stopped = recorder.stop();
    QElapsedTimer waited;
    waited.start();
    // Waits until the warm-up has really reached the access check; before that, an unfinished stop
    // would prove nothing. The 60 s bound ends the wait if the check never comes.
    while (source->accessChecks() == 0 && waited.elapsed() < 60000)
        QThread::msleep(1);
    EXPECT_FALSE(stopped.isFinished());
    // Must come before the first result(): each of these futures would block for as long as the
    // access check is held.
    source->holdAccess(false);

    EXPECT_EQ(warm.result(), std::nullopt);
    EXPECT_EQ(started.result(), std::nullopt);
    EXPECT_TRUE(stopped.result().samples.empty());
    EXPECT_FALSE(source->running()) << "no capture is left running without a take to end it";
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderTest, AFailedOpenLeavesTheRecorderIdleAndReady) {
    recorder.warmUp();
    source->setOpenError(RecorderError::noInputAvailable());
    EXPECT_EQ(recorder.start().result(), RecorderError::noInputAvailable());
    EXPECT_FALSE(recorder.isRecording());

    // No second warm-up follows: a failed open does not undo the one already granted.
    source->setOpenError(std::nullopt);
    EXPECT_EQ(recorder.start().result(), std::nullopt);
    source->feed(ramp(10));
    EXPECT_EQ(recorder.stop().result().samples.size(), 10u);
}

TEST_F(RecorderTest, TheChosenInputAppliesFromTheNextStart) {
    recorder.setInputDevice(u"usb-headset"_s);
    startTake();
    // Set while the first take runs. The list of opened devices gets one entry per start, so the
    // headset stays first and the default input appears only with the second take.
    recorder.setInputDevice(std::nullopt);
    // The take must be over before the next start, which would otherwise leave the running one
    // alone and open nothing.
    recorder.stop().waitForFinished();
    startTake();
    recorder.stop().waitForFinished();
    EXPECT_EQ(source->openedDevices(), (std::vector<std::optional<QString>>{u"usb-headset"_s, std::nullopt}));
}

TEST_F(RecorderTest, ALevelSinkSetDuringATakeIsUsedFromTheNext) {
    auto first = std::make_shared<CountingSink>();
    auto second = std::make_shared<CountingSink>();
    recorder.setLevelSink(first);
    startTake();
    recorder.setLevelSink(second);
    // Goes to the first sink although the second is already set: a take keeps the sink it started
    // with.
    source->feed(ramp(10));
    recorder.stop().waitForFinished();
    startTake();
    source->feed(ramp(10));
    recorder.stop().waitForFinished();
    EXPECT_EQ(first->buffers.load(), 1);
    EXPECT_EQ(second->buffers.load(), 1);
}

TEST_F(RecorderTest, ALostInputEndsTheTakeKeepsItsSamplesAndIsReported) {
    std::vector<RecorderError> reported;
    QObject::connect(&recorder, &AudioRecorder::captureInterrupted,
                     [&](const RecorderError& e) { reported.push_back(e); });
    startTake();
    source->feed(ramp(500));
    source->fail(RecorderError::deviceLost(u"the source was removed"_s));
    // After the failure the source accepts no more buffers, so these 10 samples must be missing
    // from the take.
    EXPECT_FALSE(source->feed(ramp(10)));
    // Runs what is queued for this thread's event loop, so that the report has arrived before it
    // is counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, RecorderError::Kind::deviceLost);
    EXPECT_TRUE(reported[0].message().contains(u"the source was removed"_s));

    const RecordedTake take = recorder.stop().result();
    EXPECT_EQ(take.samples, ramp(500));
    // The take carries the same error as the signal, so a caller that only looks at the take
    // learns of the loss too.
    EXPECT_EQ(take.interruption, reported[0]);

    startTake();
    source->feed(ramp(5));
    EXPECT_FALSE(recorder.stop().result().interruption) << "the next take starts clean";
}

TEST_F(RecorderTest, ATakeKeepsItsFirst600SecondsAndSaysItHitTheLimit) {
    struct Case {
        const char* what;
        std::size_t total;
        bool capped;
    };
    const std::size_t max = AudioRecorder::maxSamples;
    // Filling the take to the last sample drops nothing and leaves the flag clear; only samples
    // beyond it set the flag.
    const Case cases[] = {
        {"exactly the limit", max, false},
        {"over the limit", max + 5000, true},
    };
    for (const Case& k : cases) {
        startTake();
        std::vector<float> buffer(342);
        for (std::size_t fed = 0; fed < k.total; fed += buffer.size()) {
            // The last buffer is cut to what remains, so that exactly k.total samples are fed even
            // when that is no multiple of 342.
            buffer.resize(std::min<std::size_t>(342, k.total - fed));
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = float((fed + i) % 1000);
            source->feed(buffer);
        }
        const RecordedTake take = recorder.stop().result();
        ASSERT_EQ(take.samples.size(), max) << k.what;
        EXPECT_EQ(take.samples.front(), 0.0f) << k.what;
        EXPECT_EQ(take.samples.back(), float((max - 1) % 1000)) << k.what << ": the first samples are kept";
        EXPECT_EQ(take.hitMaxLength, k.capped) << k.what;
        EXPECT_EQ(recorder.didHitMaxLength(), k.capped) << k.what;
    }
}

TEST_F(RecorderTest, RMSFollowsTheLatestBuffer) {
    startTake();
    source->feed(std::vector<float>(100, 0.5f));
    EXPECT_FLOAT_EQ(recorder.currentRMS(), 0.5f);
    // A constant signal's RMS is its own magnitude, so this one would read 3 without the cap.
    source->feed(std::vector<float>(100, 3.0f));
    EXPECT_FLOAT_EQ(recorder.currentRMS(), 1.0f) << "at most 1";
    // An empty buffer has no mean to take; it reads as silence and replaces the earlier value.
    source->feed({});
    EXPECT_FLOAT_EQ(recorder.currentRMS(), 0.0f);
    recorder.stop().waitForFinished();
}

} // namespace
