#include "quorvel/core/audio/AnyAudioLevelProvider.h"

namespace quorvel {

AnyAudioLevelProvider::AnyAudioLevelProvider(AudioLevelProvider* base, QObject* parent)
    : AudioLevelProvider(parent), base_(base) {
    // Queued even from the same thread: the wrapper sees a level on the next turn of the main loop, as
    // a view expects. The connection ends with either object.
    if (base)
        connect(base, &AudioLevelProvider::levelChanged, this, &AnyAudioLevelProvider::setLevel,
                Qt::QueuedConnection);
}

void AnyAudioLevelProvider::start() {
    if (base_) base_->start();
}

void AnyAudioLevelProvider::stop() {
    if (base_) base_->stop();
}

void AnyAudioLevelProvider::setLevel(float level) {
    level_ = level;
    emit levelChanged(level); // every assignment, changed or not
}

} // namespace quorvel
