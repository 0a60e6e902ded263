// A program's command line for its Q(Gui)Application, with the platform chooseQtPlatform picks for this
// session put in ("-platform NAME" after the program's name) unless QT_QPA_PLATFORM names one. Passed as
// an argument rather than set in the environment, so that programs started from here choose their own.
// Made before the application object, which would abort on a display it cannot open.
#pragma once

#include <QByteArray>

#include <vector>

namespace quorvel::session {

class QtPlatformArguments {
public:
    // Says on standard error, after "`program`: ", the choice's note, or why no platform is usable.
    QtPlatformArguments(const char* program, int argc, char** argv);
    QtPlatformArguments(const QtPlatformArguments&) = delete;
    QtPlatformArguments& operator=(const QtPlatformArguments&) = delete;

    // False when no platform is usable: the program ends there, with exit status 2.
    bool usable() const { return !platform_.isEmpty(); }
    // For the application object, which keeps them: this object outlives it.
    int& argc() { return count_; }
    char** argv() { return arguments_.data(); }

private:
    QByteArray platform_;
    std::vector<char*> arguments_;
    int count_ = 0;
};

} // namespace quorvel::session
