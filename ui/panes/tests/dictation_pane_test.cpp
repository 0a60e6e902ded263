// The Dictation pane: keys captured by its recorders as the settings name them, the microphone menu
// from the sound server's list as it changes, each switch written, saved and announced once, and the
// pane's look at both pixel ratios in its states.
#include "ChoiceChip.h"
#include "DictationPane.h"
#include "ListeningKbdChip.h"
#include "PaneTestSupport.h"
#include "quorvel/core/audio/AudioInputWatch.h"
#include "quorvel/core/desktop/KeyRecorder.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SelChip.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

class FakeInputWatch final : public AudioInputWatch {
public:
    const std::vector<AudioInputDevice>& devices() const override { return devices_; }
    void refresh() override { ++refreshes; }
    void set(std::vector<AudioInputDevice> devices) {
        devices_ = std::move(devices);
        emit devicesChanged();
    }
    int refreshes = 0;

private:
    std::vector<AudioInputDevice> devices_;
};

struct DictationPaneTest : testing::Test {
    test::StateRig rig;
    test::ActionLog actions;
    FakeInputWatch microphones;
    DictationPane* pane = nullptr;
    std::unique_ptr<test::PaneStage> stage;

    void SetUp() override {
        actions.install(*rig.state);
        open();
    }
    void open() {
        stage.reset();
        pane = new DictationPane(PaneServices{.state = *rig.state, .microphones = &microphones});
        stage = std::make_unique<test::PaneStage>(pane);
        stage->stage().showActive();
    }
    // As the keyboard sends it: to the window, which hands it to the focus widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(pane->window()->windowHandle(), key, modifiers);
    }
    SelChip* change(const QString& which) { return test::named<SelChip>(*pane, which); }
    KbdChip* keyChip(int i) { return pane->findChildren<KbdChip*>().at(i); }
    QStringList menuEntries() {
        QStringList out;
        for (QAction* a : pane->microphoneChip()->menu()->actions())
            out << a->text() + (a->isChecked() ? u" ✓"_s : QString());
        return out;
    }
};

TEST_F(DictationPaneTest, AKeyIsStoredAndShownExactlyAsCapturedAndAnnouncedOnce) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString stored;
    };
    const Case cases[] = {
        {"a function key", Qt::Key_F5, {}, u"F5"_s},
        {"a letter, upper-cased", Qt::Key_K, {}, u"K"_s},
        {"a digit", Qt::Key_7, {}, u"7"_s},
        {"space by its name", Qt::Key_Space, {}, u"space"_s},
        {"return by its name", Qt::Key_Return, {}, u"return"_s},
        {"an arrow by its glyph", Qt::Key_Left, {}, u"←"_s},
        {"a letter with Shift held: the modifier", Qt::Key_A, Qt::ShiftModifier, u"⇧"_s},
        {"a letter with Ctrl held: the modifier", Qt::Key_J, Qt::ControlModifier, u"⌃"_s},
        {"F2 keeps its name with Alt held", Qt::Key_F2, Qt::AltModifier, u"F2"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::click(change(u"Change push-to-talk key"_s));
        ASSERT_TRUE(pane->pushToTalkRecorder().listening());
        press(c.key, c.modifiers);
        EXPECT_FALSE(pane->pushToTalkRecorder().listening());
        EXPECT_EQ(rig.state->pushToTalkKey(), c.stored);
        EXPECT_EQ(keyChip(0)->text(), c.stored);
        EXPECT_EQ(QString::fromStdString(test::settingsOnDisk(rig).value("qv.pushToTalkKey", "")), c.stored);
        EXPECT_EQ(actions.take(), QStringList{u"setPushToTalkKey(%1)"_s.arg(c.stored)});
    }

    // A modifier tapped alone is a key of its own; the lock key's recorder is the same.
    test::click(change(u"Change lock key"_s));
    QTest::keyPress(pane->window()->windowHandle(), Qt::Key_Alt);
    EXPECT_TRUE(pane->lockRecorder().listening()) << "held: another key may follow";
    QTest::keyRelease(pane->window()->windowHandle(), Qt::Key_Alt);
    EXPECT_EQ(rig.state->lockKey(), u"alt"_s);
    EXPECT_EQ(keyChip(1)->text(), u"alt"_s);
    EXPECT_EQ(actions.take(), QStringList{u"setLockKey(alt)"_s});
}

