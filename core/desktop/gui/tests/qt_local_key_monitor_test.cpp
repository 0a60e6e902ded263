/*
 * Checks the translation of Qt key events and the monitor's work as a filter under a KeyRecorder.
 * The first test hands built events straight to translate(). The others send events to a window
 * with sendEvent(), which runs the application's event filters before it returns, so the outcome
 * can be checked at once without an event loop. The window's counter shows whether a key got past
 * the filter.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/QtLocalKeyMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
namespace F = ModifierFlag;

namespace {

class CountingWindow final : public QWindow {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

// The keysym goes in as the native virtual key, the value translate() reads; 0 makes it fall back
// to Qt's key. Scan code and native modifiers stay 0 as translate() does not use them.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, quint32 keysym, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, 0, keysym, 0, text);
}

struct TranslateCase {
    QKeyEvent event;
    std::optional<std::uint16_t> code;
    ModifierFlags flags;
    QString characters;
};

TEST(QtLocalKeyMonitorTest, TranslatesQtKeyEvents) {
    // The two Control rows share Qt's key and differ only in the keysym, which alone separates
    // code 62 from 59. Code 0 in the row for A is a real key code, unlike nullopt, which means
    // that no code is known; such a key still delivers its characters, as "ü" does.
    const TranslateCase cases[] = {
        // With the keysym the X11 and Wayland platforms report. A modifier key's event carries the
        // modifiers held before it; Qt adds the key's own.
        {press(Qt::Key_Control, Qt::NoModifier, 0xffe4), 62, F::control | F::rightControl, u""_s},
        {press(Qt::Key_Control, Qt::NoModifier, 0xffe3), 59, F::control, u""_s},
        {press(Qt::Key_F5, Qt::NoModifier, 0xffc2), 96, 0, u""_s},
        {press(Qt::Key_Z, Qt::NoModifier, 0x7a, u"z"_s), 6, 0, u"z"_s},
        {press(Qt::Key_K, Qt::ControlModifier, 0x6b, u"\x0b"_s), 40, F::control, u"k"_s},
        {press(Qt::Key_A, Qt::ShiftModifier, 0x41, u"A"_s), 0, F::shift, u"A"_s},
        {press(Qt::Key_Udiaeresis, Qt::NoModifier, 0xfc, u"ü"_s), std::nullopt, 0, u"ü"_s},
        {press(Qt::Key_Escape, Qt::NoModifier, 0xff1b, u"\x1b"_s), 53, 0, u"\x1b"_s},
        // Without (the offscreen platform): Qt's key.
        {press(Qt::Key_Escape, Qt::NoModifier, 0), 53, 0, u""_s},
        {press(Qt::Key_F12, Qt::NoModifier, 0), 111, 0, u""_s},
        {press(Qt::Key_Space, Qt::NoModifier, 0, u" "_s), 49, 0, u" "_s},
        {press(Qt::Key_Meta, Qt::NoModifier, 0), 55, F::command, u""_s},
        {press(Qt::Key_Home, Qt::NoModifier, 0), std::nullopt, 0, u""_s},
    };
    for (const TranslateCase& c : cases) {
        const LocalKeyEvent local = QtLocalKeyMonitor::translate(c.event);
        EXPECT_EQ(local.type, LocalKeyEvent::Type::keyDown);
        // Prints Qt's key on failure, to show which row went wrong.
        EXPECT_EQ(local.code, c.code) << c.event.key();
        EXPECT_EQ(local.flags, c.flags) << c.event.key();
        EXPECT_EQ(local.characters, c.characters) << c.event.key();
    }
}

// The recorder in a real window: the captured key is swallowed, the next one reaches the window.
TEST(QtLocalKeyMonitorTest, ARecorderCapturesAndSwallowsOneKeyOfTheApplicationsWindows) {
    CountingWindow window;
    KeyRecorder recorder(std::make_unique<QtLocalKeyMonitor>());
    QStringList captured;
    recorder.begin([&](const QString& name) { captured.append(name); });

    // With keysym 0 the key takes the fallback road: Key_F5 is 4 past Key_F1, giving "f5" and its
    // code, from which the recorder reports "F5".
    QKeyEvent f5 = press(Qt::Key_F5, Qt::NoModifier, 0);
    QGuiApplication::sendEvent(&window, &f5);
    EXPECT_EQ(captured, QStringList{u"F5"_s});
    EXPECT_EQ(window.keys, 0);
    QKeyEvent f6 = press(Qt::Key_F6, Qt::NoModifier, 0);
    QGuiApplication::sendEvent(&window, &f6);
    // One capture ends the recording, so F6 is counted by the window and the list of captured
    // names stays at one.
    EXPECT_EQ(window.keys, 1);
    EXPECT_EQ(captured.size(), 1);
}

TEST(QtLocalKeyMonitorTest, ShortcutsDoNotFireWhileRecording) {
    CountingWindow window;
    KeyRecorder recorder(std::make_unique<QtLocalKeyMonitor>());
    // Recording has to be under way: without a handler the filter passes the event on and does not
    // accept it.
    recorder.begin([](const QString&) {});
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    // Clears the accepted state first, so that the check at the end shows what the delivery did
    // and not how the event began.
    override.ignore();
    QGuiApplication::sendEvent(&window, &override);
    EXPECT_TRUE(override.isAccepted());
}

} // namespace
