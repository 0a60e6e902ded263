// Keystrokes the program sends to the focused application, from a desktop backend. Main thread;
// every call returns at once (events are sent, not waited for).
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace quorvel {

// The paste shortcut: Ctrl+V, or Ctrl+Shift+V in terminals, where Ctrl+V types a control character.
enum class PasteChord { ctrlV, ctrlShiftV };

class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;

    // Whether the desktop lets the program send keystrokes at all.
    virtual bool isAvailable() = 0;
    // Whether the user holds a modifier key now: sent keys would combine with it.
    virtual bool modifiersHeld() = 0;
    // Presses and releases the chord; false when the events cannot be made.
    virtual bool sendPaste(PasteChord chord) = 0;

    // Typing runs in batches: prepare makes the first characters of `characters` (user-perceived
    // characters, each typed as it stands, whatever the keyboard layout) typeable and says how
    // many, 0 when it cannot; after preparationDelay() (which the prepare sets, 0 when it changed
    // nothing) each is typed by its index in the batch, and the next batch is prepared (or typing
    // ended) as long after the batch's last key.
    virtual int prepareTyping(const QStringList& characters) = 0;
    virtual std::chrono::milliseconds preparationDelay() const = 0;
    // Whether the prepared batch can be typed now; a preparation that waits on another program (the
    // clipboard's owner, for a batch that goes through the clipboard) says no until it is done.
    // Typing asks after the delay, and again for a while at most.
    virtual bool preparedBatchReady() { return true; }
    virtual bool typePrepared(int index) = 0;
    // Whether the program the keys went to has read every key typed so far, where it can say so
    // (else true). The next batch is prepared once it has, or after a while at most: a program that
    // stalls past the delay would otherwise look up the last batch's keycodes in the next one's keymap.
    virtual bool typedKeysRead() { return true; }
    // After the last batch (typed or not): puts back what preparing changed.
    virtual void endTyping() = 0;
};

} // namespace quorvel
