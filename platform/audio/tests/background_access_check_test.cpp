// The access check the permissions monitor polls on the UI thread: answers at once from the last check,
// one check at a time in the background, against a scripted source, a sound server that has hung and
// the real test server.
#include "PulseTestSession.h"
#include "SilentUnixSocket.h"
#include "WaitUntil.h"
#include "quorvel/platform/audio/BackgroundAccessCheck.h"
#include "quorvel/platform/audio/PulseCaptureSource.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <future>

namespace quorvel {
// Failures name the answer.
void PrintTo(MicrophoneAccess access, std::ostream* os) {
    constexpr const char* names[] = {"granted", "noServer", "noMicrophone"};
    *os << names[int(access)];
}
} // namespace quorvel

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;
using quorvel::test::PulseTestSession;
using quorvel::test::SilentUnixSocket;
using quorvel::test::waitUntil;

namespace {

// Far beyond a call that returns at once, far below the sound server's 5 s time-out.
constexpr qint64 promptMs = 1000;

// A source whose checks wait until the test opens the gate, then report `answer`.
class GatedSource final : public AudioCaptureSource {
public:
    struct Record {
        std::atomic<int> calls = 0, running = 0, mostAtOnce = 0;
        std::atomic<bool> released = false;
    };

    GatedSource(MicrophoneAccess answer, std::shared_future<void> gate, std::shared_ptr<Record> record)
        : answer_(answer), gate_(std::move(gate)), record_(std::move(record)) {}
    ~GatedSource() override { record_->released = true; }

    MicrophoneAccess checkAccess() override {
        ++record_->calls;
        const int now = ++record_->running;
        if (now > record_->mostAtOnce) record_->mostAtOnce = now;
        gate_.wait();
        --record_->running;
        return answer_;
    }
    Opened open(const std::optional<QString>&, CaptureCallbacks) override {
        return {nullptr, RecorderError::engineFailed(u"no capture here"_s)};
    }

private:
    MicrophoneAccess answer_;
    std::shared_future<void> gate_;
    std::shared_ptr<Record> record_;
};

// A check on a gated source; the gate opens at the latest when the fixture goes, so no check is left
// waiting.
struct GatedCheck {
    explicit GatedCheck(MicrophoneAccess answer)
        : gate(opener.get_future().share()), check(std::make_unique<BackgroundAccessCheck>(
                                                 std::make_shared<GatedSource>(answer, gate, record))) {}
    ~GatedCheck() { open(); }

    void open() {
        if (!opened) opener.set_value();
        opened = true;
    }

    std::promise<void> opener;
    bool opened = false;
    std::shared_future<void> gate;
    std::shared_ptr<GatedSource::Record> record = std::make_shared<GatedSource::Record>();
    std::unique_ptr<BackgroundAccessCheck> check;
};

TEST(BackgroundAccessCheckTest, AnswersGrantedUntilTheRunningCheckReportsThenItsResult) {
    for (MicrophoneAccess answer :
         {MicrophoneAccess::granted, MicrophoneAccess::noServer, MicrophoneAccess::noMicrophone}) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        GatedCheck gated(answer);
        ASSERT_TRUE(waitUntil([&] { return gated.record->calls == 1; }, 30'000))
            << "the first check starts at once";
        for (int poll = 0; poll < 5; ++poll)
            EXPECT_EQ(gated.check->current(), MicrophoneAccess::granted) << "nothing known yet";
        EXPECT_EQ(gated.record->calls, 1) << "polls while a check runs start no other";

        gated.open();
        EXPECT_TRUE(waitUntil([&] { return gated.check->current() == answer; }, 30'000));
        EXPECT_TRUE(waitUntil(
            [&] {
                gated.check->current();
                return gated.record->calls >= 2;
            },
            30'000))
            << "a poll after the check finished starts a fresh one";
        EXPECT_EQ(gated.record->mostAtOnce, 1);
    }
}

TEST(BackgroundAccessCheckTest, ACheckThatFinishesAfterItsOwnerIsGoneReleasesTheSource) {
    GatedCheck gated(MicrophoneAccess::noMicrophone);
    ASSERT_TRUE(waitUntil([&] { return gated.record->calls == 1; }, 30'000));
    QElapsedTimer took;
    took.start();
    gated.check.reset();
    EXPECT_LT(took.elapsed(), promptMs) << "the owner does not wait for the running check";
    EXPECT_FALSE(gated.record->released) << "the running check still holds its source";
    gated.open();
    EXPECT_TRUE(waitUntil([&] { return gated.record->released.load(); }, 30'000));
}

// A sound server that has hung: its socket takes connections and never answers. PULSE_SERVER points
// at it while it lives.
class HungSoundServer : public SilentUnixSocket {
public:
    HungSoundServer() {
        if (!isListening()) ADD_FAILURE() << "no socket at " << path().constData();
        qputenv("PULSE_SERVER", "unix:" + path());
    }
    ~HungSoundServer() {
        hangUp();
        qunsetenv("PULSE_SERVER");
    }
};

TEST(BackgroundAccessCheckTest, AHungSoundServerDoesNotHoldUpAPoll) {
    HungSoundServer server;
    // The plain check, for comparison: it waits on the server.
    auto waiting = std::async(std::launch::async, [] { return PulseCaptureSource().checkAccess(); });
    BackgroundAccessCheck check(std::make_shared<PulseCaptureSource>());

    QElapsedTimer polling;
    polling.start();
    for (int poll = 0; poll < 10; ++poll) {
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(check.current(), MicrophoneAccess::granted) << "poll " << poll << ": nothing known yet";
        EXPECT_LT(took.elapsed(), promptMs) << "poll " << poll;
        QThread::msleep(100);
    }
    if (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        EXPECT_EQ(server.connections(), 2) << "one check of the poller's while it waits, one plain one";
    else
        ADD_FAILURE() << "the server did not hang the plain check: the polls proved nothing";

    server.hangUp();
    EXPECT_TRUE(waitUntil([&] { return check.current() == MicrophoneAccess::noServer; }, 30'000));
    EXPECT_EQ(waiting.get(), MicrophoneAccess::noServer);
}

TEST(BackgroundAccessCheckTest, TheAnswerFollowsTheMicrophoneOnARealServer) {
    PulseTestSession session;
    ASSERT_TRUE(session.ok());
    BackgroundAccessCheck check(std::make_shared<PulseCaptureSource>());
    // Polled as the permissions monitor does while the microphone is missing.
    auto becomes = [&](MicrophoneAccess expected) {
        int polls = 0;
        const bool reached = waitUntil(
            [&] {
                ++polls;
                QThread::msleep(300);
                return check.current() == expected;
            },
            30'000);
        return ::testing::AssertionResult(reached) << "after " << polls << " polls";
    };
    EXPECT_TRUE(becomes(MicrophoneAccess::granted));
    session.removeDevice(u"virtmic"_s); // only the monitors remain
    EXPECT_TRUE(becomes(MicrophoneAccess::noMicrophone));
    session.addVirtualMicrophone();
    EXPECT_TRUE(becomes(MicrophoneAccess::granted));
}

} // namespace
