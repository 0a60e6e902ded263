#include "XkbTypingKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace quorvel::x11 {
namespace {

// Modifiers typing may hold: Shift and the level-three and level-five shifts. Control, Alt and Super
// would make a shortcut of the key, Lock is off while typing.
constexpr unsigned typingModifiers = ShiftMask | Mod3Mask | Mod5Mask;

// The real modifiers that choose a level of a key type; none when no map entry reaches the level
// with typing modifiers alone.
std::optional<unsigned> modifiersForLevel(const XkbKeyTypeRec& type, int level) {
    if (level == 0) return 0u;
    std::optional<unsigned> best;
    for (int i = 0; i < type.map_count; ++i) {
        const XkbKTMapEntryRec& entry = type.map[i];
        if (!entry.active || entry.level != level || (entry.mods.mask & ~typingModifiers)) continue;
        if (!best || __builtin_popcount(entry.mods.mask) < __builtin_popcount(*best)) best = entry.mods.mask;
    }
    return best;
}

} // namespace

XkbTypingKeymap::XkbTypingKeymap(Display* display) : display_(display) {}

XkbTypingKeymap::~XkbTypingKeymap() = default;

bool XkbTypingKeymap::load() {
    layout_.clear();
    pool_.clear();
    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    group_ = state.group;
    XkbDescPtr xkb =
        XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb) return false;

    // Keys of ours that someone changed meanwhile (a new layout loaded, say) are ours no more.
    for (auto it = assigned_.begin(); it != assigned_.end();) {
        const int keycode = static_cast<int>(it->first);
        const bool intact =
            XkbKeyNumGroups(xkb, keycode) == 1 && XkbKeySymEntry(xkb, keycode, 0, 0) == it->second;
        if (intact) {
            ++it;
        } else {
            std::erase(order_, it->first);
            it = assigned_.erase(it);
        }
    }
    // A key for each typing modifier bit, to hold it with.
    std::map<unsigned, unsigned> modifierKey;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        for (unsigned bit = ShiftMask; bit <= Mod5Mask; bit <<= 1) {
            if ((xkb->map->modmap[keycode] & bit) && (bit & typingModifiers) && !modifierKey.contains(bit)) {
                modifierKey[bit] = static_cast<unsigned>(keycode);
            }
        }
    }
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        const int groups = XkbKeyNumGroups(xkb, keycode);
        const bool ours = assigned_.contains(static_cast<unsigned>(keycode));
        if (groups == 0 || ours) {
            pool_.push_back(static_cast<unsigned>(keycode));
            continue;
        }
        if (group_ >= groups) continue;
        const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb, keycode, group_);
        const int width = XkbKeyGroupWidth(xkb, keycode, group_);
        for (int level = 0; level < width; ++level) {
            const KeySym sym = XkbKeySymEntry(xkb, keycode, level, group_);
            if (sym == NoSymbol || xkb->map->modmap[keycode] != 0) continue;
            const auto mods = modifiersForLevel(type, level);
            if (!mods) continue;
            KeyStroke stroke{static_cast<unsigned>(keycode), {}};
            bool reachable = true;
            for (unsigned bit = ShiftMask; bit <= Mod5Mask; bit <<= 1) {
                if (!(*mods & bit)) continue;
                auto key = modifierKey.find(bit);
                if (key == modifierKey.end())
                    reachable = false;
                else
                    stroke.modifierKeycodes.push_back(key->second);
            }
            auto known = layout_.find(sym);
            if (reachable && (known == layout_.end() ||
                              stroke.modifierKeycodes.size() < known->second.modifierKeycodes.size())) {
                layout_[sym] = stroke;
            }
        }
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return true;
}

std::optional<KeyStroke> XkbTypingKeymap::layoutKey(unsigned long keysym) const {
    auto it = layout_.find(keysym);
    return it == layout_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<unsigned> XkbTypingKeymap::spareKey(unsigned long keysym, const std::vector<unsigned>& inUse) {
    const auto pending = [&](unsigned keycode) {
        return std::any_of(pending_.begin(), pending_.end(),
                           [&](const auto& p) { return p.first == keycode; });
    };
    const auto taken = [&](unsigned keycode) {
        return pending(keycode) || std::find(inUse.begin(), inUse.end(), keycode) != inUse.end();
    };
    for (const auto& [keycode, sym] : pending_) {
        if (sym == keysym) return keycode;
    }
    for (const auto& [keycode, sym] : assigned_) {
        if (sym == keysym && !pending(keycode)) return keycode; // not when the batch gives it away
    }
    for (unsigned keycode : pool_) {
        if (!assigned_.contains(keycode) && !taken(keycode)) {
            pending_.emplace_back(keycode, keysym);
            return keycode;
        }
    }
    for (unsigned keycode : order_) {
        if (!taken(keycode)) {
            pending_.emplace_back(keycode, keysym);
            return keycode;
        }
    }
    return std::nullopt;
}

bool XkbTypingKeymap::apply() {
    if (pending_.empty()) return true;
    const bool changed = change(pending_);
    for (const auto& [keycode, sym] : pending_) {
        assigned_[keycode] = sym;
        std::erase(order_, keycode);
        order_.push_back(keycode);
    }
    pending_.clear();
    return changed;
}

void XkbTypingKeymap::clearSpares() {
    std::vector<std::pair<unsigned, unsigned long>> keys;
    for (const auto& [keycode, sym] : assigned_)
        keys.emplace_back(keycode, NoSymbol);
    if (!keys.empty()) change(keys);
    assigned_.clear();
    order_.clear();
    pending_.clear();
}

bool XkbTypingKeymap::change(const std::vector<std::pair<unsigned, unsigned long>>& keys) {
    // The current map, changed in the given keys only, goes back for the range they span: the keys in
    // between are sent as they are.
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return false;
    unsigned low = 255, high = 0;
    for (const auto& [keycode, sym] : keys) {
        if (sym == NoSymbol) {
            XkbChangeTypesOfKey(xkb, static_cast<int>(keycode), 0, XkbGroup1Mask, nullptr, nullptr);
        } else {
            int type = XkbOneLevelIndex;
            XkbChangeTypesOfKey(xkb, static_cast<int>(keycode), 1, XkbGroup1Mask, &type, nullptr);
            KeySym* syms = XkbResizeKeySyms(xkb, static_cast<int>(keycode), 1);
            if (syms) syms[0] = sym;
        }
        low = std::min(low, keycode);
        high = std::max(high, keycode);
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(low);
    changes.num_key_syms = static_cast<unsigned char>(high - low + 1);
    const bool sent = XkbChangeMap(display_, xkb, &changes);
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return sent;
}

} // namespace quorvel::x11
