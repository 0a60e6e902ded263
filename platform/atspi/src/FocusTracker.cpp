#include "FocusTracker.h"

namespace quorvel::atspi {
namespace {

constexpr quint64 ownIDs = quint64(1) << 63;
constexpr qsizetype maxKnownTopLevels = 4096; // then the numbering starts afresh

} // namespace

FocusTracker::FocusTracker(TopLevelLookup lookup) : lookup_(std::move(lookup)) {}

quint64 FocusTracker::idOf(const Ref& topLevel) {
    const QString key = topLevel.service + u' ' + topLevel.path;
    if (const auto it = ids_.constFind(key); it != ids_.constEnd()) return *it;
    if (ids_.size() >= maxKnownTopLevels) ids_.clear(); // ids only ever grow, so none is reused
    return ids_[key] = ownIDs | nextID_++;
}

void FocusTracker::set(QString application, std::optional<Ref> topLevel, std::optional<Ref> object,
                       bool announced) {
    ++generation_;
    // The program's top-level named at last, where the focus was already known to be in it: the same
    // window as before, so that a check under way does not take it for another.
    if (topLevel && !focus_.topLevel && window_ && focus_.application == topLevel->service &&
        application == focus_.application) {
        ids_[topLevel->service + u' ' + topLevel->path] = *window_;
    }
    focus_.eventSeen = focus_.eventSeen || announced;
    focus_.application = std::move(application);
    focus_.topLevel = std::move(topLevel);
    focus_.object = std::move(object);
    if (focus_.topLevel)
        window_ = idOf(*focus_.topLevel);
    else if (focus_.application.isEmpty())
        window_.reset();
    else
        window_ = ownIDs | nextID_++; // a window of its own, equal to no other
    lookingUp_ = false;
    if (onChange) onChange();
}

void FocusTracker::activated(const Ref& topLevel) {
    if (focus_.topLevel == topLevel) return;
    // The focus within the window comes with its own event.
    set(topLevel.service, topLevel, std::nullopt);
}

void FocusTracker::deactivated(const Ref& topLevel) {
    // A program that says late that it lost the focus (Qt's comes after the next program's
    // activation) changes nothing, unless it is still the one in front.
    const bool inFront =
        focus_.topLevel ? *focus_.topLevel == topLevel : focus_.application == topLevel.service;
    if (!inFront) return;
    set(QString(), std::nullopt, std::nullopt);
}

void FocusTracker::focused(const Ref& object) {
    if (focus_.topLevel == object) return;
    if (object.service != focus_.application) {
        // Another program, whatever its window events say later: the window in front is no longer
        // the one it was. Which of its top-levels it is, is looked up.
        set(object.service, std::nullopt, object);
        lookingUp_ = true;
    } else {
        focus_.object = object;
        if (onChange) onChange();
    }
    // Within one program the window events tell a move between its top-levels as a rule; the lookup
    // catches one that does not.
    lookUp(object);
}

void FocusTracker::lookUp(const Ref& object) {
    const std::uint64_t asked = generation_;
    lookup_(object, [this, asked, object](std::optional<Ref> topLevel) {
        if (asked != generation_) return; // the focus moved on since
        if (!topLevel || topLevel->service != object.service) {
            lookingUp_ = false;
            return;
        }
        if (focus_.topLevel != topLevel) {
            set(object.service, topLevel, object);
        }
        lookingUp_ = false;
    });
}

void FocusTracker::applicationGone(const QString& service) {
    if (focus_.application == service) set(QString(), std::nullopt, std::nullopt);
}

void FocusTracker::reset() {
    ++generation_;
    focus_ = Focus{};
    window_.reset();
    lookingUp_ = false;
    ids_.clear();
    if (onChange) onChange();
}

void FocusTracker::seed(const Ref& topLevel) {
    if (focus_.eventSeen) return;
    set(topLevel.service, topLevel, std::nullopt, false);
}

} // namespace quorvel::atspi
