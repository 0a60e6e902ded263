// Keys as the hotkeys and the settings name them: modifier flags and virtual key codes of the program's
// own, which every desktop backend translates its events into (X keysyms: Keysyms.h).
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace quorvel {

using ModifierFlags = std::uint32_t;

namespace ModifierFlag {
// Device-independent flags: either key of a pair sets them.
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;   // Alt
inline constexpr ModifierFlags command = 0x100000; // Super
inline constexpr ModifierFlags function = 0x800000;
inline constexpr ModifierFlags deviceIndependentMask = 0xffff0000;
// Device-dependent flags of the right-hand keys, set beside their pair's flag, so that a key held on the
// right can be told from the same key held on the left.
inline constexpr ModifierFlags rightShift = 0x4;
inline constexpr ModifierFlags rightControl = 0x2000;
inline constexpr ModifierFlags rightOption = 0x40;
inline constexpr ModifierFlags rightCommand = 0x10;
} // namespace ModifierFlag

// Virtual key codes of the keys the hotkeys and the key recorder name.
namespace KeyCode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t left = 123;
inline constexpr std::uint16_t right = 124;
inline constexpr std::uint16_t down = 125;
inline constexpr std::uint16_t up = 126;
} // namespace KeyCode

// A push-to-talk or lock key: a set of modifier flags that must all be held, or one key by its code.
class KeySpec {
public:
    enum class Kind { modifier, character };

    static constexpr KeySpec modifier(ModifierFlags flags) { return KeySpec(Kind::modifier, flags, 0); }
    static constexpr KeySpec character(std::uint16_t code) { return KeySpec(Kind::character, 0, code); }

    // The key a stored name stands for: trimmed and lower-cased first; none for an unknown name.
    static std::optional<KeySpec> parse(const QString& name);

    constexpr Kind kind() const { return kind_; }
    constexpr bool isModifier() const { return kind_ == Kind::modifier; }
    constexpr ModifierFlags flags() const { return flags_; }
    constexpr std::uint16_t code() const { return code_; }

    friend constexpr bool operator==(const KeySpec&, const KeySpec&) = default;

private:
    constexpr KeySpec(Kind kind, ModifierFlags flags, std::uint16_t code)
        : kind_(kind), flags_(flags), code_(code) {}

    Kind kind_;
    ModifierFlags flags_;
    std::uint16_t code_;
};

// The keys the settings start with and fall back to when a stored name does not parse. The fn key is
// invisible to X11 (the keyboard handles it itself on almost every machine), so push-to-talk starts on
// the right Ctrl key: every desktop sees it, and it is seldom part of a shortcut.
namespace HotkeyDefaults {
inline const QString pushToTalkName = QStringLiteral("right ctrl");
inline constexpr KeySpec pushToTalk = KeySpec::modifier(ModifierFlag::control | ModifierFlag::rightControl);
inline const QString lockKeyName = QStringLiteral("space");
inline constexpr KeySpec lockKey = KeySpec::character(KeyCode::space);
} // namespace HotkeyDefaults

namespace KeyCodes {
// Letters and digits by their US-ANSI key codes (36 entries).
const std::map<QChar, std::uint16_t>& letters();
// "f1" … "f15".
const std::map<QString, std::uint16_t>& functionKeys();
// The code of a letter (any case) or digit; none for any other character.
std::optional<std::uint16_t> code(QChar character);
} // namespace KeyCodes

} // namespace quorvel
