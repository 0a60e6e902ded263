// The virtual keyboard's exact key sequences, through the uinput writer into a device that records
// what it would emit: the paste chords, typed text on US and German layouts, and characters no key
// of the layout has, which go through the clipboard and leave the user's content as it was.
#include "CoreTestSupport.h"
#include "Uinput.h"
#include "VirtualKeyboard.h"
#include "quorvel/core/base/UserCharacters.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::wayland;

namespace {

// What a uinput device would emit, one line a key event ("+29" down, "-29" up); each must be
// followed by its report.
class RecordingDevice final : public UinputDevice {
public:
    explicit RecordingDevice(QStringList& log) : log_(log) {}
    bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        if (type == EV_SYN) {
            if (!unreported_) log_ << QStringLiteral("stray report");
            unreported_ = false;
            return true;
        }
        if (unreported_) log_ << QStringLiteral("missing report");
        unreported_ = true;
        log_ << QStringLiteral("%1%2").arg(QChar(value ? u'+' : u'-')).arg(code);
        return type == EV_KEY;
    }

private:
    QStringList& log_;
    bool unreported_ = false;
};

class RecordingPasteboard final : public Pasteboard {
public:
    void writeText(const QString& text, std::function<void()> onFetched) override {
        content = {{QStringLiteral("text/plain"), text.toUtf8()}};
        ++changes;
        writes << text;
        fetch = std::move(onFetched);
    }
    // The content is handed over when the test says (answer), as the clipboard's owner would.
    void snapshot(std::function<void(PasteboardSnapshot)> done) override { pending = std::move(done); }
    void answer() {
        if (auto done = std::exchange(pending, nullptr)) done(content);
    }
    void restore(const PasteboardSnapshot& snapshot) override {
        content = snapshot;
        ++changes;
    }
    quint64 changeCount() const override { return changes; }

    PasteboardSnapshot content{{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}};
    quint64 changes = 0;
    QStringList writes;
    std::function<void()> fetch; // another program reading what was written last
    std::function<void(PasteboardSnapshot)> pending;
};

class VirtualKeyboardTest : public ::testing::Test {
protected:
    void useLayout(const char* name, const char* variant = "") {
        layout = XkbLayout::fromNames(QString::fromLatin1(name), QString::fromLatin1(variant));
        ASSERT_TRUE(layout) << name;
    }
    // Types the whole text batch by batch, as the keystroke inserter does.
    void type(const QString& text) {
        QStringList characters = UserCharacters::characters(text);
        while (!characters.isEmpty()) {
            const int count = keyboard.prepareTyping(characters);
            ASSERT_GT(count, 0) << qPrintable(characters.front());
            pasteboard.answer();
            ASSERT_TRUE(keyboard.preparedBatchReady());
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(keyboard.typePrepared(i));
            characters.remove(0, count);
        }
        keyboard.endTyping();
    }
    QString take() { return std::exchange(log, {}).join(u' '); }

    QStringList log;
    RecordingPasteboard pasteboard;
    std::unique_ptr<XkbLayout> layout = XkbLayout::fromNames(QStringLiteral("us"));
    UinputKeyInjector injector{[this](QString*) { return std::make_unique<RecordingDevice>(log); }};
    bool terminal = false;
    VirtualKeyboard keyboard{{.injector = [this] { return &injector; },
                              .layout = [this] { return layout.get(); },
                              .modifiersHeld = {},
                              .pasteboard = &pasteboard,
                              .inTerminal = [this] { return terminal; }}};
};

constexpr int ctrl = KEY_LEFTCTRL, shift = KEY_LEFTSHIFT;

TEST_F(VirtualKeyboardTest, PasteChordsAreCtrlVAndCtrlShiftVOnTheLayoutsV) {
    ASSERT_TRUE(keyboard.isAvailable());
    ASSERT_TRUE(keyboard.sendPaste(PasteChord::ctrlV));
    EXPECT_EQ(take(), QStringLiteral("+%1 +%2 -%2 -%1").arg(ctrl).arg(KEY_V));
    ASSERT_TRUE(keyboard.sendPaste(PasteChord::ctrlShiftV));
    EXPECT_EQ(take(), QStringLiteral("+%1 +%2 +%3 -%3 -%2 -%1").arg(ctrl).arg(shift).arg(KEY_V));
    // Dvorak has its V where US has the period: shortcuts go by the symbol.
    useLayout("us", "dvorak");
    ASSERT_TRUE(keyboard.sendPaste(PasteChord::ctrlV));
    EXPECT_EQ(take(), QStringLiteral("+%1 +%2 -%2 -%1").arg(ctrl).arg(KEY_DOT));
}

struct TypedCase {
    const char* layout;
    const char* text;
    QString keys;
};

