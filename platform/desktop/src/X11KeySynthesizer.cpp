#include "X11KeySynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace quorvel::desktop {
namespace {

// The keysym that types a code point: Latin-1 has keysyms of its own number, everything else is
// 0x01000000 plus the code point; line ends and tabs are their keys.
KeySym keysymFor(char32_t c) {
    if (c == U'\n' || c == U'\r') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    return 0x01000000 | c;
}

std::vector<KeySym> keysymsFor(const QString& character) {
    if (character == QStringLiteral("\r\n")) return {XK_Return};
    std::vector<KeySym> keysyms;
    for (char32_t c : character.toUcs4())
        keysyms.push_back(keysymFor(c));
    return keysyms;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer(X11Connection& connection, OwnKeyEvents& own)
    : connection_(connection), own_(own) {}

bool X11KeySynthesizer::isAvailable() {
    return connection_.ensureOpen() && connection_.hasXTest();
}

bool X11KeySynthesizer::modifiersHeld() {
    Display* display = connection_.display();
    if (!display) return false;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    // Keys held down, not locks (Caps Lock, Num Lock).
    return (state.base_mods & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask | Mod5Mask)) != 0;
}

bool X11KeySynthesizer::key(unsigned keycode, bool press) {
    Display* display = connection_.display();
    if (!display || keycode == 0) return false;
    own_.expect(static_cast<int>(keycode), press);
    return XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

bool X11KeySynthesizer::tap(unsigned keycode) {
    return key(keycode, true) && key(keycode, false);
}

bool X11KeySynthesizer::sendPaste(PasteChord chord) {
    if (!isAvailable()) return false;
    Display* display = connection_.display();
    const unsigned control = XKeysymToKeycode(display, XK_Control_L);
    const unsigned shift = XKeysymToKeycode(display, XK_Shift_L);
    const unsigned v = XKeysymToKeycode(display, XK_v);
    const bool withShift = chord == PasteChord::ctrlShiftV;
    if (control == 0 || v == 0 || (withShift && shift == 0)) return false;
    bool sent = key(control, true);
    if (withShift) sent = sent && key(shift, true);
    sent = sent && tap(v);
    if (withShift) key(shift, false);
    key(control, false);
    XFlush(display);
    return sent;
}

std::vector<unsigned> X11KeySynthesizer::spareKeycodes() {
    Display* display = connection_.display();
    int first = 0, last = 0, perKeycode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
    std::vector<unsigned> spare;
    if (!map) return spare;
    for (int keycode = first; keycode <= last; ++keycode) {
        const KeySym* syms = map + (keycode - first) * perKeycode;
        const bool empty = std::all_of(syms, syms + perKeycode, [](KeySym s) { return s == NoSymbol; });
        const bool ours = std::find(borrowed_.begin(), borrowed_.end(), keycode) != borrowed_.end();
        if (empty || ours) spare.push_back(static_cast<unsigned>(keycode));
    }
    XFree(map);
    return spare;
}

void X11KeySynthesizer::setKeysym(unsigned keycode, unsigned long keysym) {
    // The same symbol on both levels, so that a held or locked Shift changes nothing.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(connection_.display(), static_cast<int>(keycode), 2, syms, 1);
}

int X11KeySynthesizer::prepareTyping(const QStringList& characters) {
    if (!isAvailable()) return 0;
    Display* display = connection_.display();
    if (!typing_) {
        typing_ = true;
        // Caps Lock would turn typed letters into capitals: off while typing, on again after.
        XkbStateRec state;
        capsLockWasOn_ =
            XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
        if (capsLockWasOn_) tap(XKeysymToKeycode(display, XK_Caps_Lock));
    }
    const std::vector<unsigned> spare = spareKeycodes();
    batch_.clear();
    size_t used = 0;
    for (const QString& character : characters) {
        const std::vector<KeySym> keysyms = keysymsFor(character);
        if (used + keysyms.size() > spare.size()) break;
        std::vector<unsigned> keycodes;
        for (KeySym keysym : keysyms) {
            const unsigned keycode = spare[used++];
            setKeysym(keycode, keysym);
            keycodes.push_back(keycode);
            if (std::find(borrowed_.begin(), borrowed_.end(), keycode) == borrowed_.end()) {
                borrowed_.push_back(keycode);
            }
        }
        batch_.push_back(std::move(keycodes));
    }
    // Applied before any key of the batch is pressed.
    XSync(display, False);
    connection_.processEvents();
    return connection_.isOpen() ? static_cast<int>(batch_.size()) : 0;
}

bool X11KeySynthesizer::typePrepared(int index) {
    if (index < 0 || index >= static_cast<int>(batch_.size())) return false;
    bool sent = true;
    for (unsigned keycode : batch_[index])
        sent = sent && tap(keycode);
    if (Display* display = connection_.display()) XFlush(display);
    return sent && connection_.isOpen();
}

void X11KeySynthesizer::endTyping() {
    Display* display = connection_.display();
    batch_.clear();
    if (display) {
        for (unsigned keycode : borrowed_)
            setKeysym(keycode, NoSymbol);
        if (typing_ && capsLockWasOn_) tap(XKeysymToKeycode(display, XK_Caps_Lock));
        XFlush(display);
    }
    borrowed_.clear();
    typing_ = false;
    capsLockWasOn_ = false;
}

} // namespace quorvel::desktop
