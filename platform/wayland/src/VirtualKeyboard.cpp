#include "VirtualKeyboard.h"

#include <linux/input-event-codes.h>

namespace quorvel::wayland {

VirtualKeyboard::VirtualKeyboard(Parts parts) : parts_(std::move(parts)) {}

VirtualKeyboard::~VirtualKeyboard() {
    restoreClipboard();
}

bool VirtualKeyboard::isAvailable() {
    KeyInjector* injector = parts_.injector ? parts_.injector() : nullptr;
    return injector && injector->isReady();
}

bool VirtualKeyboard::modifiersHeld() {
    return parts_.modifiersHeld && parts_.modifiersHeld();
}

const XkbLayout& VirtualKeyboard::layout() {
    if (const XkbLayout* layout = parts_.layout ? parts_.layout() : nullptr) return *layout;
    if (!fallbackLayout_) fallbackLayout_ = XkbLayout::fromNames(QStringLiteral("us"));
    return *fallbackLayout_;
}

bool VirtualKeyboard::press(const KeyChord& chord) {
    KeyInjector* injector = parts_.injector ? parts_.injector() : nullptr;
    if (!injector || !injector->isReady()) return false;
    bool sent = true;
    for (int modifier : chord.modifiers)
        sent = injector->key(modifier, true) && sent;
    sent = injector->key(chord.key, true) && sent;
    sent = injector->key(chord.key, false) && sent;
    for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it)
        sent = injector->key(*it, false) && sent;
    return sent;
}

bool VirtualKeyboard::sendPaste(PasteChord chord) {
    // Shortcuts go by the symbol: on a layout whose V sits elsewhere (Dvorak) that key is pressed.
    std::optional<KeyChord> v = layout().chordFor(U'v');
    KeyChord paste{v && v->modifiers.empty() ? v->key : KEY_V, {KEY_LEFTCTRL}};
    if (chord == PasteChord::ctrlShiftV) paste.modifiers.push_back(KEY_LEFTSHIFT);
    return press(paste);
}

std::optional<KeyChord> VirtualKeyboard::chordFor(const QString& character) {
    const QList<uint> codePoints = character.toUcs4();
    if (codePoints.size() != 1) return std::nullopt; // a combining sequence has no one key
    return layout().chordFor(char32_t(codePoints.front()));
}

int VirtualKeyboard::prepareTyping(const QStringList& characters) {
    restoreClipboard();
    batch_.clear();
    pasted_.clear();
    delay_ = std::chrono::milliseconds(0);
    if (characters.isEmpty()) return 0;
    if (chordFor(characters.front())) {
        for (const QString& character : characters) {
            std::optional<KeyChord> chord = chordFor(character);
            if (!chord || batch_.size() == maxBatch) break;
            batch_.push_back(*chord);
        }
        return int(batch_.size());
    }
    // Characters the layout lacks go through the clipboard, as many in a row as there are.
    if (!parts_.pasteboard) return 0;
    int count = 0;
    for (const QString& character : characters) {
        if (count == maxBatch || chordFor(character)) break;
        pasted_ += character;
        ++count;
    }
    // The user's copy is saved first; the characters go on the clipboard once it is (the batch is
    // ready then), unless the batch is over by then.
    paste_ = std::make_shared<PasteState>();
    parts_.pasteboard->snapshot([this, weak = std::weak_ptr<PasteState>(paste_)](PasteboardSnapshot saved) {
        const auto paste = weak.lock();
        if (!paste) return;
        saved_ = std::move(saved);
        // Only a read after the paste chord is the target's (a clipboard manager copies the text at once).
        parts_.pasteboard->writeText(pasted_, [paste] {
            if (paste->sent) paste->fetched = true;
        });
        written_ = parts_.pasteboard->changeCount();
        paste->written = true;
    });
    delay_ = clipboardDelay;
    return count;
}

bool VirtualKeyboard::preparedBatchReady() {
    return pasted_.isEmpty() || (paste_ && paste_->written);
}

bool VirtualKeyboard::typePrepared(int index) {
    if (!pasted_.isEmpty()) {
        if (index != 0) return true;                   // the whole run went with the first paste
        if (!paste_ || !paste_->written) return false; // the user's copy could not be saved in time
        const bool terminal = parts_.inTerminal && parts_.inTerminal();
        if (paste_) paste_->sent = true;
        return sendPaste(terminal ? PasteChord::ctrlShiftV : PasteChord::ctrlV);
    }
    if (index < 0 || index >= int(batch_.size())) return false;
    return press(batch_[size_t(index)]);
}

bool VirtualKeyboard::typedKeysRead() {
    // Pasted characters are in the target once it has fetched them: the clipboard goes back only then.
    return !paste_ || !paste_->sent || paste_->fetched;
}

void VirtualKeyboard::endTyping() {
    restoreClipboard();
    batch_.clear();
    pasted_.clear();
    delay_ = std::chrono::milliseconds(0);
}

void VirtualKeyboard::restoreClipboard() {
    paste_.reset();
    if (!saved_) return;
    // What another program put on the clipboard since stays.
    if (parts_.pasteboard && parts_.pasteboard->changeCount() == written_)
        parts_.pasteboard->restore(*saved_);
    saved_.reset();
}

} // namespace quorvel::wayland
