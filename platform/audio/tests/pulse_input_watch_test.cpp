// The microphone list a view shows follows the server while it is open: a microphone plugged in or out
// shows (or goes) without anyone asking, and outputs' monitors never show.
#include "PulseTestSession.h"
#include "WaitUntil.h"
#include "quorvel/platform/audio/PulseInputWatch.h"

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::audio;
using quorvel::test::PulseTestSession;

namespace {

QStringList names(const AudioInputWatch& watch) {
    QStringList out;
    for (const AudioInputDevice& d : watch.devices())
        out << d.name;
    return out;
}

TEST(PulseInputWatchTest, MicrophonesPluggedInOrOutShowWithoutBeingAskedFor) {
    PulseTestSession session;
    ASSERT_TRUE(session.ok());
    PulseInputWatch watch;
    const auto shows = [&](const QStringList& expected) {
        return test::waitUntil([&] { return names(watch) == expected; }, 20'000);
    };
    ASSERT_TRUE(shows({u"VirtualMic"_s})) << names(watch).join(u", "_s).toStdString();
    EXPECT_EQ(watch.devices().front().id, u"virtmic"_s);

    int changed = 0;
    QObject::connect(&watch, &AudioInputWatch::devicesChanged, [&] { ++changed; });
    session.addSecondMicrophone();
    ASSERT_TRUE(shows({u"VirtualMic"_s, u"OtherMic"_s})) << names(watch).join(u", "_s).toStdString();
    session.removeDevice(u"virtmic"_s);
    ASSERT_TRUE(shows({u"OtherMic"_s})) << names(watch).join(u", "_s).toStdString();
    EXPECT_GE(changed, 2);

    // Asking again when nothing changed says nothing.
    const int before = changed;
    watch.refresh();
    test::waitUntil([] { return false; }, 500);
    EXPECT_EQ(changed, before);

    // The server goes: the list empties when asked again, and nothing waits on it.
    session.stopServer();
    watch.refresh();
    ASSERT_TRUE(shows({}));
}

} // namespace
