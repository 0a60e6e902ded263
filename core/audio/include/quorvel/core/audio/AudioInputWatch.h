// The inputs that can record, kept current for a view that shows them: the list as last heard and a
// signal whenever it changes (a microphone plugged in or out). The sound-server backend implements it;
// it never makes its caller wait for the server. Main thread.
#pragma once

#include "quorvel/core/audio/AudioInputDevices.h"

#include <QObject>

#include <vector>

namespace quorvel {

class AudioInputWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // As AudioInputDevices::list() gave it last; empty until the server first answers, and without one.
    virtual const std::vector<AudioInputDevice>& devices() const = 0;
    // Asks the server again (a view opening); the answer comes as devicesChanged when it differs.
    virtual void refresh() = 0;

signals:
    void devicesChanged();
};

} // namespace quorvel
