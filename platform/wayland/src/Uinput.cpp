/*
 * Creates a keyboard device in the kernel and writes key events into it. UinputKeyInjector calls
 * its opener on first need, keeps the device, and after a failure waits five seconds before the
 * next try. A key goes in as two events, the change itself and a sync report that ends the group
 * for readers.
 */
#include "Uinput.h"

#include "WaylandLogging.h"

#include <QDateTime>

#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvel::wayland {
namespace {

class KernelUinputDevice final : public UinputDevice {
public:
    explicit KernelUinputDevice(int fd) : fd_(fd) {}
    ~KernelUinputDevice() override {
        // Needs the descriptor, so it comes before the close.
        ioctl(fd_, UI_DEV_DESTROY);
        ::close(fd_);
    }
    bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return ::write(fd_, &event, sizeof event) == ssize_t(sizeof event);
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<UinputDevice> createUinputKeyboard(const QString& path, QString* error) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Reads errno before closing, which may change it, so call this straight after the step that
    // failed.
    auto fail = [&](const char* step) -> std::unique_ptr<UinputDevice> {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QLatin1StringView(step), path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0) ::close(fd);
        return nullptr;
    };
    if (fd < 0) return fail("cannot open");
    // The event types and keys have to be declared before UI_DEV_CREATE.
    if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0)
        return fail("cannot set up");
    // Every key of a full keyboard, so that the compositor takes the device for one.
    for (int key = KEY_ESC; key <= KEY_MICMUTE; ++key)
        ioctl(fd, UI_SET_KEYBIT, key);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x5156; // "QV"
    setup.id.product = 0x0001;
    // `setup` starts zeroed and its last byte is never written, so the name stays terminated.
    std::strncpy(setup.name, virtualKeyboardName, UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0)
        return fail("cannot create a device on");
    return std::make_unique<KernelUinputDevice>(fd);
}

UinputKeyInjector::UinputKeyInjector(Opener opener) : opener_(std::move(opener)) {}

bool UinputKeyInjector::ensureOpen() const {
    if (device_) return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // After a failure at 10000 ms, a call at 12000 returns false without opening; one at 15000
    // tries again.
    if (attempted_ && now - lastAttempt_ < 5000) return false;
    attempted_ = true;
    lastAttempt_ = now;
    QString error;
    device_ = opener_ ? opener_(&error) : nullptr;
    if (!device_) qCInfo(lcWayland).noquote() << "No virtual keyboard:" << error;
    return device_ != nullptr;
}

void UinputKeyInjector::release() {
    device_.reset();
    // Lets the next use open at once, without the wait.
    attempted_ = false;
}

bool UinputKeyInjector::isReady() const {
    return ensureOpen();
}

bool UinputKeyInjector::key(int evdevCode, bool pressed) {
    if (!ensureOpen()) return false;
    const bool sent = device_->write(EV_KEY, std::uint16_t(evdevCode), pressed ? 1 : 0);
    // The write stands before `sent`, so the report goes out even when the key event failed.
    return device_->write(EV_SYN, SYN_REPORT, 0) && sent;
}

} // namespace quorvel::wayland
