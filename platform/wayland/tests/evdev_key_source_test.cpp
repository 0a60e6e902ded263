// The kernel's key reader on recorded event streams: each "keyboard" is a node in a folder of the test
// whose reads come from a pipe the test writes input_event records into, as the kernel would. Presses,
// automatic repeats and releases; events the kernel dropped; a keyboard unplugged mid-take; one
// plugged in later; and "fn" as push-to-talk.
#include "CoreTestSupport.h"
#include "EvdevKeySource.h"
#include "FakeKeyEventSource.h"
#include "FakeSessionServices.h"
#include "ManualClock.h"
#include "Uinput.h"
#include "WaitUntil.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/platform/wayland/WaylandDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>

#include <linux/input.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::wayland;
using quorvel::test::FakeLogind;
using quorvel::test::waitUntil;
namespace F = ModifierFlag;

namespace {

// Event nodes backed by pipes: open() hands out the read end, the test keeps the write end.
class RecordedDevices final : public InputDeviceAccess {
public:
    ~RecordedDevices() override {
        for (auto& [path, fd] : writers)
            ::close(fd);
    }
    int open(const QString& path) override {
        if (!keyboards.contains(path) && !others.contains(path)) return -1;
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        if (writers.contains(path)) ::close(writers[path]);
        writers[path] = fds[1];
        readers[fds[0]] = path;
        return fds[0];
    }
    bool isKeyboard(int fd) override { return keyboards.contains(readers.at(fd)); }
    std::optional<std::set<int>> heldKeys(int fd) override { return keysHeldNow[readers.at(fd)]; }

    std::set<QString> keyboards, others;
    std::map<QString, std::set<int>> keysHeldNow;
    std::map<QString, int> writers;
    std::map<int, QString> readers;
};

struct Recorded {
    std::uint16_t type, code;
    std::int32_t value;
};

class EvdevTest : public ::testing::Test {
protected:
    QString node(const QString& name) { return QDir(folder.path()).filePath(name); }
    // A keyboard appears in the folder (as udev would add it).
    QString plug(const QString& name, bool keyboard = true) {
        const QString path = node(name);
        (keyboard ? devices.keyboards : devices.others).insert(path);
        test::writeAll(path, {});
        return path;
    }
    // The keyboard goes: its node vanishes and its stream ends.
    void unplug(const QString& path) {
        QFile::remove(path);
        ::close(devices.writers.at(path));
        devices.writers.erase(path);
    }
    // Writes the events, each key event followed by its report as the kernel sends them.
    void play(const QString& path, std::initializer_list<Recorded> events) {
        std::vector<input_event> records;
        for (const Recorded& e : events) {
            records.push_back(input_event{{}, e.type, e.code, e.value});
            if (e.type == EV_KEY) records.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
        }
        const auto bytes = ssize_t(records.size() * sizeof(input_event));
        ASSERT_EQ(::write(devices.writers.at(path), records.data(), size_t(bytes)), bytes);
    }
    void press(const QString& path, int code) { play(path, {{EV_KEY, std::uint16_t(code), 1}}); }
    void release(const QString& path, int code) { play(path, {{EV_KEY, std::uint16_t(code), 0}}); }

