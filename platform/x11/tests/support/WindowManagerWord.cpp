/*
 * Rewrites the root window's _NET_SUPPORTED over an X connection of its own and keeps the full
 * list in saved_ until restore() writes it back. Call switchOff() once before each restore(): it
 * saves whatever list it finds, a shortened one too.
 */
#include "WindowManagerWord.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvel::test {

WindowManagerWord::WindowManagerWord() : display_(XOpenDisplay(nullptr)) {}

WindowManagerWord::~WindowManagerWord() {
    restore();
    if (display_) XCloseDisplay(display_);
}

bool WindowManagerWord::switchOff() {
    if (!display_) return false;
    const Atom supported = XInternAtom(display_, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) != Success ||
        !data) {
        return false;
    }
    // Xlib hands over format 32 items as longs, whatever their width on the platform, so both
    // lists hold unsigned long.
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    saved_.assign(atoms, atoms + count);
    XFree(data);
    std::vector<unsigned long> without;
    for (unsigned long atom : saved_) {
        if (atom != active) without.push_back(atom);
    }
    XChangeProperty(display_, DefaultRootWindow(display_), supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(without.data()), int(without.size()));
    XSync(display_, False);
    // True only if exactly one entry went: 60 atoms saved and 59 kept give true, 60 and 60 false.
    return without.size() + 1 == saved_.size();
}

void WindowManagerWord::restore() {
    // With saved_ empty there is nothing to put back, so the destructor's call after an explicit
    // one writes nothing.
    if (!display_ || saved_.empty()) return;
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTED", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(saved_.data()),
                    int(saved_.size()));
    XSync(display_, False);
    saved_.clear();
}

} // namespace quorvel::test
