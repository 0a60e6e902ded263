// Keystrokes on Wayland through a key injector (the portal's keyboard, else uinput): key codes of the
// compositor's layout, so that the paste chord is the layout's Ctrl+V and a character is typed on
// the key (with Shift or AltGr) that gives it. A character the layout lacks has no key to press: it
// is pasted through the clipboard instead, which gets its previous content back afterwards.
#pragma once

#include "KeyInjector.h"
#include "XkbLayout.h"
#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/desktop/Pasteboard.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::wayland {

class VirtualKeyboard final : public KeySynthesizer {
public:
    struct Parts {
        // The injector to use now (none when neither way is open); asked at every call, since the
        // portal's session can start or end at any time.
        std::function<KeyInjector*()> injector;
        // The compositor's layout as known now (none: US English).
        std::function<const XkbLayout*()> layout;
        // Whether the user holds a modifier key now (false when nothing can tell).
        std::function<bool()> modifiersHeld;
        // For characters the layout lacks.
        Pasteboard* pasteboard = nullptr;
        // Whether the focused application is a terminal (Ctrl+Shift+V pastes there).
        std::function<bool()> inTerminal;
    };
    // The wait between putting characters on the clipboard and pressing the paste chord, and
    // between the chord and what comes next (the target reads the clipboard after the chord).
    static constexpr std::chrono::milliseconds clipboardDelay{250};
    static constexpr int maxBatch = 64;

    explicit VirtualKeyboard(Parts parts);
    ~VirtualKeyboard() override;

    bool isAvailable() override;
    bool modifiersHeld() override;
    bool sendPaste(PasteChord chord) override;
    int prepareTyping(const QStringList& characters) override;
    std::chrono::milliseconds preparationDelay() const override { return delay_; }
    bool preparedBatchReady() override;
    bool typePrepared(int index) override;
    bool typedKeysRead() override;
    void endTyping() override;

private:
    // A pasted batch: whether the user's copy was saved and the characters written, whether its paste
    // chord went, and whether the target fetched the text since. Shared with the clipboard's
    // callbacks, which may come after the batch is over.
    struct PasteState {
        bool written = false;
        bool sent = false;
        bool fetched = false;
    };

    const XkbLayout& layout();
    std::optional<KeyChord> chordFor(const QString& character);
    bool press(const KeyChord& chord);
    void restoreClipboard();

    Parts parts_;
    std::unique_ptr<XkbLayout> fallbackLayout_;
    std::vector<KeyChord> batch_; // the chords of a typed batch
    QString pasted_;              // or the characters of a pasted one
    std::chrono::milliseconds delay_{0};
    std::optional<PasteboardSnapshot> saved_;
    quint64 written_ = 0;
    std::shared_ptr<PasteState> paste_;
};

} // namespace quorvel::wayland
