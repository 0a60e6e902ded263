// Where the focus is, as the programs on the accessibility bus announce it: the program the focus is
// in and its top-level (a child of the program's root: a window, or a Qt window's filler). Fed with
// their window and state events as they arrive, so that asking costs nothing: no question per key.
// Main thread only.
#pragma once

#include "AtSpiBus.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvel::atspi {

class FocusTracker {
public:
    // What the events say now.
    struct Focus {
        QString application;         // the program's bus name; "" where none known has the focus
        std::optional<Ref> topLevel; // its top-level, where known
        std::optional<Ref> object;   // the object last focused in it, where one was
        bool eventSeen = false;      // whether any event was seen yet
    };
    // Looks up the top-level of a focused object in the background and calls back on the main thread
    // with it (none where it cannot be told).
    using TopLevelLookup = std::function<void(const Ref& object, std::function<void(std::optional<Ref>)>)>;

    explicit FocusTracker(TopLevelLookup lookup);

    // A top-level became active (window:activate in either spelling, or its state "active" 1).
    void activated(const Ref& topLevel);
    // A top-level stopped being active (window:deactivate, or "active" 0).
    void deactivated(const Ref& topLevel);
    // An object took the focus ("focused" 1).
    void focused(const Ref& object);
    // A program left the bus.
    void applicationGone(const QString& service);
    // Where nothing has been announced yet: the top-level found ACTIVE by looking.
    void seed(const Ref& topLevel);
    // The bus connected anew: nothing it said before holds (a new daemon numbers its programs afresh).
    void reset();

    const Focus& focus() const { return focus_; }
    // The focused top-level as a number that stays the same while it exists, never one a compositor
    // gives (the top bit is set); none where no top-level that publishes has the focus. A program
    // whose top-level is not yet known counts as a window of its own.
    std::optional<quint64> window() const { return window_; }
    // Whether the focus moved to a program whose top-level is still being looked up.
    bool isLookingUp() const { return lookingUp_; }
    // Called after every change of focus(), for the owner to read the context anew.
    std::function<void()> onChange;

private:
    void set(QString application, std::optional<Ref> topLevel, std::optional<Ref> object,
             bool announced = true);
    void lookUp(const Ref& object);
    quint64 idOf(const Ref& topLevel);

    TopLevelLookup lookup_;
    Focus focus_;
    std::optional<quint64> window_;
    bool lookingUp_ = false;
    std::uint64_t generation_ = 0; // of the focus, so that a lookup answered late is dropped
    QHash<QString, quint64> ids_;
    quint64 nextID_ = 1;
};

} // namespace quorvel::atspi
