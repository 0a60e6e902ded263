// The held keys both key sources keep: releases map as the key was pressed, a keyboard that goes away
// releases what it held, and modifiers show only in the flags.
#include "quorvel/core/desktop/HeldKeyboardKeys.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

constexpr std::uint32_t xkA = 0x61, xkQ = 0x71, xkSpace = 0x20, xkControlR = 0xffe4, xkShiftL = 0xffe1;
using Change = HeldKeyboardKeys::Change;

std::optional<KeyEvent> change(HeldKeyboardKeys& keys, int keyboard, int code, Change change,
                               std::uint32_t sym) {
    return keys.change(keyboard, code, change, [sym] { return sym; });
}

TEST(HeldKeyboardKeysTest, AReleaseMapsAsThePressDidAndModifiersShowInTheFlags) {
    HeldKeyboardKeys keys;
    const auto down = change(keys, 1, 38, Change::press, xkA);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, KeyEvent::Type::keyDown);
    // The layout changed while the key was held: its repeat and release keep the pressed symbol.
    const auto repeat = change(keys, 1, 38, Change::repeat, xkQ);
    const auto up = change(keys, 1, 38, Change::release, xkQ);
    ASSERT_TRUE(repeat && up);
    EXPECT_EQ(repeat->code, down->code);
    EXPECT_EQ(up->type, KeyEvent::Type::keyUp);
    EXPECT_EQ(up->code, down->code);

    EXPECT_FALSE(change(keys, 1, 105, Change::press, xkControlR));
    const auto flags = keys.flagsChange();
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->flags, ModifierFlag::control | ModifierFlag::rightControl);
    EXPECT_FALSE(keys.flagsChange()) << "published once";
    EXPECT_FALSE(change(keys, 1, 105, Change::release, xkControlR));
    EXPECT_EQ(keys.flagsChange()->flags, 0u);
}

// A key already held when reading began shows first by its repeats: it is held from there on, a
// modifier in the flags and any other key until its release or its keyboard going away.
TEST(HeldKeyboardKeysTest, ARepeatOfAKeyNotHeldHoldsIt) {
    HeldKeyboardKeys keys;
    const auto down = change(keys, 1, 38, Change::repeat, xkA);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, KeyEvent::Type::keyDown);
    EXPECT_FALSE(change(keys, 1, 105, Change::repeat, xkControlR));
    EXPECT_EQ(keys.flagsChange()->flags, ModifierFlag::control | ModifierFlag::rightControl);
    EXPECT_EQ(keys.snapshot().codes, std::set<std::uint16_t>{*down->code});

    const std::vector<KeyEvent> released = keys.forget(1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].code, down->code);
    EXPECT_EQ(keys.flagsChange()->flags, 0u);
}

TEST(HeldKeyboardKeysTest, AKeyboardThatGoesAwayReleasesWhatItHeldAndNothingElse) {
    HeldKeyboardKeys keys;
    change(keys, 1, 65, Change::press, xkSpace);
    change(keys, 1, 50, Change::press, xkShiftL);
    change(keys, 2, 38, Change::press, xkA);
    keys.flagsChange();

    const std::vector<KeyEvent> released = keys.forget(1);
    ASSERT_EQ(released.size(), 1u); // the modifier shows in the flags, not as a key-up
    EXPECT_EQ(released[0].type, KeyEvent::Type::keyUp);
    EXPECT_EQ(released[0].code, KeyCode::space);
    EXPECT_EQ(keys.flagsChange()->flags, 0u);
    EXPECT_EQ(keys.snapshot().codes.size(), 1u); // the other keyboard's key is still held

    // Only the keys named go (catching up after dropped events).
    change(keys, 2, 65, Change::press, xkSpace);
    EXPECT_EQ(keys.forget(2, [](int code) { return code == 65; }).size(), 1u);
    EXPECT_EQ(keys.snapshot().codes.size(), 1u);
    keys.clear();
    EXPECT_TRUE(keys.snapshot().codes.empty());
}

} // namespace
