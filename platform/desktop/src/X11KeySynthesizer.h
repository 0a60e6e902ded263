// Keystrokes through XTest. Typing is layout-independent: each character's Unicode keysyms are put on
// keycodes the keymap leaves empty, pressed there, and the keycodes emptied again at the end.
#pragma once

#include "OwnKeyEvents.h"
#include "X11Connection.h"
#include "quorvel/core/KeySynthesizer.h"

#include <vector>

namespace quorvel::desktop {

class X11KeySynthesizer final : public KeySynthesizer {
public:
    X11KeySynthesizer(X11Connection& connection, OwnKeyEvents& own);

    bool isAvailable() override;
    bool modifiersHeld() override;
    bool sendPaste(PasteChord chord) override;
    int prepareTyping(const QStringList& characters) override;
    // Programs read a changed keymap when they next handle a key; this gives them time to.
    std::chrono::milliseconds preparationDelay() const override { return std::chrono::milliseconds(30); }
    bool typePrepared(int index) override;
    void endTyping() override;

private:
    bool key(unsigned keycode, bool press);
    bool tap(unsigned keycode);
    std::vector<unsigned> spareKeycodes();
    void setKeysym(unsigned keycode, unsigned long keysym);

    X11Connection& connection_;
    OwnKeyEvents& own_;
    std::vector<unsigned> borrowed_;           // keycodes typing put keysyms on
    std::vector<std::vector<unsigned>> batch_; // the keycodes of each prepared character
    bool typing_ = false;
    bool capsLockWasOn_ = false;
};

} // namespace quorvel::desktop
