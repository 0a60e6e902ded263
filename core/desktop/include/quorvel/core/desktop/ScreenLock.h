// Whether this login session's screen is locked, as the desktop tells it. While it is, the keyboard
// belongs to the locker's password prompt: a key watched through the whole desktop still arrives, but
// nothing may be recorded for it nor typed. The desktop backends implement it; main thread only.
#pragma once

#include <QObject>

namespace quorvel {

class ScreenLock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Where the desktop tells nothing (no service answers), the screen counts as unlocked.
    virtual bool isLocked() const = 0;

signals:
    void lockedChanged(bool locked);
};

} // namespace quorvel