TEST_F(DictationPaneTest, EscapeIsNotTakenAndASecondChangeKeepsListeningForOneKey) {
    const QString before = rig.state->pushToTalkKey();
    test::click(change(u"Change push-to-talk key"_s));
    press(Qt::Key_Escape);
    EXPECT_FALSE(pane->pushToTalkRecorder().listening());
    EXPECT_EQ(rig.state->pushToTalkKey(), before);
    EXPECT_EQ(rig.state->toast(), u"Escape cancels dictation: choose another key"_s);
    EXPECT_TRUE(actions.take().isEmpty());

    test::click(change(u"Change push-to-talk key"_s));
    test::click(change(u"Change push-to-talk key"_s));
    press(Qt::Key_F9);
    press(Qt::Key_F10);
    EXPECT_EQ(rig.state->pushToTalkKey(), u"F9"_s);
    EXPECT_EQ(actions.take(), QStringList{u"setPushToTalkKey(F9)"_s});

    // With the lock switch off, the lock key can still be changed.
    test::click(test::named<QVToggle>(*pane, u"Lock while dictating"_s));
    EXPECT_FALSE(rig.state->lockKeyEnabled());
    test::click(change(u"Change lock key"_s));
    press(Qt::Key_Tab);
    EXPECT_EQ(rig.state->lockKey(), u"tab"_s);
    EXPECT_EQ(actions.take(), (QStringList{u"setLockEnabled(false)"_s, u"setLockKey(tab)"_s}));
}

TEST_F(DictationPaneTest, LeavingWhileListeningStoresNothingAndTheNextPaneListensToNothing) {
    test::click(change(u"Change push-to-talk key"_s));
    test::click(change(u"Change lock key"_s));
    EXPECT_TRUE(KeyRecorder::anyListening());
    open(); // the page column builds a new view when the pane is selected again
    EXPECT_FALSE(KeyRecorder::anyListening());
    press(Qt::Key_F6);
    EXPECT_EQ(rig.state->pushToTalkKey(), HotkeyDefaults::pushToTalkName);
    EXPECT_EQ(rig.state->lockKey(), HotkeyDefaults::lockKeyName);
    EXPECT_TRUE(actions.take().isEmpty());
    EXPECT_FALSE(pane->pushToTalkRecorder().listening());
    EXPECT_TRUE(keyChip(0)->isVisible());
}

TEST_F(DictationPaneTest, EachSwitchWritesItsSettingSavesAndCallsItsActionOnce) {
    const test::SwitchCase cases[] = {
        {"Lock while dictating", "qv.lockKeyEnabled", "setLockEnabled", &AppState::lockKeyEnabled},
        {"Show the pill while dictating", "qv.pillVisible", "setPillVisibility", &AppState::pillVisible},
        {"Sounds", "qv.soundsEnabled", "setSounds", &AppState::soundsEnabled},
        {"Lower music while talking", "qv.lowerMusic", "setLowerMusic", &AppState::lowerMusic},
    };
    for (const test::SwitchCase& c : cases)
        test::checkSwitch(c, rig, actions, *pane);
    // A change made elsewhere (the tray menu) shows at once.
    rig.state->setSoundsEnabled(false);
    EXPECT_FALSE(test::named<QVToggle>(*pane, u"Sounds"_s)->isOn());
}

