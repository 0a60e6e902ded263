/*
 * Pins down the tables that tie key names, key codes and X11 keysyms together. Setting names are
 * parsed into a KeySpec, and keysyms are translated into a code plus modifier flags. Both sides
 * meet on the same numbers: F12 is 111 whether it comes from the name or from keysym 0xffc9. The
 * tests share no state, and a failing table row prints the name or keysym it was checking.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/KeySpec.h"
#include "quorvel/core/desktop/Keysyms.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace F = ModifierFlag;

namespace {

// An expected value of std::nullopt means the name must be refused, not replaced by some default
// key.
struct ParseCase {
    const char16_t* name;
    std::optional<KeySpec> expected;
};

// Every name of the settings' key grammar, the spellings around them that must still parse, and the
// ones that must not.
TEST(KeySpecTest, ParsesEveryKeyName) {
    // Case and blanks do not count, inside the name as well as around it: "  Caps Lock \n" gives
    // the same key as "capslock". A right-hand name sets two bits, the general modifier and its
    // side, while plain "ctrl" sets only the general one and "left ctrl" is refused. Arrow glyphs
    // parse, but the modifier glyphs and the fallback "key" that a recorder may show do not.
    // Function keys end at f15, so "f16" is refused.
    const ParseCase cases[] = {
        {u"fn", KeySpec::modifier(F::function)},
        {u"globe", KeySpec::modifier(F::function)},
        {u"function", KeySpec::modifier(F::function)},
        {u"opt", KeySpec::modifier(F::option)},
        {u"option", KeySpec::modifier(F::option)},
        {u"alt", KeySpec::modifier(F::option)},
        {u"ctrl", KeySpec::modifier(F::control)},
        {u"control", KeySpec::modifier(F::control)},
        {u"cmd", KeySpec::modifier(F::command)},
        {u"command", KeySpec::modifier(F::command)},
        {u"super", KeySpec::modifier(F::command)},
        {u"shift", KeySpec::modifier(F::shift)},
        {u"caps", KeySpec::modifier(F::capsLock)},
        {u"capslock", KeySpec::modifier(F::capsLock)},
        {u"  Caps Lock \n", KeySpec::modifier(F::capsLock)},
        {u"right ctrl", KeySpec::modifier(F::control | F::rightControl)},
        {u"RCtrl", KeySpec::modifier(F::control | F::rightControl)},
        {u"right alt", KeySpec::modifier(F::option | F::rightOption)},
        {u"right shift", KeySpec::modifier(F::shift | F::rightShift)},
        {u"right super", KeySpec::modifier(F::command | F::rightCommand)},
        {u"space", KeySpec::character(49)},
        {u"Spacebar", KeySpec::character(49)},
        {u"esc", KeySpec::character(53)},
        {u"escape", KeySpec::character(53)},
        {u"return", KeySpec::character(36)},
        {u"enter", KeySpec::character(36)},
        {u"tab", KeySpec::character(48)},
        {u"delete", KeySpec::character(51)},
        {u"backspace", KeySpec::character(51)},
        {u"←", KeySpec::character(123)},
        {u"right", KeySpec::character(124)},
        {u"↓", KeySpec::character(125)},
        {u"up", KeySpec::character(126)},
        {u"f1", KeySpec::character(122)},
        {u"F12", KeySpec::character(111)},
        {u"f15", KeySpec::character(113)},
        {u"A", KeySpec::character(0)},
        {u"z", KeySpec::character(6)},
        {u"0", KeySpec::character(29)},
        {u"5", KeySpec::character(23)},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"⌘", std::nullopt},
        {u"⇧", std::nullopt},
        {u"❖", std::nullopt},
        {u"key", std::nullopt},
        {u"f16", std::nullopt},
        {u"ü", std::nullopt},
        {u"-", std::nullopt},
        {u"left ctrl", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(KeySpec::parse(name), c.expected) << name.toStdString();
    }
}

TEST(KeySpecTest, KeyCodeTablesHoldTheirEntries) {
    // The 36 entries are the 26 letters and ten digits, and the 15 function keys run from F1 to
    // F15. An entry added or lost by accident changes the size.
    EXPECT_EQ(KeyCodes::letters().size(), 36u);
    EXPECT_EQ(KeyCodes::functionKeys().size(), 15u);
    EXPECT_EQ(KeyCodes::code(u'Q'), 12);
    // A character outside the table gives no code at all. Zero could not serve as the marker,
    // because it is the code of the A key.
    EXPECT_EQ(KeyCodes::code(u'é'), std::nullopt);
}

// The default push-to-talk key is one every X11 keyboard reports, and its name parses back to it.
TEST(KeySpecTest, DefaultsParseToThemselves) {
    // Each default is kept twice, as a name and as a KeySpec. Changing one without the other fails
    // here.
    EXPECT_EQ(KeySpec::parse(HotkeyDefaults::pushToTalkName), HotkeyDefaults::pushToTalk);
    EXPECT_EQ(KeySpec::parse(HotkeyDefaults::lockKeyName), HotkeyDefaults::lockKey);
}

// For an ordinary key the flags are 0. A modifier key has both a code and flags, and an
// unsupported keysym has neither.
struct KeysymCase {
    std::uint32_t keysym;
    std::optional<std::uint16_t> code;
    ModifierFlags flags;
};

TEST(KeysymsTest, TranslatesKeysymsToCodesAndFlags) {
    // Several keysyms may share one code: 0x61 and 0x41 both give 0, and Return and KP_Enter both
    // give 36. Code 0 is a real key, so keysym 0 must yield std::nullopt and not 0. BackSpace
    // gives 51, the key the settings call "delete", whereas the Delete keysym gives the separate
    // code 117. AltGr counts as the right option key.
    const KeysymCase cases[] = {
        {0x61, 0, 0},     // a
        {0x41, 0, 0},     // A (shifted): the same key
        {0x79, 16, 0},    // y, wherever the layout puts it
        {0x31, 18, 0},    // 1
        {0x20, 49, 0},    // space
        {0xff1b, 53, 0},  // Escape
        {0xff0d, 36, 0},  // Return
        {0xff8d, 36, 0},  // KP_Enter
        {0xff09, 48, 0},  // Tab
        {0xfe20, 48, 0},  // ISO_Left_Tab (Shift+Tab)
        {0xff08, 51, 0},  // BackSpace
        {0xffff, 117, 0}, // Delete
        {0xff51, 123, 0}, // Left
        {0xff54, 125, 0}, // Down
        {0xffbe, 122, 0}, // F1
        {0xffc9, 111, 0}, // F12
        {0xffcc, 113, 0}, // F15
        {0xffe3, 59, F::control},
        {0xffe4, 62, F::control | F::rightControl},
        {0xffe1, 56, F::shift},
        {0xffe2, 60, F::shift | F::rightShift},
        {0xffe9, 58, F::option},
        {0xffea, 61, F::option | F::rightOption},
        {0xfe03, 61, F::option | F::rightOption}, // ISO_Level3_Shift (AltGr)
        {0xffeb, 55, F::command},
        {0xffec, 54, F::command | F::rightCommand},
        {0xffe5, 57, F::capsLock},
        {0x100811d0, 63, F::function}, // XF86Fn
        {0xfc, std::nullopt, 0},       // ü
        {0x2d, std::nullopt, 0},       // minus
        {0xff50, std::nullopt, 0},     // Home
        {0, std::nullopt, 0},
    };
    for (const KeysymCase& c : cases) {
        // Code and flags come from separate lookups, so both are checked for each row; a new
        // modifier keysym needs an entry in both.
        EXPECT_EQ(Keysyms::keyCode(c.keysym), c.code) << std::hex << c.keysym;
        EXPECT_EQ(Keysyms::modifierFlags(c.keysym), c.flags) << std::hex << c.keysym;
    }
}

} // namespace