TEST_F(VirtualKeyboardTest, TypedTextPressesTheLayoutsKeysWithShiftAndAltGr) {
    const int altGr = KEY_RIGHTALT;
    const TypedCase cases[] = {
        {"us", "Hi!",
         QStringLiteral("+%1 +%2 -%2 -%1 +%3 -%3 +%1 +%4 -%4 -%1")
             .arg(shift)
             .arg(KEY_H)
             .arg(KEY_I)
             .arg(KEY_1)},
        {"us", "a b\n",
         QStringLiteral("+%1 -%1 +%2 -%2 +%3 -%3 +%4 -%4")
             .arg(KEY_A)
             .arg(KEY_SPACE)
             .arg(KEY_B)
             .arg(KEY_ENTER)},
        // German: z and y swap places; @ is AltGr+Q.
        {"de", "zy@",
         QStringLiteral("+%1 -%1 +%2 -%2 +%3 +%4 -%4 -%3").arg(KEY_Y).arg(KEY_Z).arg(altGr).arg(KEY_Q)},
        {"de", "ä", QStringLiteral("+%1 -%1").arg(KEY_APOSTROPHE)},
    };
    for (const TypedCase& c : cases) {
        useLayout(c.layout);
        type(QString::fromUtf8(c.text));
        EXPECT_EQ(take(), c.keys) << c.layout << " " << c.text;
    }
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

TEST_F(VirtualKeyboardTest, CharactersTheLayoutLacksArePastedAndTheClipboardComesBack) {
    const PasteboardSnapshot before = pasteboard.content;
    type(QStringLiteral("a\u00e4\u00f6b")); // ä and ö: no key on a US layout
    EXPECT_EQ(pasteboard.writes, QStringList{QStringLiteral("\u00e4\u00f6")}); // one paste for the run
    EXPECT_EQ(take(),
              QStringLiteral("+%1 -%1 +%2 +%3 -%3 -%2 +%4 -%4").arg(KEY_A).arg(ctrl).arg(KEY_V).arg(KEY_B));
    EXPECT_EQ(pasteboard.content, before);

    // An emoji and a letter with a combining mark have no one key either; a terminal pastes with Shift.
    terminal = true;
    type(QStringLiteral("\U0001F600e\u0301"));
    EXPECT_EQ(pasteboard.writes.last(), QStringLiteral("\U0001F600e\u0301"));
    EXPECT_EQ(take(), QStringLiteral("+%1 +%2 +%3 -%3 -%2 -%1").arg(ctrl).arg(shift).arg(KEY_V));
    EXPECT_EQ(pasteboard.content, before);
}

TEST_F(VirtualKeyboardTest, WhatAnotherProgramCopiesMeanwhileStays) {
    QStringList characters{QStringLiteral("\u00e4")};
    ASSERT_EQ(keyboard.prepareTyping(characters), 1);
    pasteboard.answer();
    ASSERT_TRUE(keyboard.typePrepared(0));
    EXPECT_EQ(keyboard.preparationDelay(), VirtualKeyboard::clipboardDelay);
    pasteboard.writeText(QStringLiteral("copied by the user"), {});
    keyboard.endTyping();
    EXPECT_EQ(pasteboard.content.front().second, QByteArray("copied by the user"));
}

// The clipboard may go back only once the target has fetched the pasted characters; a read before
// the paste chord (a clipboard manager copying the text) is not the target's.
TEST_F(VirtualKeyboardTest, APastedRunIsReadOnceTheTargetFetchedIt) {
    QStringList characters{QStringLiteral("\u00e4"), QStringLiteral("a")};
    ASSERT_EQ(keyboard.prepareTyping(characters), 1);
    pasteboard.answer();
    ASSERT_TRUE(pasteboard.fetch);
    pasteboard.fetch();
    ASSERT_TRUE(keyboard.typePrepared(0));
    EXPECT_FALSE(keyboard.typedKeysRead());
    pasteboard.fetch();
    EXPECT_TRUE(keyboard.typedKeysRead());

    // Typed keys are read as the compositor passes them on: nothing to wait for.
    characters.removeFirst();
    ASSERT_EQ(keyboard.prepareTyping(characters), 1);
    ASSERT_TRUE(keyboard.typePrepared(0));
    EXPECT_TRUE(keyboard.typedKeysRead());
    keyboard.endTyping();
}

// A batch that goes through the clipboard is typed only once the user's copy is saved and the
// characters are on the clipboard: the reading of the copy waits on its owner, never on us.
TEST_F(VirtualKeyboardTest, APastedBatchWaitsUntilTheUsersCopyIsSaved) {
    ASSERT_EQ(keyboard.prepareTyping({QStringLiteral("\u00e4")}), 1);
    EXPECT_FALSE(keyboard.preparedBatchReady());
    EXPECT_TRUE(pasteboard.writes.isEmpty());
    EXPECT_FALSE(keyboard.typePrepared(0)) << "pasted before the copy was saved";
    pasteboard.answer();
    EXPECT_TRUE(keyboard.preparedBatchReady());
    EXPECT_EQ(pasteboard.writes, QStringList{QStringLiteral("\u00e4")});
    ASSERT_TRUE(keyboard.typePrepared(0));
    keyboard.endTyping();
    EXPECT_EQ(pasteboard.content.front().first, QStringLiteral("image/png"));

    // A batch over before the copy came: nothing is written when it does.
    ASSERT_EQ(keyboard.prepareTyping({QStringLiteral("\u00f6")}), 1);
    keyboard.endTyping();
    pasteboard.answer();
    EXPECT_EQ(pasteboard.writes.size(), 1);
}

TEST_F(VirtualKeyboardTest, NoDeviceMeansNoKeystrokes) {
    UinputKeyInjector none{[](QString* error) {
        *error = QStringLiteral("cannot open /dev/uinput: Permission denied");
        return nullptr;
    }};
    VirtualKeyboard closed{{.injector = [&] { return &none; },
                            .layout = {},
                            .modifiersHeld = {},
                            .pasteboard = nullptr,
                            .inTerminal = {}}};
    EXPECT_FALSE(closed.isAvailable());
    EXPECT_FALSE(closed.sendPaste(PasteChord::ctrlV));
    EXPECT_EQ(closed.prepareTyping({QStringLiteral("\u00e4")}), 0); // no clipboard to go through
}

} // namespace
