// The first-start flow's record of operations on the real services: the speech model's download, the
// backend's tier manifest and the tier downloads, the recorder, recogniser and polish for the try-out,
// the settings through the action table, and the pill for its preview.
#pragma once

#include "quorvel/core/onboarding/OnboardingEngine.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class AppState;
class DictationServices;
class LLMDownloadManager;
class ModelDownloadManager;
class ParakeetTranscriber;

struct LiveOnboardingParts {
    AppState& state;
    DictationServices& road; // the recorder, level meter, recogniser and polish of the try-out
    ParakeetTranscriber& transcriber;
    ModelDownloadManager& speechDownloads; // installs `transcriber`'s model
    LLMDownloadManager& tierDownloads;
    std::function<void(bool shown)> previewPill; // shown: placed and shown at rest; hidden: reset first
    // Free bytes on the file system of a folder; none when not known (then nothing is refused).
    std::function<std::optional<qint64>(const QString& folder)> freeBytes;
};

// Everything referred to outlives the record. Built once, on the main thread; downloads it starts
// belong to their managers and run on without it.
OnboardingEngine liveOnboardingEngine(LiveOnboardingParts parts);

} // namespace quorvel
