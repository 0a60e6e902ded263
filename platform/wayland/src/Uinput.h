// A virtual keyboard through the kernel's uinput device: what the compositor sees as one more
// keyboard. Needs write access to /dev/uinput (the udev rule of this repository gives it to the
// "input" group).
#pragma once

#include "KeyInjector.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel::wayland {

// The name the virtual keyboard has, by which the key reader leaves our own keys out.
inline constexpr const char* virtualKeyboardName = "quorvel virtual keyboard";

// One created uinput device, as events go into it.
class UinputDevice {
public:
    virtual ~UinputDevice() = default;
    virtual bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) = 0;
};

// Creates the virtual keyboard at `path`; none (with the reason in `error`) when it cannot.
std::unique_ptr<UinputDevice> createUinputKeyboard(const QString& path, QString* error);

class UinputKeyInjector final : public KeyInjector {
public:
    using Opener = std::function<std::unique_ptr<UinputDevice>(QString* error)>;
    // The device is created on the first call of isReady or key and kept; a failure is tried again
    // at most every few seconds.
    explicit UinputKeyInjector(Opener opener);

    bool isReady() const override;
    bool key(int evdevCode, bool pressed) override;
    // Removes the virtual keyboard; the next use creates it again.
    void release();

private:
    bool ensureOpen() const;

    Opener opener_;
    mutable std::unique_ptr<UinputDevice> device_;
    mutable qint64 lastAttempt_ = 0;
    mutable bool attempted_ = false;
};

} // namespace quorvel::wayland
