/*
 * Compiles a keymap with xkbcommon and inverts it once, in the constructor, into a table from
 * keysym to key chord. Lookups then only search that sorted table, which does not change
 * afterwards: another layout needs another object. Only the keymap's first group is read, and key
 * codes shift by xkbOffset wherever they cross into or out of xkbcommon.
 */
#include "XkbLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <algorithm>

namespace quorvel::wayland {
namespace {

// xkbcommon numbers keys as X does: the kernel's code plus 8.
constexpr int xkbOffset = 8;

} // namespace

std::unique_ptr<XkbLayout> XkbLayout::fromKeymap(const QByteArray& keymapText) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    // One trailing NUL is dropped, so that the length passed on counts the text alone.
    const QByteArray text = keymapText.endsWith('\0') ? keymapText.chopped(1) : keymapText;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.constData(), text.size(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    // From here the object owns both references; the failure paths above release the context
    // themselves.
    return std::unique_ptr<XkbLayout>(new XkbLayout(context, keymap));
}

std::unique_ptr<XkbLayout> XkbLayout::fromNames(const QString& layout, const QString& variant) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    // names only points into these arrays, so they must live until the keymap is compiled.
    const QByteArray layoutName = layout.toUtf8(), variantName = variant.toUtf8();
    xkb_rule_names names{};
    names.layout = layout.isEmpty() ? nullptr : layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<XkbLayout>(new XkbLayout(context, keymap));
}

XkbLayout::XkbLayout(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {
    index();
}

XkbLayout::~XkbLayout() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// For example, evdev code 30 is looked up as 38. A key with several symbols at its base level also
// gives 0.
std::uint32_t XkbLayout::keysym(int evdevCode) const {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, evdevCode + xkbOffset, 0, 0, &syms);
    return count == 1 ? syms[0] : 0;
}

// Two passes: the modifier keys must be known before the second pass can put them into chords.
void XkbLayout::index() {
    // The keys that give Shift and the level-three shift, for chords that need them.
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = min; key <= max; ++key) {
        const std::uint32_t sym = keysym(int(key) - xkbOffset);
        if (sym == XKB_KEY_Shift_L && !shiftKey_) shiftKey_ = int(key) - xkbOffset;
        // The first match is kept unless KEY_RIGHTALT (100) also matches: with 84 found first, 100
        // replaces it, and a later key does not replace 100.
        if (sym == XKB_KEY_ISO_Level3_Shift && (!levelThreeKey_ || int(key) - xkbOffset == KEY_RIGHTALT))
            levelThreeKey_ = int(key) - xkbOffset;
    }
    const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    const xkb_mod_index_t level3Index = xkb_keymap_mod_get_index(keymap_, "LevelThree");
    const xkb_mod_index_t mod5Index = xkb_keymap_mod_get_index(keymap_, "Mod5");
    // Either modifier name counts as level three; with neither in the keymap the mask stays 0 and
    // no chord uses that key.
    xkb_mod_mask_t levelThree = 0;
    if (level3Index != XKB_MOD_INVALID) levelThree |= 1u << level3Index;
    if (mod5Index != XKB_MOD_INVALID) levelThree |= 1u << mod5Index;

    for (xkb_keycode_t key = min; key <= max; ++key) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            // A level with no symbol or several cannot stand for one keysym.
            if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms) != 1) continue;
            xkb_mod_mask_t masks[8];
            const size_t maskCount = xkb_keymap_key_get_mods_for_level(keymap_, key, 0, level, masks, 8);
            for (size_t m = 0; m < maskCount; ++m) {
                // Only what Shift and AltGr reach: a level behind Caps Lock or Num Lock depends on
                // state we do not control.
                if (masks[m] & ~(shift | levelThree)) continue;
                KeyChord chord{int(key) - xkbOffset, {}};
                if (masks[m] & shift) {
                    // Without a key to press for the modifier, the combination cannot be typed, so
                    // it gets no entry.
                    if (!shiftKey_) continue;
                    chord.modifiers.push_back(shiftKey_);
                }
                if (masks[m] & levelThree) {
                    if (!levelThreeKey_) continue;
                    chord.modifiers.push_back(levelThreeKey_);
                }
                // A linear search, because the table is not sorted until the end.
                auto it = std::find_if(chords_.begin(), chords_.end(),
                                       [&](const Entry& entry) { return entry.keysym == syms[0]; });
                if (it == chords_.end()) {
                    chords_.push_back({syms[0], chord});
                } else if (chord.modifiers.size() < it->chord.modifiers.size()) {
                    // Only strictly fewer modifiers replace a chord: a symbol found first with
                    // Shift gives way to a later plain key, while a tie keeps the lower key code.
                    it->chord = chord;
                }
            }
        }
    }
    // chordFor's binary search relies on this order; each keysym occurs once.
    std::sort(chords_.begin(), chords_.end(),
              [](const Entry& a, const Entry& b) { return a.keysym < b.keysym; });
}

std::optional<KeyChord> XkbLayout::chordFor(std::uint32_t sym) const {
    auto it = std::lower_bound(chords_.begin(), chords_.end(), sym,
                               [](const Entry& entry, std::uint32_t s) { return entry.keysym < s; });
    // lower_bound stops at the first keysym not below sym, which may be a larger one.
    if (it == chords_.end() || it->keysym != sym) return std::nullopt;
    return it->chord;
}

std::optional<KeyChord> XkbLayout::chordFor(char32_t character) const {
    // Handled before the conversion, which would turn a line feed into the separate Linefeed
    // keysym. The cast picks the keysym overload; a plain int would be ambiguous.
    if (character == U'\n' || character == U'\r') return chordFor(std::uint32_t(XKB_KEY_Return));
    if (character == U'\t') return chordFor(std::uint32_t(XKB_KEY_Tab));
    const xkb_keysym_t sym = xkb_utf32_to_keysym(character);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    // A character with a keysym that the layout cannot reach still ends as none here.
    return chordFor(std::uint32_t(sym));
}

} // namespace quorvel::wayland
