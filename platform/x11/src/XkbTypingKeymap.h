// The keyboard map as typing sees it: which key and modifiers type a keysym in the current layout,
// and keycodes the layout leaves empty, on which keysyms the layout lacks are put for a while. One
// XKB request changes all of a batch's keycodes, so that programs re-read the keymap once per batch.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _XkbDesc* XkbDescPtr;

namespace quorvel::x11 {

// One key press: the key, and the modifier keys to hold around it.
struct KeyStroke {
    unsigned keycode = 0;
    std::vector<unsigned> modifierKeycodes;
};

class XkbTypingKeymap {
public:
    explicit XkbTypingKeymap(Display* display);
    ~XkbTypingKeymap();
    XkbTypingKeymap(const XkbTypingKeymap&) = delete;
    XkbTypingKeymap& operator=(const XkbTypingKeymap&) = delete;

    // Reads the keymap and the layout in use; false when the server has no XKB.
    bool load();
    // How the current layout types the keysym with Shift and the level-three keys at most; none
    // when it does not (or only through keys we put there).
    std::optional<KeyStroke> layoutKey(unsigned long keysym) const;

    // A spare keycode that types the keysym: one it already has, else a free one, else the one given
    // out longest ago that is not in `inUse` (the batch's); none when there is none to give. New
    // assignments wait until apply().
    std::optional<unsigned> spareKey(unsigned long keysym, const std::vector<unsigned>& inUse);
    bool hasPending() const { return !pending_.empty(); }
    // Whether every spare keycode is given out, so that new keysyms take keycodes from old ones.
    bool isFull() const { return assigned_.size() + pending_.size() >= pool_.size(); }
    // Sends the pending assignments in one request; false when the server refused it.
    bool apply();
    // Empties every spare keycode given out (a keymap as the layout left it).
    void clearSpares();
    bool hasSpares() const { return !assigned_.empty(); }

private:
    bool change(const std::vector<std::pair<unsigned, unsigned long>>& keys);

    Display* display_;
    int group_ = 0;
    std::map<unsigned long, KeyStroke> layout_;
    std::vector<unsigned> pool_;                 // keycodes without symbols, and ours
    std::map<unsigned, unsigned long> assigned_; // our keycodes and the keysyms on them
    std::vector<unsigned> order_;                // our keycodes, the longest given out first
    std::vector<std::pair<unsigned, unsigned long>> pending_;
};

} // namespace quorvel::x11
