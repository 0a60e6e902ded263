// Keystrokes through XTest. Typing does not depend on the layout: a character the current layout has
// is typed on its key (with Shift or the level-three key as needed), any other is put as a Unicode
// keysym on a keycode the layout leaves empty. Such keycodes are emptied a second after typing ends,
// once the target has long read them (programs look keys up in the keymap as it is when they get to
// the event, not as it was when it was sent).
#pragma once

#include "OwnKeyEvents.h"
#include "X11Connection.h"
#include "XkbTypingKeymap.h"
#include "quorvel/core/desktop/KeySynthesizer.h"

#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::x11 {

class X11KeySynthesizer final : public KeySynthesizer {
public:
    X11KeySynthesizer(X11Connection& connection, OwnKeyEvents& own);
    ~X11KeySynthesizer() override;

    bool isAvailable() override;
    bool modifiersHeld() override;
    bool sendPaste(PasteChord chord) override;
    int prepareTyping(const QStringList& characters) override;
    std::chrono::milliseconds preparationDelay() const override { return delay_; }
    bool typePrepared(int index) override;
    bool typedKeysRead() override;
    void endTyping() override;

private:
    bool key(unsigned keycode, bool press);
    bool stroke(const KeyStroke& stroke);
    void clearSpares();
    void pingFocusedProgram();
    void stopWatchingRoot();

    X11Connection& connection_;
    OwnKeyEvents& own_;
    std::unique_ptr<XkbTypingKeymap> keymap_;
    std::vector<std::vector<KeyStroke>> batch_; // the strokes of each prepared character
    std::chrono::milliseconds delay_{0};
    bool batchUsesSpares_ = false;
    // The ping that asks the focused program whether it has read the keys sent before it.
    int eventHandler_ = 0;
    unsigned long pingAtom_ = 0;
    long pingToken_ = 0;
    bool pingAnswered_ = true;
    std::optional<long> rootMaskBefore_; // the root's event mask of ours while pongs are awaited
    bool typing_ = false;
    bool capsLockWasOn_ = false;
    QTimer clearTimer_;
};

} // namespace quorvel::x11
