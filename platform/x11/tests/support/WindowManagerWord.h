// The window manager's word on the active window switched off for a test or a benchmark: its list of the
// EWMH hints it supports (_NET_SUPPORTED on the root window) without _NET_ACTIVE_WINDOW, as a window
// manager without it has the list; put back when the object goes.
#pragma once

#include <vector>

typedef struct _XDisplay Display;

namespace quorvel::test {

class WindowManagerWord {
public:
    WindowManagerWord();
    ~WindowManagerWord();
    WindowManagerWord(const WindowManagerWord&) = delete;
    WindowManagerWord& operator=(const WindowManagerWord&) = delete;

    // Leaves _NET_ACTIVE_WINDOW out of _NET_SUPPORTED; false where the list has none to leave out.
    bool switchOff();
    void restore();

private:
    Display* display_;
    std::vector<unsigned long> saved_;
};

} // namespace quorvel::test
