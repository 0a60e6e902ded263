// Keys pressed on an X display the way a keyboard would, through XTest from a connection of the
// test's own (the backend tells its own synthesised keys apart, not other XTest input). It can also
// add a second keyboard (a master device with an XTest keyboard of its own) and unplug it.
#pragma once

#include <QString>

typedef struct _XDisplay Display;

namespace quorvel::test {

class XKeyDriver {
public:
    explicit XKeyDriver(const QString& display = {});
    ~XKeyDriver();
    XKeyDriver(const XKeyDriver&) = delete;
    XKeyDriver& operator=(const XKeyDriver&) = delete;

    bool isOpen() const { return display_ != nullptr; }

    int keycode(unsigned long keysym) const;
    void press(unsigned long keysym) { key(keycode(keysym), true); }
    void release(unsigned long keysym) { key(keycode(keysym), false); }
    void tap(unsigned long keysym) {
        press(keysym);
        release(keysym);
    }
    void key(int keycode, bool press);

    // From here on, keys go through a second keyboard, until it is unplugged.
    bool addKeyboard();
    // Removes the second keyboard (with its master device), keys still held on it included.
    void unplug();
    // Lets go of the connection without closing it (keys stay held) before its display is stopped.
    void abandon() { display_ = nullptr; }

private:
    int findDevice(const char* name) const;

    Display* display_ = nullptr;
    void* added_ = nullptr; // the XDevice of the second keyboard's XTest device
    int masterKeyboard_ = -1;
};

} // namespace quorvel::test
