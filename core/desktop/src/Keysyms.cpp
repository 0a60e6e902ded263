/*
 * Translates X keysyms into the application's own key codes and modifier flags. keyCode() tries
 * ranges first, then a switch of named keys, then the modifier table, and gives nothing for a
 * keysym that none of them knows. modifierFlags() reads the same table, so a modifier's code and
 * its flags come from one row and cannot disagree. Nothing here keeps state between calls.
 */
#include "quorvel/core/desktop/Keysyms.h"

namespace quorvel {
namespace {

namespace F = ModifierFlag;

// The keysyms used below (X11/keysymdef.h, X11/XF86keysym.h); core includes no X header.
constexpr std::uint32_t xkBackSpace = 0xff08, xkTab = 0xff09, xkReturn = 0xff0d, xkEscape = 0xff1b;
constexpr std::uint32_t xkLeft = 0xff51, xkUp = 0xff52, xkRight = 0xff53, xkDown = 0xff54;
constexpr std::uint32_t xkKpEnter = 0xff8d, xkF1 = 0xffbe, xkF15 = 0xffcc, xkDelete = 0xffff;
constexpr std::uint32_t xkIsoLeftTab = 0xfe20, xkIsoLevel3Shift = 0xfe03;
constexpr std::uint32_t xkShiftL = 0xffe1, xkShiftR = 0xffe2, xkControlL = 0xffe3, xkControlR = 0xffe4;
constexpr std::uint32_t xkCapsLock = 0xffe5, xkMetaL = 0xffe7, xkMetaR = 0xffe8, xkAltL = 0xffe9;
constexpr std::uint32_t xkAltR = 0xffea, xkSuperL = 0xffeb, xkSuperR = 0xffec;
constexpr std::uint32_t xf86Fn = 0x100811d0;

struct ModifierKey {
    std::uint32_t keysym;
    std::uint16_t code;
    ModifierFlags flags;
};

// A right-hand key carries the general flag as well as its own, so a test for plain control
// matches either side: xkControlR gives control | rightControl, xkControlL gives control alone.
// Alt and Meta on the same side share one code.
constexpr ModifierKey modifierKeys[] = {
    {xkShiftL, KeyCode::shift, F::shift},
    {xkShiftR, KeyCode::rightShift, F::shift | F::rightShift},
    {xkControlL, KeyCode::control, F::control},
    {xkControlR, KeyCode::rightControl, F::control | F::rightControl},
    {xkAltL, KeyCode::option, F::option},
    {xkMetaL, KeyCode::option, F::option},
    {xkAltR, KeyCode::rightOption, F::option | F::rightOption},
    {xkMetaR, KeyCode::rightOption, F::option | F::rightOption},
    // AltGr, the level-three key of most European layouts, sits where the right Alt key is.
    {xkIsoLevel3Shift, KeyCode::rightOption, F::option | F::rightOption},
    {xkSuperL, KeyCode::command, F::command},
    {xkSuperR, KeyCode::rightCommand, F::command | F::rightCommand},
    {xkCapsLock, KeyCode::capsLock, F::capsLock},
    {xf86Fn, KeyCode::function, F::function},
};

const ModifierKey* findModifier(std::uint32_t keysym) {
    for (const ModifierKey& key : modifierKeys) {
        if (key.keysym == keysym) return &key;
    }
    return nullptr;
}

} // namespace

std::optional<std::uint16_t> Keysyms::keyCode(std::uint32_t keysym) {
    if (keysym < 0x80) {
        const char32_t c = keysym;
        if (c == U' ') return KeyCode::space;
        // ASCII punctuation gets no code. Letters are accepted in both cases, since the keysym of
        // a letter key differs with Shift.
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
            return KeyCodes::code(QChar(static_cast<char16_t>(c)));
        }
        return std::nullopt;
    }
    // The fifteen function keysyms are consecutive, so the distance from xkF1 gives the number:
    // 0xffc2 - 0xffbe + 1 = 5 looks up "f5".
    if (keysym >= xkF1 && keysym <= xkF15) {
        return KeyCodes::functionKeys().at(QStringLiteral("f%1").arg(keysym - xkF1 + 1));
    }
    switch (keysym) {
    case xkEscape:
        return KeyCode::escape;
    case xkReturn:
    case xkKpEnter:
        return KeyCode::returnKey;
    case xkTab:
    // Shift+Tab arrives as this keysym, though the physical key is the same.
    case xkIsoLeftTab:
        return KeyCode::tab;
    case xkBackSpace:
        return KeyCode::deleteKey;
    case xkDelete:
        return KeyCode::forwardDelete;
    case xkLeft:
        return KeyCode::left;
    case xkRight:
        return KeyCode::right;
    case xkDown:
        return KeyCode::down;
    case xkUp:
        return KeyCode::up;
    default:
        break;
    }
    if (const ModifierKey* key = findModifier(keysym)) return key->code;
    return std::nullopt;
}

ModifierFlags Keysyms::modifierFlags(std::uint32_t keysym) {
    const ModifierKey* key = findModifier(keysym);
    return key ? key->flags : 0;
}

} // namespace quorvel
