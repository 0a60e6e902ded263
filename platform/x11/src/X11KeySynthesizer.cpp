#include "X11KeySynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace quorvel::x11 {
namespace {

using namespace std::chrono_literals;

// Programs re-read a changed keymap when they get to its notice; a batch waits this long after
// changing it and after its last key. Once every spare keycode is given out, the next batch takes
// keycodes from keysyms typed before, which a slow program may still be looking up: then longer,
// and as long as a program that answers pings has not answered the one sent after the batch.
constexpr std::chrono::milliseconds mapSettle = 30ms;
constexpr std::chrono::milliseconds reassignSettle = 150ms;
constexpr int clearAfterMs = 1000;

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
    : connection_(connection), own_(own) {
    clearTimer_.setSingleShot(true);
    // The timer is the context: both connections go with this object.
    QObject::connect(&clearTimer_, &QTimer::timeout, &clearTimer_, [this] { clearSpares(); });
    QObject::connect(&connection_, &X11Connection::lost, &clearTimer_, [this] {
        keymap_.reset();
        typing_ = false;
        pingAnswered_ = true;
        rootMaskBefore_.reset();
    });
    eventHandler_ = connection_.addEventHandler([this](XEvent& event) {
        // A pong: the program sends the ping back to the root window, as it got it.
        if (event.type == ClientMessage && event.xclient.format == 32 && !pingAnswered_ &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == pingAtom_ &&
            event.xclient.data.l[1] == pingToken_) {
            pingAnswered_ = true;
        }
    });
}

X11KeySynthesizer::~X11KeySynthesizer() {
    connection_.removeEventHandler(eventHandler_);
    // Gone in the middle of a text (the application quitting): Caps Lock and the keymap go back all
    // the same.
    endTyping();
    clearSpares();
}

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

bool X11KeySynthesizer::stroke(const KeyStroke& stroke) {
    bool sent = true;
    for (unsigned modifier : stroke.modifierKeycodes)
        sent = key(modifier, true) && sent;
    sent = key(stroke.keycode, true) && key(stroke.keycode, false) && sent;
    for (auto it = stroke.modifierKeycodes.rbegin(); it != stroke.modifierKeycodes.rend(); ++it) {
        sent = key(*it, false) && sent;
    }
    return sent;
}

bool X11KeySynthesizer::sendPaste(PasteChord chord) {
    if (!isAvailable()) return false;
    Display* display = connection_.display();
    KeyStroke paste{XKeysymToKeycode(display, XK_v), {XKeysymToKeycode(display, XK_Control_L)}};
    if (chord == PasteChord::ctrlShiftV)
        paste.modifierKeycodes.push_back(XKeysymToKeycode(display, XK_Shift_L));
    for (unsigned keycode : paste.modifierKeycodes) {
        if (keycode == 0) return false;
    }
    if (paste.keycode == 0) return false;
    const bool sent = stroke(paste);
    XFlush(display);
    return sent;
}

int X11KeySynthesizer::prepareTyping(const QStringList& characters) {
    if (!isAvailable()) return 0;
    Display* display = connection_.display();
    if (!typing_) {
        clearTimer_.stop(); // the keycodes a previous text left are still good
        if (!keymap_) keymap_ = std::make_unique<XkbTypingKeymap>(display);
        // Read first: a keymap that cannot be read types nothing, and must leave Caps Lock as it was.
        if (!keymap_->load()) return 0;
        // Caps Lock would turn typed letters into capitals: off while typing, on again after. The lock
        // itself is set, not its key pressed: a layout may lock with a key that has Caps Lock on a
        // level of its own only (both Shift keys, say).
        XkbStateRec state;
        capsLockWasOn_ =
            XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
        if (capsLockWasOn_) XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        typing_ = true;
    }
    batch_.clear();
    batchUsesSpares_ = false;
    std::vector<unsigned> inUse;
    for (const QString& character : characters) {
        std::vector<KeyStroke> strokes;
        bool fits = true;
        for (KeySym keysym : keysymsFor(character)) {
            if (auto layoutKey = keymap_->layoutKey(keysym)) {
                strokes.push_back(*layoutKey);
            } else if (auto spare = keymap_->spareKey(keysym, inUse)) {
                batchUsesSpares_ = true;
                inUse.push_back(*spare);
                strokes.push_back({*spare, {}});
            } else {
                fits = false;
                break;
            }
        }
        if (!fits) break;
        batch_.push_back(std::move(strokes));
    }
    delay_ = keymap_->hasPending() ? (keymap_->isFull() ? reassignSettle : mapSettle) : 0ms;
    if (!keymap_->apply()) return 0;
    XSync(display, False);
    connection_.processEvents();
    return connection_.isOpen() ? static_cast<int>(batch_.size()) : 0;
}

bool X11KeySynthesizer::typePrepared(int index) {
    if (index < 0 || index >= static_cast<int>(batch_.size())) return false;
    bool sent = true;
    for (const KeyStroke& keyStroke : batch_[index])
        sent = stroke(keyStroke) && sent;
    // A later batch may give this one's spare keycodes to other keysyms.
    if (index + 1 == static_cast<int>(batch_.size()) && batchUsesSpares_) pingFocusedProgram();
    if (Display* display = connection_.display()) XFlush(display);
    return sent && connection_.isOpen();
}

bool X11KeySynthesizer::typedKeysRead() {
    if (pingAnswered_ || !connection_.isOpen()) return true;
    connection_.processEvents();
    return pingAnswered_ || !connection_.isOpen();
}

// The X server hands a program its events in the order they came: once the program has answered a
// ping (_NET_WM_PING, which window managers send to find hung programs) sent after the keys, it has
// looked every one of them up. A program that does not take pings is not asked.
void X11KeySynthesizer::pingFocusedProgram() {
    pingAnswered_ = true;
    Display* display = connection_.display();
    if (!display) return;
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    connection_.clearError();
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // The focus can be a window inside the program's top-level one, which says what it takes.
    Window target = focus;
    while (target != None && target != PointerRoot && target != root) {
        Atom* taken = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, target, &taken, &count)) {
            const bool answers = std::find(taken, taken + count, ping) != taken + count;
            XFree(taken);
            if (!answers) return;
            break;
        }
        Window parent = None, rootReturn = None;
        Window* children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(display, target, &rootReturn, &parent, &children, &childCount)) return;
        if (children) XFree(children);
        target = parent;
    }
    if (target == None || target == PointerRoot || target == root || connection_.hadError()) return;

    // Pongs go to the root window, to whoever listens there to its own structure (Qt sends them so)
    // or to its children's (GTK does).
    if (!rootMaskBefore_) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, root, &attributes)) return;
        rootMaskBefore_ = attributes.your_event_mask;
        XSelectInput(display, root,
                     attributes.your_event_mask | StructureNotifyMask | SubstructureNotifyMask);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = ++pingToken_; // in place of a timestamp: the program sends it back
    event.xclient.data.l[2] = static_cast<long>(target);
    pingAtom_ = ping;
    pingAnswered_ = !XSendEvent(display, target, False, NoEventMask, &event);
}

void X11KeySynthesizer::stopWatchingRoot() {
    if (!rootMaskBefore_) return;
    if (Display* display = connection_.display())
        XSelectInput(display, DefaultRootWindow(display), *rootMaskBefore_);
    rootMaskBefore_.reset();
}

void X11KeySynthesizer::endTyping() {
    batch_.clear();
    delay_ = 0ms;
    pingAnswered_ = true;
    stopWatchingRoot();
    if (!typing_) return;
    typing_ = false;
    if (Display* display = connection_.display()) {
        if (capsLockWasOn_) XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
        XFlush(display);
    }
    capsLockWasOn_ = false;
    if (keymap_ && keymap_->hasSpares()) clearTimer_.start(clearAfterMs);
}

void X11KeySynthesizer::clearSpares() {
    clearTimer_.stop();
    if (!keymap_ || typing_ || !connection_.display()) return;
    keymap_->clearSpares();
    XFlush(connection_.display());
}

} // namespace quorvel::x11
