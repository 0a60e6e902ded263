/*
 * Checks how a key press turns into the name the settings store, and how a recorder listens for
 * one such press. The mapping test calls the static map directly, while the fixture tests drive a
 * KeyRecorder through a fake monitor that passes events to whichever handler the recorder
 * installed. The recorder owns the fake, so the fixture keeps only a raw pointer for delivering
 * events and gathers the captured names in a list. Events delivered before begin, or after a
 * capture, find no handler and pass through unswallowed.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/KeyRecorder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
namespace F = ModifierFlag;

namespace {

// The counters are references to the caller's integers, so they can still be read once the
// recorder has destroyed its monitor. Those integers must therefore outlive the fake.
class FakeLocalKeyMonitor final : public LocalKeyMonitor {
public:
    FakeLocalKeyMonitor(int& installs, int& removes) : installs_(installs), removes_(removes) {}
    void install(std::function<bool(const LocalKeyEvent&)> handler) override {
        ++installs_;
        handler_ = std::move(handler);
    }
    void remove() override {
        ++removes_;
        handler_ = nullptr;
    }

    // Whether the event was swallowed.
    bool deliver(const LocalKeyEvent& event) {
        // The handler is called through a copy because a capture makes the recorder stop, and that
        // clears handler_ while the handler is still running. Calling the member directly would
        // destroy the function object in the middle of its own call.
        auto handler = handler_;
        // An empty std::function converts to false, so an uninstalled monitor reports the event as
        // not swallowed instead of throwing std::bad_function_call.
        return handler && handler(event);
    }
    bool installed() const { return static_cast<bool>(handler_); }

private:
    int& installs_;
    int& removes_;
    std::function<bool(const LocalKeyEvent&)> handler_;
};

// Missing characters and empty characters are different inputs: with no code, std::nullopt maps to
// "key" while an empty string maps to an empty name.
LocalKeyEvent down(std::optional<std::uint16_t> code, ModifierFlags flags = 0,
                   std::optional<QString> characters = std::nullopt) {
    return {LocalKeyEvent::Type::keyDown, code, flags, characters};
}
LocalKeyEvent up(std::optional<std::uint16_t> code) {
    return {LocalKeyEvent::Type::keyUp, code, 0, std::nullopt};
}

// A parsed value of std::nullopt marks a name that can be shown but not read back as a key, such
// as a modifier glyph or "Ü".
struct MapCase {
    LocalKeyEvent event;
    const char16_t* name;
    std::optional<KeySpec> parsed; // what the name parses to
};

TEST(KeyRecorderMapTest, NamesKeyPressesAsTheSettingsStoreThem) {
    // The rows fix an order of choice. A code with a name of its own wins even under a modifier,
    // so 111 with shift is "F12". Otherwise exactly one modifier gives its glyph, so 40 with
    // command is "❖" and not "K". With no modifier, or with two, the typed character is used in
    // upper case.
    const MapCase cases[] = {
        {down(36), u"return", KeySpec::character(36)},
        {down(48), u"tab", KeySpec::character(48)},
        {down(49, 0, u" "_s), u"space", KeySpec::character(49)},
        {down(51), u"delete", KeySpec::character(51)},
        {down(53), u"esc", KeySpec::character(53)},
        {down(57), u"caps", KeySpec::modifier(F::capsLock)},
        {down(63), u"fn", KeySpec::modifier(F::function)},
        {down(123), u"←", KeySpec::character(123)},
        {down(124), u"→", KeySpec::character(124)},
        {down(125), u"↓", KeySpec::character(125)},
        {down(126), u"↑", KeySpec::character(126)},
        {down(122), u"F1", KeySpec::character(122)},
        {down(96), u"F5", KeySpec::character(96)},
        {down(111, F::shift), u"F12", KeySpec::character(111)}, // by code before the modifier
        {down(40, F::command, u"k"_s), u"❖", std::nullopt},
        {down(40, F::control, u"k"_s), u"⌃", std::nullopt},
        {down(0, F::shift, u"A"_s), u"⇧", std::nullopt},
        {down(0, F::option, u"å"_s), u"⌥", std::nullopt},
        {down(0, 0, u"a"_s), u"A", KeySpec::character(0)},
        {down(29, 0, u"0"_s), u"0", KeySpec::character(29)},
        {down(0, F::control | F::shift, u"a"_s), u"A", KeySpec::character(0)}, // two modifiers: the key
        {down(std::nullopt, 0, u"ü"_s), u"Ü", std::nullopt},
        {down(std::nullopt, 0, u"-"_s), u"-", std::nullopt},
        {down(std::nullopt, 0, u"😀"_s), u"😀", std::nullopt},
        {down(std::nullopt, 0, u"ab"_s), u"ab", std::nullopt},
        {down(std::nullopt, 0, u"\t"_s), u"\t", std::nullopt},
        {down(std::nullopt, 0, u""_s), u"", std::nullopt},
        {down(std::nullopt, 0, std::nullopt), u"key", std::nullopt},
    };
    for (const MapCase& c : cases) {
        const QString name = KeyRecorder::map(c.event);
        EXPECT_EQ(name, QString::fromUtf16(c.name));
        // Parses the name map really returned, not the expected text, so the check covers the
        // round trip a stored setting would make.
        EXPECT_EQ(KeySpec::parse(name), c.parsed) << name.toStdString();
    }
}

class KeyRecorderTest : public ::testing::Test {
protected:
    KeyRecorderTest() {
        auto owned = std::make_unique<FakeLocalKeyMonitor>(installs, removes);
        // The pointer has to be taken before the move, which leaves owned empty.
        monitor = owned.get();
        recorder = std::make_unique<KeyRecorder>(std::move(owned));
    }
    void begin() {
        recorder->begin([this](const QString& name) { captured.push_back(name); });
    }

    // The counters are declared ahead of the recorder because members are destroyed in reverse
    // order: the recorder and its fake go first, while the integers they may still increment are
    // alive.
    int installs = 0;
    int removes = 0;
    // Not owned, and dangling once the recorder is reset, so no test may deliver events after
    // that.
    FakeLocalKeyMonitor* monitor;
    std::unique_ptr<KeyRecorder> recorder;
    QStringList captured;
};

TEST_F(KeyRecorderTest, CapturesOneKeyAndSwallowsIt) {
    int listeningChanges = 0;
    QObject::connect(recorder.get(), &KeyRecorder::listeningChanged, [&] { ++listeningChanges; });
    EXPECT_FALSE(monitor->deliver(down(96))); // not listening: the event goes on
    begin();
    EXPECT_TRUE(recorder->listening());
    EXPECT_TRUE(monitor->deliver(down(96)));
    EXPECT_EQ(captured, QStringList{u"F5"_s});
    EXPECT_FALSE(recorder->listening());
    EXPECT_FALSE(monitor->installed());
    EXPECT_FALSE(monitor->deliver(down(97)));
    EXPECT_EQ(captured.size(), 1);
    // One change comes from begin and one from the capture. The events delivered before and after
    // listening add none.
    EXPECT_EQ(listeningChanges, 2);
}

TEST_F(KeyRecorderTest, ASecondBeginKeepsTheFirstCallback) {
    begin();
    // This callback fails the test if it ever runs. Since the recorder is already listening, the
    // call must neither replace the first callback nor install the handler again.
    recorder->begin([](const QString&) { ADD_FAILURE() << "second callback called"; });
    EXPECT_EQ(installs, 1);
    monitor->deliver(down(0, 0, u"a"_s));
    EXPECT_EQ(captured, QStringList{u"A"_s});
}

// Escape cancels takes: recorded as push-to-talk it would cancel its own take, as lock key it could
// never lock. Pressing it ends the recording without changing the key.
TEST_F(KeyRecorderTest, EscapeIsRefusedAndEndsListening) {
    QStringList refused;
    QObject::connect(recorder.get(), &KeyRecorder::refused,
                     [&](const QString& name) { refused.append(name); });
    begin();
    // Escape is swallowed like a captured key, but its name arrives through the refused signal and
    // the callback stays silent.
    EXPECT_TRUE(monitor->deliver(down(53)));
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_FALSE(recorder->listening());
    EXPECT_EQ(refused, QStringList{u"esc"_s});
}

// A modifier is captured when tapped alone; with another key, the other key (with the modifier's
// glyph rule) is named instead.
TEST_F(KeyRecorderTest, ModifierKeysAreCapturedWhenTappedAlone) {
    const std::pair<std::uint16_t, const char16_t*> taps[] = {
        {62, u"right ctrl"}, {59, u"ctrl"},      {56, u"shift"}, {60, u"right shift"},
        {58, u"alt"},        {61, u"right alt"}, {55, u"super"}, {54, u"right super"},
    };
    for (const auto& [code, name] : taps) {
        captured.clear();
        begin();
        // The press is swallowed but only held pending, since another key may still follow; the
        // name is delivered on release. F::control is passed for every row, even shift and alt,
        // which shows that the name comes from the key code and not from the flags.
        EXPECT_TRUE(monitor->deliver(down(code, F::control)));
        EXPECT_TRUE(captured.isEmpty());
        EXPECT_TRUE(monitor->deliver(up(code)));
        EXPECT_EQ(captured, QStringList{QString::fromUtf16(name)});
        EXPECT_TRUE(KeySpec::parse(captured.front()).has_value());
    }

    captured.clear();
    begin();
    // The pending control press is dropped when 40 follows. That press carries the single flag
    // F::control, so the glyph rule names it "⌃" and not "ctrl", and the capture happens at once
    // without waiting for a release.
    monitor->deliver(down(59, F::control));
    monitor->deliver(down(40, F::control, u"k"_s));
    EXPECT_EQ(captured, QStringList{u"⌃"_s});
    EXPECT_FALSE(monitor->deliver(up(59))); // no longer listening: the release goes on
}

TEST_F(KeyRecorderTest, ReleasingTheRecorderRemovesItsMonitor) {
    begin();
    recorder.reset();
    // Destroying a recorder that is still listening must take its handler out, and do so once.
    EXPECT_EQ(removes, 1);
}

// The process-wide flag the hotkeys read: set from any recorder's begin until the last one stops,
// captures, refuses Escape or goes away.
TEST_F(KeyRecorderTest, AnyListeningHoldsWhileSomeRecorderListens) {
    int otherInstalls = 0, otherRemoves = 0;
    KeyRecorder other(std::make_unique<FakeLocalKeyMonitor>(otherInstalls, otherRemoves));
    EXPECT_FALSE(KeyRecorder::anyListening());
    begin();
    other.begin([](const QString&) {});
    other.begin([](const QString&) {}); // a second begin counts once
    EXPECT_TRUE(KeyRecorder::anyListening());
    monitor->deliver(down(96)); // captured: this one stops
    EXPECT_TRUE(KeyRecorder::anyListening());
    other.stop();
    // Had the repeated begin been counted, this single stop would still leave one listener and the
    // flag would stay set.
    EXPECT_FALSE(KeyRecorder::anyListening());

    begin();
    monitor->deliver(down(53)); // Escape is refused, and listening ends
    EXPECT_FALSE(KeyRecorder::anyListening());
    begin();
    // Going away while listening has to give up this recorder's share of the flag. Otherwise the
    // flag would stay set for the rest of the process, later tests included.
    recorder.reset();
    EXPECT_FALSE(KeyRecorder::anyListening());
}

} // namespace
