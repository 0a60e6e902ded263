// An application state whose files all lie in one test folder.
#pragma once

#include "quorvel/core/state/AppState.h"

#include <QString>

namespace quorvel::test {

// Nothing is created on disk here; the paths only name where the files will lie. The clock and the
// login item are held by address, so both must outlive any state opened with this environment.
inline AppStateEnvironment environmentIn(const QString& folder, Clock& clock, LoginItem& login) {
    AppStateEnvironment env;
    env.settingsPath = folder + u"/config/settings.json";
    env.sessionsPath = folder + u"/data/history/sessions.json";
    env.counterPath = folder + u"/data/history/keystrokes.json";
    env.transcriptsPath = folder + u"/data/transcripts.json";
    env.recordingsFolder = folder + u"/data/recordings";
    env.vocabularyPath = folder + u"/data/vocabulary.json";
    env.clock = &clock;
    env.loginItem = &login;
    return env;
}

} // namespace quorvel::test
