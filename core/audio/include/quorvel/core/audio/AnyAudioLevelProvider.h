// Gives a view one provider type whatever the source: keeps a level of its own, set from the wrapped
// provider's published levels one main-loop turn after they were published, and passes start and stop on.
#pragma once

#include "quorvel/core/audio/AudioLevelProvider.h"

#include <QPointer>

namespace quorvel {

class AnyAudioLevelProvider final : public AudioLevelProvider {
    Q_OBJECT
public:
    explicit AnyAudioLevelProvider(AudioLevelProvider* base, QObject* parent = nullptr);

    float level() const override { return level_; }
    void start() override;
    void stop() override;

private:
    void setLevel(float level);

    float level_ = 0.0f;
    QPointer<AudioLevelProvider> base_;
};

} // namespace quorvel
