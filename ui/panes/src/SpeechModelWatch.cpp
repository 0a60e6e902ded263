/*
 * Polls the transcriber on a timer and turns its state into SpeechFacts, emitting changed() only
 * when the facts differ from the last ones. poll() builds a fresh value each time and compares it
 * with facts_; read_ tells whether there has been an earlier poll to compare with.
 */
#include "SpeechModelWatch.h"

#include "quorvel/core/speech/ParakeetTranscriber.h"

namespace quorvel {
namespace {

SpeechFacts::Kind kindOf(ParakeetTranscriber::State::Kind kind) {
    using K = ParakeetTranscriber::State::Kind;
    switch (kind) {
    case K::failed:
        return SpeechFacts::Kind::failed;
    case K::unloaded:
        return SpeechFacts::Kind::unloaded;
    case K::loading:
        return SpeechFacts::Kind::loading;
    case K::ready:
        return SpeechFacts::Kind::ready;
    }
    return SpeechFacts::Kind::unloaded;
}

std::optional<SpeechFacts::Stage> stageOf(std::optional<ParakeetTranscriber::ProgressSnapshot::Stage> stage) {
    using S = ParakeetTranscriber::ProgressSnapshot::Stage;
    if (!stage) return std::nullopt;
    switch (*stage) {
    case S::preparing:
        return SpeechFacts::Stage::preparing;
    case S::downloading:
        return SpeechFacts::Stage::downloading;
    case S::compiling:
        return SpeechFacts::Stage::converting;
    }
    return std::nullopt;
}

} // namespace

SpeechModelWatch::SpeechModelWatch(ParakeetTranscriber& transcriber, QObject* parent)
    : QObject(parent), transcriber_(transcriber) {
    timer_.setInterval(pollInterval);
    connect(&timer_, &QTimer::timeout, this, &SpeechModelWatch::poll);
    timer_.start();
    // Fills facts_ before construction ends instead of one interval later; nobody can be connected
    // to changed() yet at this point.
    poll();
}

void SpeechModelWatch::poll() {
    const ParakeetTranscriber::State state = transcriber_.state();
    SpeechFacts next;
    next.kind = kindOf(state.kind);
    next.failure = state.failure;
    // Outside loading the progress fields keep their defaults, so figures from a finished or
    // failed load do not linger.
    if (next.kind == SpeechFacts::Kind::loading) {
        const auto snapshot = transcriber_.progressSnapshot();
        next.stage = stageOf(snapshot.stage);
        next.fraction = snapshot.fraction;
        next.completedBytes = snapshot.completedBytes;
        // A snapshot without a positive total falls back on the transcriber's own figure.
        next.expectedBytes =
            snapshot.expectedBytes > 0 ? snapshot.expectedBytes : transcriber_.expectedBytes();
    }
    // The files are looked at when the state moves, not at every poll.
    next.onDisk = read_ && next.kind == facts_.kind ? facts_.onDisk : transcriber_.isModelDownloaded();
    const bool first = !read_;
    read_ = true;
    // The first poll gets through even if its facts equal the defaults.
    if (!first && next == facts_) return;
    // Stored before the signal, so a slot that reads the facts finds the new ones.
    facts_ = next;
    emit changed();
}

} // namespace quorvel