    KeyEventSource::Listener listener() {
        return {.onEvent = [this](const KeyEvent& e) { events << describe(e); },
                .onLost = [this] { events << QStringLiteral("lost"); }};
    }
    static QString describe(const KeyEvent& e) {
        switch (e.type) {
        case KeyEvent::Type::flagsChanged:
            return QStringLiteral("flags %1").arg(e.flags, 0, 16);
        case KeyEvent::Type::keyDown:
            return QStringLiteral("down %1").arg(*e.code);
        case KeyEvent::Type::keyUp:
            return QStringLiteral("up %1").arg(*e.code);
        }
        return {};
    }
    bool waitForEvents(const QStringList& expected) {
        return waitUntil([&] { return events == expected; }, 10'000);
    }

    QTemporaryDir folder;
    RecordedDevices devices;
    QStringList events;
};

TEST_F(EvdevTest, PressRepeatAndReleaseOnTheLayoutsKeys) {
    const QString keyboard = plug(QStringLiteral("event3"));
    plug(QStringLiteral("event4"), false); // a mouse: never read
    EvdevKeySource source(folder.path(), devices, {});
    ASSERT_TRUE(source.start(listener()));
    EXPECT_EQ(source.keyboardCount(), 1);

    const auto a = KeyCodes::letters().at(QChar(u'a'));
    const auto ctrlFlags = QString::number(F::control | F::rightControl, 16);
    play(keyboard, {{EV_KEY, KEY_RIGHTCTRL, 1},
                    {EV_KEY, KEY_A, 1},
                    {EV_KEY, KEY_A, 2},
                    {EV_KEY, KEY_A, 2},
                    {EV_MSC, MSC_SCAN, 0x1e},
                    {EV_KEY, KEY_A, 0},
                    {EV_KEY, KEY_RIGHTCTRL, 0}});
    ASSERT_TRUE(waitForEvents({QStringLiteral("flags ") + ctrlFlags, QStringLiteral("down %1").arg(a),
                               QStringLiteral("down %1").arg(a), QStringLiteral("down %1").arg(a),
                               QStringLiteral("up %1").arg(a), QStringLiteral("flags 0")}))
        << qPrintable(events.join(u'|'));
    EXPECT_EQ(source.heldKeys()->codes.size(), 0u);

    // An event split across two reads is put together again.
    events.clear();
    const input_event down{{}, EV_KEY, KEY_SPACE, 1};
    const auto* bytes = reinterpret_cast<const char*>(&down);
    ASSERT_EQ(::write(devices.writers.at(keyboard), bytes, 5), 5);
    QCoreApplication::processEvents();
    ASSERT_EQ(::write(devices.writers.at(keyboard), bytes + 5, sizeof down - 5), ssize_t(sizeof down - 5));
    ASSERT_TRUE(waitForEvents({QStringLiteral("down %1").arg(KeyCode::space)}));
    EXPECT_TRUE(source.heldKeys()->codes.contains(KeyCode::space));
}

TEST_F(EvdevTest, DroppedEventsReleaseWhatIsNoLongerHeld) {
    const QString keyboard = plug(QStringLiteral("event0"));
    EvdevKeySource source(folder.path(), devices, {});
    ASSERT_TRUE(source.start(listener()));
    press(keyboard, KEY_F5);
    press(keyboard, KEY_LEFTSHIFT);
    ASSERT_TRUE(waitForEvents({QStringLiteral("down 96"), QStringLiteral("flags %1").arg(F::shift, 0, 16)}));
    // The kernel's buffer overflowed while F5 came up and B went down: the release is caught up from
    // the device's state, the lost press starts nothing, and the events until the report are skipped.
    devices.keysHeldNow[keyboard] = {KEY_LEFTSHIFT, KEY_B};
    events.clear();
    play(keyboard, {{EV_SYN, SYN_DROPPED, 0}, {EV_KEY, KEY_C, 1}, {EV_SYN, SYN_REPORT, 0}});
    ASSERT_TRUE(waitForEvents({QStringLiteral("up 96")})) << qPrintable(events.join(u'|'));
    EXPECT_EQ(source.heldKeys()->flags, F::shift);
    EXPECT_TRUE(source.heldKeys()->codes.empty());
}

TEST_F(EvdevTest, AListenerMayStopTheSourceWhileDroppedEventsAreCaughtUp) {
    const QString keyboard = plug(QStringLiteral("event0"));
    EvdevKeySource source(folder.path(), devices, {});
    // Stops at the first release, as hotkeys that re-arm do: the catch-up still has a release to go.
    ASSERT_TRUE(source.start({.onEvent =
                                  [&](const KeyEvent& e) {
                                      events << describe(e);
                                      if (e.type == KeyEvent::Type::keyUp) source.stop();
                                  },
                              .onLost = {}}));
    press(keyboard, KEY_F5);
    press(keyboard, KEY_F6);
    press(keyboard, KEY_F7);
    ASSERT_TRUE(
        waitForEvents({QStringLiteral("down 96"), QStringLiteral("down 97"), QStringLiteral("down 98")}));
    devices.keysHeldNow[keyboard] = {};
    events.clear();
    play(keyboard, {{EV_SYN, SYN_DROPPED, 0}, {EV_SYN, SYN_REPORT, 0}});
    ASSERT_TRUE(waitUntil([&] { return source.keyboardCount() == 0; }, 10'000));
    EXPECT_EQ(events.size(), 1) << qPrintable(events.join(u'|'));

    // Started again, it reads the keyboard afresh.
    events.clear();
    ASSERT_TRUE(source.start(listener()));
    press(keyboard, KEY_F5);
    ASSERT_TRUE(waitForEvents({QStringLiteral("down 96")})) << qPrintable(events.join(u'|'));
}

// A virtual keyboard that counts how many are made and gone.
class CountedDevice final : public UinputDevice {
public:
    explicit CountedDevice(int& gone) : gone_(gone) {}
    ~CountedDevice() override { ++gone_; }
    bool write(std::uint16_t, std::uint16_t, std::int32_t) override { return true; }

private:
    int& gone_;
};

// After a switch to another user's session, the greeter or a console, the keyboards are that user's:
// the backend stops reading them (a key held is released) and drops its virtual keyboard until its
// own session is in front again.
TEST_F(EvdevTest, KeysAreReadAndTypedOnlyWhileTheLoginSessionIsInFront) {
    FakeLogind logind;
    const QString keyboard = plug(QStringLiteral("event3"));
    int made = 0, gone = 0;
    WaylandDesktopOptions options;
    options.inputFolder = folder.path();
    options.inputAccess = &devices;
    options.tokenPath = folder.filePath(QStringLiteral("token"));
    options.systemBus = QDBusConnection::sessionBus();
    options.loginSessionPath = FakeLogind::sessionPath;
    options.uinputOpener = [&](QString*) {
        ++made;
        return std::make_unique<CountedDevice>(gone);
    };
    WaylandDesktop desktop(options);
    ASSERT_TRUE(desktop.keySource().start(listener()));
    ASSERT_EQ(desktop.keySourceKind(), QStringLiteral("evdev"));
    EXPECT_TRUE(desktop.keys().isAvailable());
    press(keyboard, KEY_F5);
    ASSERT_TRUE(waitForEvents({QStringLiteral("down 96")})) << qPrintable(events.join(u'|'));

    logind.setActive(false);
    ASSERT_TRUE(waitForEvents({QStringLiteral("down 96"), QStringLiteral("up 96")}))
        << qPrintable(events.join(u'|'));
    pollfd reader{devices.writers.at(keyboard), POLLOUT, 0};
    ASSERT_EQ(::poll(&reader, 1, 0), 1);
    EXPECT_TRUE(reader.revents & POLLERR) << "the keyboard is still open";
    EXPECT_EQ(gone, made) << "the virtual keyboard is still there";
    EXPECT_FALSE(desktop.keys().isAvailable());

    logind.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return desktop.keys().isAvailable(); }, 10'000));
    ASSERT_TRUE(waitUntil(
        [&] {
            pollfd p{devices.writers.at(keyboard), POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1 && !(p.revents & POLLERR);
        },
        10'000));
    events.clear();
    press(keyboard, KEY_F6);
    ASSERT_TRUE(waitForEvents({QStringLiteral("down 97")})) << qPrintable(events.join(u'|'));
    desktop.keySource().stop();
}

class EvdevHotkeysTest : public EvdevTest {
protected:
    void install(HotkeyManager& manager, KeySpec pushToTalk) {
        manager.onStart = [this] { log += "start "; };
        manager.onFinish = [this] { log += "finish "; };
        manager.onCancel = [this] { log += "cancel "; };
        manager.setPushToTalk(pushToTalk);
        manager.install();
        ASSERT_EQ(manager.status(), HotkeyManager::Status::active);
    }
    bool waitForLog(const std::string& expected) {
        return waitUntil([&] { return log == expected; }, 10'000);
    }
    test::ManualClock clock;
    test::FakePermissionProbe probe;
    std::string log;
};

TEST_F(EvdevHotkeysTest, AKeyboardUnpluggedMidTakeEndsItAndANewOneIsRead) {
    const QString laptop = plug(QStringLiteral("event0"));
    const QString external = plug(QStringLiteral("event7"));
    EvdevKeySource source(folder.path(), devices, {});
    HotkeyManager manager(source, probe, clock);
    install(manager, HotkeyDefaults::pushToTalk);
    EXPECT_EQ(source.keyboardCount(), 2);

    press(external, KEY_RIGHTCTRL);
    ASSERT_TRUE(waitForLog("start "));
    unplug(external);
    ASSERT_TRUE(waitForLog("start finish "));
    EXPECT_EQ(source.keyboardCount(), 1);
    EXPECT_EQ(source.heldKeys()->flags, 0u);

    // Plugged in again (a new node, as the kernel numbers it): followed without a restart.
    const QString again = plug(QStringLiteral("event8"));
    ASSERT_TRUE(waitUntil([&] { return source.keyboardCount() == 2; }, 10'000));
    press(again, KEY_RIGHTCTRL);
    ASSERT_TRUE(waitForLog("start finish start "));
    release(again, KEY_RIGHTCTRL);
    ASSERT_TRUE(waitForLog("start finish start finish "));
    // The other keyboard was read throughout.
    press(laptop, KEY_RIGHTCTRL);
    ASSERT_TRUE(waitForLog("start finish start finish start "));
}

TEST_F(EvdevHotkeysTest, AKeyboardGoneAndBackUnderItsOldNodeNameIsReadAgain) {
    const QString keyboard = plug(QStringLiteral("event0"));
    EvdevKeySource source(folder.path(), devices, {});
    HotkeyManager manager(source, probe, clock);
    install(manager, HotkeyDefaults::pushToTalk);

    // Re-enumerated while we did not run (a resume from suspend): the kernel gave the new device the
    // old one's number, so the folder changed and the node is there again when we look.
    unplug(keyboard);
    plug(QStringLiteral("event0"));
    ASSERT_TRUE(waitUntil([&] { return devices.writers.contains(keyboard); }, 10'000))
        << "the keyboard was not opened again";
    press(keyboard, KEY_RIGHTCTRL);
    ASSERT_TRUE(waitForLog("start "));
    EXPECT_EQ(source.keyboardCount(), 1);
}

TEST_F(EvdevHotkeysTest, TheFnKeyIsAPushToTalkWhereTheKernelReportsIt) {
    const QString keyboard = plug(QStringLiteral("event2"));
    EvdevKeySource source(folder.path(), devices, {});
    HotkeyManager manager(source, probe, clock);
    install(manager, *KeySpec::parse(QStringLiteral("fn")));
    press(keyboard, KEY_FN);
    ASSERT_TRUE(waitForLog("start "));
    EXPECT_EQ(source.heldKeys()->flags, F::function);
    release(keyboard, KEY_FN);
    ASSERT_TRUE(waitForLog("start finish "));
}

TEST(EvdevAccessTest, UnreadableKeyboardsRefuseToStart) {
    QTemporaryDir folder;
    RecordedDevices devices; // opens nothing
    test::writeAll(QDir(folder.path()).filePath(QStringLiteral("event0")), {});
    ASSERT_EQ(::chmod(QDir(folder.path()).filePath(QStringLiteral("event0")).toLocal8Bit().constData(), 0),
              0);
    EvdevKeySource source(folder.path(), devices, {});
    // Root reads any file: the node's mode alone decides nothing then.
    EXPECT_EQ(EvdevKeySource::canRead(folder.path()), ::geteuid() == 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(source.start({}));
    }
    // An empty folder (a machine without keyboards yet) starts and waits for one.
    QTemporaryDir empty;
    EvdevKeySource waiting(empty.path(), devices, {});
    EXPECT_TRUE(waiting.start({}));
    EXPECT_EQ(waiting.keyboardCount(), 0);
}

} // namespace
