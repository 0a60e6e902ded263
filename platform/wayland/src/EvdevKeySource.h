// The whole desktop's keyboard from the kernel's input devices (/dev/input/event*), for Wayland
// sessions without a shortcut portal: every key of every keyboard, read beside the compositor and
// never consumed. Keyboards that come and go are followed; one unplugged mid-take has its keys
// reported released. Needs read access to the event devices (the "input" group).
#pragma once

#include "XkbLayout.h"
#include "quorvel/core/desktop/HeldKeyboardKeys.h"
#include "quorvel/core/desktop/KeyEventSource.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

namespace quorvel::wayland {

// How the event device nodes are opened and asked; the kernel's by default, recorded streams in
// tests.
class InputDeviceAccess {
public:
    virtual ~InputDeviceAccess() = default;
    // Opens the node for reading without blocking; -1 when it cannot.
    virtual int open(const QString& path) = 0;
    // Whether the opened node is a keyboard, and not our own virtual one.
    virtual bool isKeyboard(int fd) = 0;
    // The keys the device holds now, to catch up after the kernel dropped events; none when it
    // cannot tell.
    virtual std::optional<std::set<int>> heldKeys(int fd) = 0;
};
std::unique_ptr<InputDeviceAccess> kernelInputDevices();

class EvdevKeySource final : public QObject, public KeyEventSource {
    Q_OBJECT
public:
    // `layout` gives the symbols of the keys (none: US English); both must outlive the source.
    EvdevKeySource(QString folder, InputDeviceAccess& access, std::function<const XkbLayout*()> layout,
                   QObject* parent = nullptr);
    ~EvdevKeySource() override;

    // False when no keyboard can be read (event devices there, none readable).
    bool start(Listener listener) override;
    void stop() override;
    std::optional<HeldKeys> heldKeys() override;

    // Whether a keyboard's events could be read, without opening anything: the folder holds event
    // devices and at least one of them is readable.
    static bool canRead(const QString& folder);
    // The keyboards being read now.
    int keyboardCount() const { return int(devices_.size()); }
    // While paused (the login session is not in front) no keyboard is read: those open are closed and
    // their held keys released; reading starts again when the pause ends. Start and stop work as ever.
    void setPaused(bool paused);

private:
    struct Device {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray pending;    // a part of an event the last read left
        bool dropping = false; // the kernel dropped events: skip to the next report
    };

    void rescan();
    // The folder looked at again in half a second, a few times at most.
    void rescanSoon();
    void openDevice(const QString& path);
    void readDevice(const QString& path);
    void handleKey(Device& device, int code, int value);
    void resync(Device& device);
    void dropDevice(const QString& path);
    std::uint32_t keysym(int code);
    void publishFlags();
    void deliver(const KeyEvent& event);

    QString folder_;
    InputDeviceAccess& access_;
    std::function<const XkbLayout*()> layout_;
    std::unique_ptr<XkbLayout> fallbackLayout_;
    Listener listener_;
    bool running_ = false;
    bool paused_ = false;
    unsigned generation_ = 0; // rises with every stop: a listener may stop and start us mid-read
    QFileSystemWatcher watcher_;
    std::map<QString, Device> devices_;
    std::set<QString> ignored_; // opened once and found not to be keyboards
    int reopenTries_ = 0;       // a new node may be readable only once udev has set its rights
    HeldKeyboardKeys held_;     // by the device's file descriptor
};

} // namespace quorvel::wayland
