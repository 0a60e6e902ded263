/*
 * Leaves updating to the package manager: a check looks nothing up and tells the observer given to
 * start(), through the event loop, that there is no update.
 */
#include "quorvel/core/models/AppUpdater.h"

using namespace Qt::StringLiterals;

namespace quorvel {

void PackageManagerUpdater::start(Observer observer) {
    observer_ = std::move(observer);
}

void PackageManagerUpdater::checkForUpdates() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            if (observer_.noUpdateFound) observer_.noUpdateFound();
        },
        Qt::QueuedConnection);
}

QString PackageManagerUpdater::explanation() const {
    return u"Quorvel is updated by your system's package manager."_s;
}

} // namespace quorvel
