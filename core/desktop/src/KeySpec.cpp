#include "quorvel/core/desktop/KeySpec.h"

#include <array>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The names are held in the row itself: an initializer_list member would point at an array that lives
// only as long as the expression that made the row.
struct NamedKey {
    std::array<const char16_t*, 3> names; // unused places are null
    KeySpec spec;
};

namespace F = ModifierFlag;

// Tested in this order; the first row naming the key wins.
const std::array namedKeys{
    NamedKey{{u"fn", u"globe", u"function"}, KeySpec::modifier(F::function)},
    NamedKey{{u"opt", u"option", u"alt"}, KeySpec::modifier(F::option)},
    NamedKey{{u"ctrl", u"control"}, KeySpec::modifier(F::control)},
    NamedKey{{u"cmd", u"command", u"super"}, KeySpec::modifier(F::command)},
    NamedKey{{u"shift"}, KeySpec::modifier(F::shift)},
    NamedKey{{u"caps", u"capslock", u"caps lock"}, KeySpec::modifier(F::capsLock)},
    // The right-hand modifier keys, which the key recorder names when one is tapped alone.
    NamedKey{{u"right ctrl", u"right control", u"rctrl"}, KeySpec::modifier(F::control | F::rightControl)},
    NamedKey{{u"right alt", u"right option", u"ralt"}, KeySpec::modifier(F::option | F::rightOption)},
    NamedKey{{u"right super", u"right cmd", u"right command"},
             KeySpec::modifier(F::command | F::rightCommand)},
    NamedKey{{u"right shift", u"rshift"}, KeySpec::modifier(F::shift | F::rightShift)},
    NamedKey{{u"space", u"spacebar"}, KeySpec::character(KeyCode::space)},
    NamedKey{{u"esc", u"escape"}, KeySpec::character(KeyCode::escape)},
    NamedKey{{u"return", u"enter"}, KeySpec::character(KeyCode::returnKey)},
    NamedKey{{u"tab"}, KeySpec::character(KeyCode::tab)},
    NamedKey{{u"delete", u"backspace"}, KeySpec::character(KeyCode::deleteKey)},
    NamedKey{{u"←", u"left"}, KeySpec::character(KeyCode::left)},
    NamedKey{{u"→", u"right"}, KeySpec::character(KeyCode::right)},
    NamedKey{{u"↓", u"down"}, KeySpec::character(KeyCode::down)},
    NamedKey{{u"↑", u"up"}, KeySpec::character(KeyCode::up)},
};

} // namespace

std::optional<KeySpec> KeySpec::parse(const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) return std::nullopt;
    for (const NamedKey& row : namedKeys) {
        for (const char16_t* candidate : row.names) {
            if (candidate && key == QStringView(candidate)) return row.spec;
        }
    }
    const auto& functionKeys = KeyCodes::functionKeys();
    if (auto it = functionKeys.find(key); it != functionKeys.end()) return KeySpec::character(it->second);
    if (key.size() == 1) {
        if (auto code = KeyCodes::code(key.front())) return KeySpec::character(*code);
    }
    return std::nullopt;
}

const std::map<QChar, std::uint16_t>& KeyCodes::letters() {
    static const std::map<QChar, std::uint16_t> table{
        {u'a', 0},  {u's', 1},  {u'd', 2},  {u'f', 3},  {u'h', 4},  {u'g', 5},  {u'z', 6},  {u'x', 7},
        {u'c', 8},  {u'v', 9},  {u'b', 11}, {u'q', 12}, {u'w', 13}, {u'e', 14}, {u'r', 15}, {u'y', 16},
        {u't', 17}, {u'o', 31}, {u'u', 32}, {u'i', 34}, {u'p', 35}, {u'l', 37}, {u'j', 38}, {u'k', 40},
        {u'n', 45}, {u'm', 46}, {u'1', 18}, {u'2', 19}, {u'3', 20}, {u'4', 21}, {u'6', 22}, {u'5', 23},
        {u'9', 25}, {u'7', 26}, {u'8', 28}, {u'0', 29},
    };
    return table;
}

const std::map<QString, std::uint16_t>& KeyCodes::functionKeys() {
    static const std::map<QString, std::uint16_t> table{
        {u"f1"_s, 122},  {u"f2"_s, 120},  {u"f3"_s, 99},   {u"f4"_s, 118},  {u"f5"_s, 96},
        {u"f6"_s, 97},   {u"f7"_s, 98},   {u"f8"_s, 100},  {u"f9"_s, 101},  {u"f10"_s, 109},
        {u"f11"_s, 103}, {u"f12"_s, 111}, {u"f13"_s, 105}, {u"f14"_s, 107}, {u"f15"_s, 113},
    };
    return table;
}

std::optional<std::uint16_t> KeyCodes::code(QChar character) {
    const auto& table = letters();
    if (auto it = table.find(character.toLower()); it != table.end()) return it->second;
    return std::nullopt;
}

} // namespace quorvel
