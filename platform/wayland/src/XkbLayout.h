// A keyboard layout through xkbcommon, in the kernel's key codes (evdev, as /dev/input and uinput
// speak them): which symbol a key gives, and which key with which modifier keys types a character.
// Built from the compositor's own keymap where we can read it, else from the layout names the session
// sets (XKB_DEFAULT_* or US English).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace quorvel::wayland {

// A key press as the kernel counts keys: the key, and the modifier keys held around it.
struct KeyChord {
    int key = 0;
    std::vector<int> modifiers; // evdev codes, pressed in order and released in reverse

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

class XkbLayout {
public:
    // From a keymap in the text format (what a compositor sends its clients); none when it does
    // not compile.
    static std::unique_ptr<XkbLayout> fromKeymap(const QByteArray& keymapText);
    // From layout names: empty ones take XKB_DEFAULT_* or xkbcommon's defaults.
    static std::unique_ptr<XkbLayout> fromNames(const QString& layout = {}, const QString& variant = {});
    ~XkbLayout();
    XkbLayout(const XkbLayout&) = delete;
    XkbLayout& operator=(const XkbLayout&) = delete;

    // The symbol of the key without modifiers (the first group); 0 when it has none.
    std::uint32_t keysym(int evdevCode) const;
    // How the layout types a keysym: on which key, with Shift and the level-three key (AltGr) at
    // most, the fewest modifiers first; none when no key of the first group has it.
    std::optional<KeyChord> chordFor(std::uint32_t keysym) const;
    // The same for one character; a line feed types Return.
    std::optional<KeyChord> chordFor(char32_t character) const;

private:
    XkbLayout(xkb_context* context, xkb_keymap* keymap);
    void index();

    xkb_context* context_;
    xkb_keymap* keymap_;
    struct Entry {
        std::uint32_t keysym;
        KeyChord chord;
    };
    std::vector<Entry> chords_; // by keysym, the best chord of each
    int shiftKey_ = 0;
    int levelThreeKey_ = 0;
};

} // namespace quorvel::wayland