TEST_F(DictationPaneTest, TheMicrophoneMenuListsTheInputsAsTheyAreAndChoosingOneSavesIt) {
    EXPECT_GE(microphones.refreshes, 1) << "asked afresh when the pane opens";
    struct Case {
        const char* name;
        std::vector<AudioInputDevice> devices;
        QString stored;
        QStringList entries; // as the menu shows them, ✓ on the checked one
    };
    const Case cases[] = {
        {"no inputs", {}, u"Built-in Audio Analog Stereo"_s, {u"System default"_s}},
        {"the stored one among them",
         {{u"a"_s, u"USB Headset Mono"_s}, {u"b"_s, u"Built-in Audio Analog Stereo"_s}},
         u"Built-in Audio Analog Stereo"_s,
         {u"USB Headset Mono"_s, u"Built-in Audio Analog Stereo ✓"_s}},
        {"the stored one unplugged",
         {{u"a"_s, u"USB Headset Mono"_s}},
         u"Desk Mic"_s,
         {u"USB Headset Mono"_s}},
        {"names are shown as they are",
         {{u"m"_s, u"Mic & <b>Line</b>"_s}},
         u"Mic & <b>Line</b>"_s,
         {u"Mic && <b>Line</b> ✓"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state->setMicrophone(c.stored);
        microphones.set(c.devices);
        EXPECT_EQ(pane->microphoneChip()->value(), c.stored);
        EXPECT_EQ(menuEntries(), c.entries);
    }

    // Choosing an entry, the current one included, stores it and calls the action once each time.
    microphones.set({{u"a"_s, u"USB Headset Mono"_s}, {u"b"_s, u"Desk Mic"_s}});
    for (const QString& choice : {u"USB Headset Mono"_s, u"USB Headset Mono"_s}) {
        pane->microphoneChip()->menu()->actions().at(0)->trigger();
        EXPECT_EQ(rig.state->microphone(), choice);
        EXPECT_EQ(QString::fromStdString(test::settingsOnDisk(rig).value("qv.microphone", "")), choice);
        EXPECT_EQ(actions.take(), QStringList{u"setMicrophone(%1)"_s.arg(choice)});
    }
    pane->microphoneChip()->menu()->actions().at(0)->trigger();
    microphones.set({});
    pane->microphoneChip()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(rig.state->microphone(), u"System default"_s);
    EXPECT_EQ(actions.take(),
              (QStringList{u"setMicrophone(USB Headset Mono)"_s, u"setMicrophone(System default)"_s}));
}

TEST_F(DictationPaneTest, TheListeningChipBreathesWhileShownAndKeepsItsSize) {
    test::click(change(u"Change push-to-talk key"_s));
    auto* listening = pane->findChildren<ListeningKbdChip*>().at(0);
    ASSERT_TRUE(listening->isVisible());
    EXPECT_FALSE(keyChip(0)->isVisible());
    struct Step {
        double after;
        double scale;
    };
    // Half a second out, half a second back, eased at both ends.
    for (const Step& s : {Step{0.25, 1.06}, Step{0.25, 1.12}, Step{0.25, 1.06}, Step{0.25, 1.0}}) {
        AnimationClock::shared().advance(s.after);
        EXPECT_NEAR(listening->scale(), s.scale, 0.005);
    }
    EXPECT_LT(ListeningKbdChip::scaleAt(0.1), 1.06 - 0.02) << "eases in";
    const QSize size = listening->size();
    EXPECT_EQ(size, listening->sizeHint()) << "the breathing takes no layout space";
    press(Qt::Key_F4);
    EXPECT_FALSE(listening->isVisible());
    EXPECT_EQ(listening->scale(), 1);
}

// The pane at the page column's width, at ratios 1 and 2: the rows and chips where the metrics put them.
TEST_F(DictationPaneTest, LooksAsDrawnAtBothRatiosInEachState) {
    microphones.set({{u"a"_s, u"USB Headset Mono"_s}});
    rig.state->setMicrophone(u"USB Headset Mono"_s);
    stage->relayout();
    const QImage resting = stage->shot(u"dictation"_s, 2);
    const QPoint origin = stage->origin();

    // The key cap: its text padded 9 and 5, yellow with an ink border.
    KbdChip* ptt = keyChip(0);
    const QRect pttFrame = stage->placeOf(ptt);
    EXPECT_TRUE(
        test::near(test::pixel(resting, pttFrame.center().x(), pttFrame.top() + 2.5), Theme::yellow, 20));
    EXPECT_TRUE(
        test::near(test::pixel(resting, pttFrame.left() + 0.5, pttFrame.center().y()), Theme::ink, 40));

    // The lock row ends in a 1.5 rule of `line`; the microphone row, the card's last, has none.
    QWidget* lockToggle = test::named(*pane, u"Lock while dictating"_s);
    const QRect lockRow = stage->placeOf(lockToggle->parentWidget()->parentWidget());
    EXPECT_TRUE(
        test::near(test::pixel(resting, lockRow.center().x(), lockRow.bottom() + 0.25), Theme::line, 6));
    QWidget* micRow = pane->microphoneChip()->parentWidget();
    const QRect micFrame = stage->placeOf(micRow);
    EXPECT_TRUE(
        test::near(test::pixel(resting, micFrame.center().x(), micFrame.bottom() + 0.25), Theme::card, 6));

    // The picker chip: the value and "▾", padded 8 and 13, on `card` with an ink border.
    const QRect chip = stage->placeOf(pane->microphoneChip());
    EXPECT_NEAR(pane->microphoneChip()->height(),
                QFontMetricsF(Fonts::font(FontFamily::interface, 12.5, FontWeight::bold, 0.2)).height() + 16,
                1);
    EXPECT_TRUE(test::near(test::pixel(resting, chip.center().x(), chip.top() + 3), Theme::card, 6));
    EXPECT_TRUE(test::near(test::pixel(resting, chip.center().x(), chip.top() + 0.5), Theme::ink, 40));

    // Every switch the kit's size, right-aligned in its row at the card's inner edge.
    for (QVToggle* toggle : pane->findChildren<QVToggle*>())
        EXPECT_EQ(toggle->size(), QSize(46, 26));
    const int innerRight = origin.x() + test::paneWidth - qRound(Theme::Metrics::cardPadH);
    const QRect sounds = stage->placeOf(test::named(*pane, u"Sounds"_s));
    EXPECT_NEAR(sounds.right() + 1, innerRight, 1);

    // Listening, both at once: the breathing chips replace the key caps.
    test::click(change(u"Change push-to-talk key"_s));
    test::click(change(u"Change lock key"_s));
    AnimationClock::shared().advance(0.5); // at its largest
    const QImage listening = stage->shot(u"dictation-listening"_s, 2);
    EXPECT_NE(listening, resting);
    // The wider chip moves the switch left by its extra width, no more: the gap stays s8.
    auto* lockListening = pane->findChildren<ListeningKbdChip*>().at(1);
    EXPECT_EQ(stage->placeOf(lockListening).left() - stage->placeOf(lockToggle).right() - 1, int(Theme::s8));
    // At its largest each chip still lies inside its group, which would cut off what lay outside.
    for (ListeningKbdChip* chip : pane->findChildren<ListeningKbdChip*>()) {
        const qreal grown = chip->width() * (ListeningKbdChip::pulseScale - 1) / 2;
        EXPECT_GE(chip->x() - grown, 0);
    }
    press(Qt::Key_F8);
    press(Qt::Key_F7);

    // A narrow column: the texts wrap, nothing overlaps the controls.
    microphones.set({});
    stage->relayout(420);
    stage->shot(u"dictation-narrow"_s, 2);
    for (QWidget* control : {static_cast<QWidget*>(pane->microphoneChip()), test::named(*pane, u"Sounds"_s)})
        EXPECT_LE(stage->placeOf(control).right(), origin.x() + 420);
}

} // namespace
} // namespace quorvel
