/*
 * Copies the argument pointers, probes the displays and inserts the chosen platform right after
 * the program's name.
 */
#include "quorvel/platform/session/QtPlatformArguments.h"

#include "quorvel/platform/session/QtPlatformChoice.h"

#include <cstdio>

namespace quorvel::session {
namespace {

// A writable array with static lifetime, since argv holds plain char pointers that Qt may keep.
char platformOption[] = "-platform";

} // namespace

QtPlatformArguments::QtPlatformArguments(const char* program, int argc, char** argv)
    : arguments_(argv, argv + argc) {
    const QtPlatformChoice choice =
        chooseQtPlatform(QProcessEnvironment::systemEnvironment(), probeDisplayOffer());
    if (choice.platform.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(choice.error));
    } else {
        if (!choice.note.isEmpty()) std::fprintf(stderr, "%s: %s\n", program, qPrintable(choice.note));
        platform_ = choice.platform.toLocal8Bit();
        // The inserted pointer refers to platform_'s own buffer, so platform_ must not change
        // afterwards.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !arguments_.empty())
            arguments_.insert(arguments_.begin() + 1, {platformOption, platform_.data()});
    }
    // Counted before the closing null is added: "app file" gives 4, and argv()[4] is null.
    count_ = int(arguments_.size());
    arguments_.push_back(nullptr);
}

} // namespace quorvel::session
