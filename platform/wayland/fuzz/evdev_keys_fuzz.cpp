// libFuzzer target: the kernel's key-event stream as the Wayland backend reads it from the input devices,
// and the key names the hotkeys are stored under.
//
// Input layout: byte 0: how many keyboards (1-3) and whether the kernel can tell the held keys after a
// drop (bit 2); then records of 4 bytes, each for the keyboard its first byte's low bits pick:
//   0 EV_KEY (code: bytes 1-2, value: byte 3 as a signed number), 1 SYN_REPORT, 2 SYN_DROPPED,
//   3 any other event (type: byte 1), 4 a cut-off key event (its first 1-23 bytes: the stream is out of
//   step from there), 5-7 a key name (bytes 1-3, zero bytes left out) given to KeySpec.
// Every keyboard's stream ends, as it does when the keyboard is unplugged.
// What must hold, beside no crash or hang: every key-down of a key not held is followed by its key-up,
// and once every keyboard is gone nothing is held and the flags are back to none; a key name parses the
// same with spaces around it, and a modifier it names has flags.
#include "EvdevKeySource.h"
#include "FuzzSupport.h"
#include "quorvel/core/desktop/KeySpec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::wayland;
using namespace Qt::StringLiterals;

namespace {

// Event nodes whose reads come from pipes holding each keyboard's whole stream, written before the
// reader opens them; the write end is closed, so the stream ends where the input does.
class RecordedDevices final : public InputDeviceAccess {
public:
    int open(const QString& path) override {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        const QByteArray& stream = streams[path];
        QV_FUZZ_CHECK(::write(fds[1], stream.constData(), size_t(stream.size())) == stream.size(), "pipe");
        ::close(fds[1]);
        return fds[0];
    }
    bool isKeyboard(int) override { return true; }
    std::optional<std::set<int>> heldKeys(int) override {
        return knowsHeld ? std::optional(std::set<int>{}) : std::nullopt;
    }

    std::map<QString, QByteArray> streams;
    bool knowsHeld = false;
};

QByteArray record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    const input_event event{{}, type, code, value};
    return {reinterpret_cast<const char*>(&event), qsizetype(sizeof event)};
}

void checkKeyName(const uint8_t* bytes) {
    QByteArray text(reinterpret_cast<const char*>(bytes), 3);
    text.replace('\0', QByteArray());
    const QString name = QString::fromUtf8(text);
    const auto spec = KeySpec::parse(name);
    QV_FUZZ_CHECK(KeySpec::parse(u" \t"_s + name + u" "_s) == spec, text.toStdString());
    if (spec && spec->isModifier()) QV_FUZZ_CHECK(spec->flags() != 0, text.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static int argc = 1;
    static char name[] = "evdev-keys-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
    static const fuzz::ScratchFolder folder;
    folder.reset();

    RecordedDevices devices;
    devices.knowsHeld = data[0] & 4;
    const int keyboards = 1 + data[0] % 3;
    std::vector<QString> paths;
    for (int i = 0; i < keyboards; ++i) {
        paths.push_back(QDir(QString::fromStdString(folder.path())).filePath(u"event%1"_s.arg(i)));
        QFile(paths.back()).open(QIODevice::WriteOnly);
        devices.streams[paths.back()];
    }
    for (size_t at = 1; at + 4 <= size; at += 4) {
        const uint8_t* r = data + at;
        QByteArray& stream = devices.streams[paths[size_t(r[0] & 3) % paths.size()]];
        switch (r[0] >> 2 & 7) {
        case 0:
            stream += record(EV_KEY, std::uint16_t(r[1] | r[2] << 8), std::int8_t(r[3]));
            break;
        case 1:
            stream += record(EV_SYN, SYN_REPORT, 0);
            break;
        case 2:
            stream += record(EV_SYN, SYN_DROPPED, 0);
            break;
        case 3:
            stream += record(r[1], std::uint16_t(r[2]), std::int8_t(r[3]));
            break;
        case 4:
            stream += record(EV_KEY, r[2], 1).left(1 + r[1] % 23);
            break;
        default:
            checkKeyName(r + 1);
            break;
        }
    }

    std::map<std::uint16_t, int> down; // keys whose last event was a key-down
    ModifierFlags flags = 0;
    // One layout for every run: making a keymap takes longer than a run.
    static const std::unique_ptr<XkbLayout> us = XkbLayout::fromNames(u"us"_s);
    EvdevKeySource source(QString::fromStdString(folder.path()), devices, [] { return us.get(); });
    const bool started = source.start({.onEvent =
                                           [&](const KeyEvent& event) {
                                               switch (event.type) {
                                               case KeyEvent::Type::flagsChanged:
                                                   flags = event.flags;
                                                   break;
                                               case KeyEvent::Type::keyDown:
                                                   down[*event.code] = 1;
                                                   break;
                                               case KeyEvent::Type::keyUp:
                                                   down.erase(*event.code);
                                                   break;
                                               }
                                           },
                                       .onLost = {}});
    QV_FUZZ_CHECK(started, "the keyboards could not be read");
    // Every stream was read to its end as the keyboards were opened.
    QV_FUZZ_CHECK(source.keyboardCount() == 0, "a keyboard whose stream ended is still read");
    QV_FUZZ_CHECK(down.empty(), "a key-down without its key-up");
    QV_FUZZ_CHECK(flags == 0, "modifier flags left on");
    const auto held = source.heldKeys();
    QV_FUZZ_CHECK(held && held->codes.empty() && held->flags == 0, "keys still held");
    source.stop();
    folder.check();
    return 0;
}
