// What the pill needs of a level source: a level in 0..1, its changes, start and stop. Lives on the
// main thread.
#pragma once

#include <QObject>

namespace quorvel {

class AudioLevelProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual float level() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    // A new subscriber reads level() first; this then carries every level the provider publishes.
    void levelChanged(float level);
};

} // namespace quorvel
