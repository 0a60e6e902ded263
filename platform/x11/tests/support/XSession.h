// A private X desktop for a test process (scripts/testenv/x-session): started on demand, its
// variables put into this process's environment, stopped when the object goes. If the process dies
// first, the session stops by itself.
#pragma once

#include "ScriptSession.h"

namespace quorvel::test {

class XSession : public ScriptSession {
public:
    XSession() : ScriptSession(scriptPath(), QStringLiteral("QV_X_SESSION")) {}

    // For a test main: the session this process already runs in (QV_X_SESSION set) or a new one, and
    // Qt on its X server.
    bool joinOrStart(const QStringList& options = {}) {
        if (qEnvironmentVariableIsEmpty("QV_X_SESSION") && !start(options)) return false;
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    QString display() const { return value(QStringLiteral("DISPLAY")); }

    static QString scriptPath() { return QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/x-session"); }
};

} // namespace quorvel::test
