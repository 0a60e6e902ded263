// The speech model's state as the Models pane shows it, read from the recogniser three times a second
// while the pane is open: whatever starts its warm-up (a take, the pane's own button), the row follows.
#pragma once

#include "TierRowRules.h"

#include <QObject>
#include <QTimer>

namespace quorvel {

class ParakeetTranscriber;

class SpeechModelWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{333};

    // The recogniser outlives the watch.
    explicit SpeechModelWatch(ParakeetTranscriber& transcriber, QObject* parent = nullptr);

    const SpeechFacts& facts() const { return facts_; }
    // Reads the recogniser now.
    void poll();

signals:
    void changed();

private:
    ParakeetTranscriber& transcriber_;
    QTimer timer_;
    SpeechFacts facts_;
    bool read_ = false;
};

} // namespace quorvel
