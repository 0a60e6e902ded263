/*
 * Sends key events through XTest, by default on the server's own XTest keyboard and, while added_
 * is set, on the one that comes with a second master device. addKeyboard() sets added_, unplug()
 * clears it, and key() picks the route from it at each call. All of these need an open display.
 */
#include "XKeyDriver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace quorvel::test {

XKeyDriver::XKeyDriver(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

XKeyDriver::~XKeyDriver() {
    // After abandon() this skips both the unplugging and the close.
    if (!display_) return;
    if (added_) unplug();
    XCloseDisplay(display_);
}

int XKeyDriver::keycode(unsigned long keysym) const {
    return XKeysymToKeycode(display_, keysym);
}

void XKeyDriver::key(int keycode, bool press) {
    if (added_) {
        XTestFakeDeviceKeyEvent(display_, static_cast<XDevice*>(added_), keycode, press, nullptr, 0,
                                CurrentTime);
    } else {
        XTestFakeKeyEvent(display_, keycode, press, CurrentTime);
    }
    // Waits until the server has processed the event, so the key is in before the caller goes on.
    XSync(display_, False);
}

bool XKeyDriver::addKeyboard() {
    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = const_cast<char*>("qvtest");
    add.send_core = True;
    add.enable = True;
    if (XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1) != Success)
        return false;
    XSync(display_, False);
    // The server names the new devices after the master: "qvtest" gives "qvtest keyboard" and,
    // attached to it, "qvtest XTEST keyboard".
    const int xtest = findDevice("qvtest XTEST keyboard");
    masterKeyboard_ = findDevice("qvtest keyboard");
    if (xtest < 0 || masterKeyboard_ < 0) return false;
    added_ = XOpenDevice(display_, static_cast<XID>(xtest));
    return added_ != nullptr;
}

void XKeyDriver::unplug() {
    XCloseDevice(display_, static_cast<XDevice*>(added_));
    added_ = nullptr;
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = masterKeyboard_;
    remove.return_mode = XIFloating;
    XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    XSync(display_, False);
}

// Gives -1 when no device has the name; of several with the same name, the last listed wins.
int XKeyDriver::findDevice(const char* name) const {
    int count = 0, id = -1;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(devices[i].name, name) == 0) id = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return id;
}

} // namespace quorvel::test
