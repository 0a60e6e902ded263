// What the panes may use, filled in by the application: a pane reaches the system through these and
// through the state's action table, never through the shell.
#pragma once

namespace quorvel {

class AppState;
class AudioInputWatch;
class Clock;
class LLMDownloadManager;
class ModelDownloadManager;
class ParakeetTranscriber;
class UpdateController;

struct PaneServices {
    AppState& state;
    UpdateController* updates = nullptr;    // none where the application has no update check
    AudioInputWatch* microphones = nullptr; // the inputs as the sound server lists them; none offers only
                                            // the system's default
    Clock* clock = nullptr;                 // today's date and the time of day; none: the system clock
    // The polish tiers' downloads (the update controller queues them here); with `updates`, the
    // Models and Updates panes have their views.
    LLMDownloadManager* tierDownloads = nullptr;
    // The speech recogniser, whose model the Models pane shows, and its download; none: the pane shows
    // the model as the one in use.
    ParakeetTranscriber* speechModel = nullptr;
    ModelDownloadManager* speechDownload = nullptr;
};

} // namespace quorvel
